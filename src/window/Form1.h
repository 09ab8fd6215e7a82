#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <QCursor>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QTreeWidget;

namespace lumivox {

class InputArea;
class Interaction;
class SettingsStore;
class SpeechPanel;

// Mouse-pointer values of the window.
enum MousePointer : int { PointerDefault = 0, PointerHourglass = 11, PointerCustom = 99 };

// The main window: its controls (named as the program's objects), its start-up sequence,
// the hover-cursor rule and the close request. Feature handlers live beside it.
class Form1 : public QWidget {
    Q_OBJECT
public:
    Form1(Interaction& ui, SettingsStore& settings, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence. Returns false when the program must end before the window shows.
    bool Form_Load();

    Interaction& ui() const { return ui_; }
    SettingsStore& settings() const { return settings_; }

    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int value);
    // The cursor that value 99 shows: "HAND-M.CUR" when loaded, else a pointing hand.
    QCursor customCursor() const;

    // The product title "Lumivox" shortened the way message-box titles are made.
    static QString SetAppTitle();

    // True once the window has been closed: long work ends quietly instead of reporting.
    bool isClosing() const { return closing_; }

    // The busy flag of exports and speed tests.
    bool SaveBusy = false;

    // Controls, by their object names.
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QGroupBox* Frame5 = nullptr;
    QGroupBox* Frame6 = nullptr;
    QGroupBox* Frame7 = nullptr;
    QGroupBox* Frame8 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QPushButton* PushButton8 = nullptr;
    QPushButton* PushButton9 = nullptr;
    QPushButton* PushButton10 = nullptr;
    QPushButton* PushButton11 = nullptr;
    QPushButton* PushButton12 = nullptr;
    QPushButton* PushButton13 = nullptr;
    QPushButton* PushButton14 = nullptr;
    QSlider* Slider1 = nullptr;
    QSlider* Slider2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr; // the audio format: MP3, M4B or Opus
    QLabel* Label7 = nullptr;    // "Format:"
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QPlainTextEdit* Text2 = nullptr;

    // Run by the close request: releases the reading voice (set by the reading-aloud code).
    std::function<void()> releaseReadingVoice;

    // The file list, folder import, text panel, sample files and save options.
    std::unique_ptr<InputArea> input;
    // The voice list, reading aloud, the sliders and the speed test.
    std::unique_ptr<SpeechPanel> speechPanel;

signals:
    // The window has been closed; long work stops and cleans up.
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    // At most the natural size and wholly on the screen's available area, frame included.
    void fitToScreen();
    void applySkin(const QString& skinFile);
    void applyHoverRule(QObject* watched);

    Interaction& ui_;
    SettingsStore& settings_;
    int mousePointer_ = PointerDefault;
    bool closing_ = false;
    std::optional<QCursor> handCursor_;
    QWidget* content_ = nullptr;    // the controls, at the natural size
    QScrollArea* scroll_ = nullptr; // scrolls the content in a window smaller than it
    bool fitted_ = false;
};

} // namespace lumivox
