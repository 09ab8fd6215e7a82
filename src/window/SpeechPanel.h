#pragma once

#include <functional>
#include <memory>
#include <QObject>
#include <QPointer>
#include <utility>

class QComboBox;
class QPlainTextEdit;
class QSlider;

namespace lumivox {

class Form1;
class Procedure;
class ReadingHighlight;
struct SliderRole;

namespace speech {
class Voice;
}

// The window's speech controls: the voice list with "Refresh List" and "Add Voices", reading
// aloud with "Start Reading" / "Pause" / "Resume", the volume and rate sliders and "Test Speed".
class SpeechPanel : public QObject {
    Q_OBJECT
public:
    explicit SpeechPanel(Form1& form);
    ~SpeechPanel() override;

    // Fills the list with the catalogue's voices and selects the saved one. False (after its
    // message) when listing failed.
    bool FillVoiceList(QComboBox* list);
    // Start-up: the sliders from the settings and the frame captions.
    void RestoreSliders(Procedure& load);

    void SpeakLoud();
    void PushButton2_Click();
    // Escape and "Stop reading": ends the reading, running or paused; the next "Start Reading"
    // starts anew from the cursor or the selection.
    void StopReading();
    // True while a reading runs or is paused.
    bool reading() const;
    void PushButton12_Click();
    void PushButton13_Click();
    void PushButton14_Click();
    void Slider1_Change(int value);
    void Slider2_Change(int value);

    // The part of the box's text a reading covers, [from, to): the selection when there is
    // one, else from the start of the cursor's sentence to the end.
    static std::pair<qsizetype, qsizetype> ReadingRange(const QPlainTextEdit* box,
                                                        const QString& text);

    // The voice of the current or last reading; replaced at every reading.
    speech::Voice* ReadingVoice() const { return readingVoice_.get(); }

signals:
    // A reading started with "Start Reading" has ended (spoken, failed or stopped), and the
    // button says "Start Reading" again.
    void readingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseReadingVoice();
    void readingEnded(speech::Voice* voice);
    void sliderChange(const SliderRole& role, int value,
                      const std::function<void(speech::Voice&)>& apply);

    Form1& form_;
    std::unique_ptr<speech::Voice> readingVoice_;
    ReadingHighlight* highlight_ = nullptr; // owned by the text box
    bool filling_ = false; // the list is being refilled: its selection changes are not saved
    bool closing_ = false; // the window is closing: waiting readings end without a trace
    QSlider* refusedSlider_ = nullptr; // its gesture has been refused once already
    bool inputHeld_ = false;           // a mouse button or key is held on a slider
};

} // namespace lumivox
