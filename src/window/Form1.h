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
class StopSignals;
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
    // From now on TERM (a log-out) and HUP (its terminal closed) close the window as its close
    // box does: an export in progress stops and removes what it had not finished.
    void closeOnStopSignals();

    // The busy flag of exports and speed tests.
    bool SaveBusy = false;

    // Controls, by their object names; each comment says what the control is.
    QGroupBox* Frame1 = nullptr; // "Volume Control": the volume slider and its title
    QGroupBox* Frame2 = nullptr; // "Voice Used": the voice list and its buttons
    QGroupBox* Frame3 = nullptr; // "Text File(s)": the file list and its buttons
    QGroupBox* Frame4 = nullptr; // "Speed of Speech": the rate slider and "Test Speed"
    QGroupBox* Frame5 = nullptr; // "Text To Read": the text box and its buttons
    QGroupBox* Frame6 = nullptr; // "Save MP3 File(s)": the save options and "Save Audio As MP3"
    QGroupBox* Frame7 = nullptr; // "Save Option": the two save-location choices
    QGroupBox* Frame8 = nullptr; // the chosen folder: Text3 and PushButton9
    QTreeWidget* ListView1 = nullptr;    // the list of text files to export
    QPushButton* PushButton1 = nullptr;  // "Add All Text Files In Folder"
    QPushButton* PushButton2 = nullptr;  // "Start Reading" (and pause/resume while reading)
    QPushButton* PushButton3 = nullptr;  // "Add Text Files"
    QPushButton* PushButton4 = nullptr;  // "Load Text From Text File"
    QPushButton* PushButton5 = nullptr;  // "Save Text To Text File"
    QPushButton* PushButton6 = nullptr;  // "Clear Text"
    QPushButton* PushButton7 = nullptr;  // "Load Sample/Example File"
    QPushButton* PushButton8 = nullptr;  // "Save Audio As MP3"
    QPushButton* PushButton9 = nullptr;  // "...": choose the output folder
    QPushButton* PushButton10 = nullptr; // "Clear List"
    QPushButton* PushButton11 = nullptr; // "Load Sample/Example Files"
    QPushButton* PushButton12 = nullptr; // "Add Voices"
    QPushButton* PushButton13 = nullptr; // "Refresh List" of voices
    QPushButton* PushButton14 = nullptr; // "Test Speed"
    QSlider* Slider1 = nullptr;          // volume, 0-100
    QSlider* Slider2 = nullptr;          // speech rate, -10 (slow) to 10 (fast)
    QLabel* Label2 = nullptr;            // "Min." under the volume slider
    QLabel* Label3 = nullptr;            // "Max." under the volume slider
    QLabel* Label5 = nullptr;            // "Fast" under the rate slider
    QLabel* Label6 = nullptr;            // "Slow" under the rate slider
    QComboBox* Combo1 = nullptr;         // the voice list
    QComboBox* Combo2 = nullptr;         // the audio format: MP3, M4B or Opus
    QLabel* Label7 = nullptr;            // "&Format:" beside Combo2
    QRadioButton* Option1 = nullptr;     // "Save results to this folder:"
    QRadioButton* Option2 = nullptr;     // "Save results in folder of original file"
    QLineEdit* Text3 = nullptr;          // the output folder for "Save results to this folder:"
    QPlainTextEdit* Text2 = nullptr;     // the text to read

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
    std::unique_ptr<StopSignals> stopSignals_;
    std::optional<QCursor> handCursor_;
    QWidget* content_ = nullptr;    // the controls, at the natural size
    QScrollArea* scroll_ = nullptr; // scrolls the content in a window smaller than it
    bool fitted_ = false;
};

} // namespace lumivox
