#include "SpeechPanel.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Interaction.h"
#include "base/SettingsStore.h"
#include "Form1.h"
#include "HandlerLocations.h"
#include "ReadingHighlight.h"
#include "SaveToWav.h"
#include "speech/SplitStringByNumber.h"
#include "speech/StoredVoice.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextCursor>
#include <QUrl>

namespace lumivox {

namespace {
const QString kStartReading = QStringLiteral("Start Reading");
const QString kPause = QStringLiteral("Pause");
const QString kResume = QStringLiteral("Resume");
const QString kNoVoices =
    QStringLiteral("No voices found within the installed text-to-speech engines.");
const QString kRefreshed = QStringLiteral("Done.\r\rList has been refreshed with the latest "
                                          "voices found within the installed text-to-speech "
                                          "engines.");
const QString kAddVoices =
    QStringList{
        QStringLiteral("This software uses the eSpeak NG and Flite speech engines as its backbone. "
                       "If you would like to add voices, you need to:"),
        QString(),
        QStringLiteral(
            "1. Install them with your system's package manager (for example more eSpeak "
            "NG or MBROLA voices)."),
        QStringLiteral("2. Click the 'Refresh List' button in this software."),
        QString(),
        QStringLiteral("Would you like to see the voices available for download on the web?"),
    }
        .join(QStringLiteral("\r\n"));
const QUrl
    kVoicesSearch(QStringLiteral("https://duckduckgo.com/?q=linux%20text%20to%20speech%20voices"));
const QString kSavingNow = QStringLiteral("You can not adjust because file is being saved now.");
} // namespace

SpeechPanel::SpeechPanel(Form1& form) : QObject(&form), form_(form) {
    connect(form.PushButton2, &QPushButton::clicked, this, &SpeechPanel::PushButton2_Click);
    connect(form.PushButton12, &QPushButton::clicked, this, &SpeechPanel::PushButton12_Click);
    connect(form.PushButton13, &QPushButton::clicked, this, &SpeechPanel::PushButton13_Click);
    connect(form.PushButton14, &QPushButton::clicked, this, &SpeechPanel::PushButton14_Click);
    connect(form.Slider1, &QSlider::valueChanged, this, &SpeechPanel::Slider1_Change);
    connect(form.Slider2, &QSlider::valueChanged, this, &SpeechPanel::Slider2_Change);
    form.Slider1->installEventFilter(this);
    form.Slider2->installEventFilter(this);
    // Any change of the text makes the button start a new reading; the voice is left alone.
    connect(form.Text2, &QPlainTextEdit::textChanged, this,
            [this] { form_.PushButton2->setText(kStartReading); });
    // The selection is remembered at once, whoever made it.
    connect(form.Combo1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && index >= 0)
            form_.settings().write(QString::fromLatin1(keys::Combo1), QString::number(index));
    });
    form.releaseReadingVoice = [this] { releaseReadingVoice(); };
    highlight_ = new ReadingHighlight(form.Text2);
}

SpeechPanel::~SpeechPanel() = default;

void SpeechPanel::releaseReadingVoice() {
    closing_ = true;
    readingVoice_.reset();
}

bool SpeechPanel::FillVoiceList(QComboBox* list) {
    bool failed = false;
    QString unknownVoice;
    QList<speech::VoiceInfo> voices;
    bool created = true;
    QString reason; // why the catalogue could not be read, said with the message
    try {
        voices = speech::VoiceCatalogue();
    } catch (const std::exception& e) {
        created = false;
        failed = true;
        // No engine could be loaded: that is what the message says. Any other failure of
        // the catalogue is said after it.
        const auto* failure = dynamic_cast<const Failure*>(&e);
        if (!failure)
            reason = QString::fromLocal8Bit(e.what());
        else if (failure->kind() != FailureKind::ClassNotRegistered)
            reason = failure->description();
    }
    if (created) {
        try {
            filling_ = true;
            list->clear();
            for (const speech::VoiceInfo& v : voices)
                list->addItem(v.description);
            // Adding to an empty box selects its first entry: the saved index decides.
            list->setCurrentIndex(-1);
            filling_ = false;
            const int saved = form_.settings().readWhole(QString::fromLatin1(keys::Combo1), 0);
            if (saved >= -1 && saved < list->count()) {
                list->setCurrentIndex(saved);
            } else {
                // A stored number that names no voice: said once, and the locale's voice (the
                // catalogue's first) is chosen, which also stores its index.
                unknownVoice = speech::UnknownStoredVoiceText(saved);
                list->setCurrentIndex(list->count() > 0 ? 0 : -1);
            }
        } catch (const std::exception& e) {
            // Filling the list or reading the stored choice failed: its own reason is said.
            failed = true;
            const auto* failure = dynamic_cast<const Failure*>(&e);
            reason = failure ? failure->description() : QString::fromLocal8Bit(e.what());
        }
        filling_ = false;
    }
    if (failed) {
        form_.ui().inform(reason.isEmpty() ? kNoVoices
                                           : kNoVoices + QStringLiteral("\r\r") + reason);
        return false;
    }
    if (!unknownVoice.isEmpty())
        form_.ui().inform(unknownVoice);
    return true;
}

void SpeechPanel::RestoreSliders(Procedure& load) {
    SettingsStore& settings = form_.settings();
    load.step(140, [&] {
        form_.Slider1->setValue(settings.readWhole(QString::fromLatin1(keys::VolumeLevel), 50));
    });
    load.step(142, [&] {
        form_.Slider2->setValue(settings.readWhole(QString::fromLatin1(keys::SpeechRate), -3));
    });
    load.step(144, [&] {
        form_.Frame1->setTitle(QStringLiteral("Volume Level = ") +
                               QString::number(form_.Slider1->value()));
    });
    load.step(146, [&] {
        form_.Frame4->setTitle(QStringLiteral("Speech Rate = ") +
                               QString::number(form_.Slider2->value()));
    });
}

void SpeechPanel::PushButton2_Click() {
    // Reading aloud may start while a file is saved: listening to one text while others are
    // exported is a normal wish, and the reading waits for nothing the export holds.
    Procedure p(form_.ui(), locations::PushButton2_Click);
    p.step(100, [&] { SpeakLoud(); });
}

bool SpeechPanel::reading() const {
    return readingVoice_ && form_.PushButton2->text() != kStartReading;
}

void SpeechPanel::StopReading() {
    if (!readingVoice_)
        return;
    // Releasing the voice silences it at once; the reading waiting on it ends and puts the
    // button and the pointer back.
    std::unique_ptr<speech::Voice> stopped = std::move(readingVoice_);
    stopped.reset();
    highlight_->clear();
    form_.PushButton2->setText(kStartReading);
}

void SpeechPanel::SpeakLoud() {
    Procedure p(form_.ui(), locations::SpeakLoud);
    QPushButton* button = form_.PushButton2;
    QString caption;
    p.step(100, [&] { caption = button->text(); });
    if (p.test(102, [&] { return caption == kResume; })) {
        p.step(104, [&] { requireObject(readingVoice_).resume(); });
        p.step(106, [&] { button->setText(kPause); });
        return;
    }
    if (p.test(108, [&] { return caption == kPause; })) {
        p.step(110, [&] { requireObject(readingVoice_).pause(); });
        p.step(112, [&] { button->setText(kResume); });
        return;
    }

    QString text;
    p.step(114, [&] { text = form_.Text2->toPlainText(); });
    if (p.test(116, [&] { return text.isEmpty(); })) {
        p.step(118, [&] {
            form_.ui().inform(QStringLiteral("No text to read. Select a file above to read."));
        });
        return;
    }
    // Without an audio output nothing could be heard: say so plainly and start nothing.
    if (!speech::AudioOutputAvailable()) {
        form_.ui().inform(speech::NoAudioDeviceText());
        return;
    }
    p.step(120, [&] {
        button->setText(kPause);
        form_.setMousePointer(PointerHourglass);
    });
    // Releasing the previous voice silences it; a reading waiting on it ends.
    p.step(122, [&] {
        // The new voice is in place before the old one goes: stopping the old output may
        // let other events run, and they must find a voice.
        std::unique_ptr<speech::Voice> previous = std::move(readingVoice_);
        readingVoice_ = std::make_unique<speech::Voice>();
        previous.reset();
    });
    QPointer<speech::Voice> voice = readingVoice_.get();
    if (p.test(124, [&] { return form_.Combo1->currentIndex() != -1; }))
        p.step(126, [&] { requireObject(voice).setVoice(form_.Combo1->currentIndex()); });
    p.step(128, [&] { requireObject(voice).setVolume(form_.Slider1->value()); });
    p.step(130, [&] { requireObject(voice).setRate(form_.Slider2->value()); });
    // The pieces are places in the one text: the voice shares it instead of holding copies.
    // The reading covers the selection, or runs from the cursor's sentence to the end.
    // Plain names, not a structured binding: clang 14 cannot capture those in a lambda.
    const std::pair<qsizetype, qsizetype> range = ReadingRange(form_.Text2, text);
    const qsizetype from = range.first;
    const qsizetype to = range.second;
    QList<speech::PieceRange> pieces;
    p.step(132, [&] {
        pieces = speech::SplitStringByNumberRanges(form_.ui(), to - from, speech::PieceSize);
        for (speech::PieceRange& piece : pieces)
            piece.from += from;
    });
    if (voice) {
        highlight_->follow(voice, text);
        // The reading goes on after this handler returns; its end finishes the handler's work.
        connect(voice, &speech::Voice::done, this, [this, voice] { readingEnded(voice); });
    }
    bool refused = false; // the sound server refused the audio output
    for (qsizetype i = 0; i < pieces.size() && voice && !refused; ++i) {
        p.step(134, [&] {
            try {
                requireObject(voice).speakAsync(text, pieces[i].from, pieces[i].length);
            } catch (const Failure& f) {
                if (f.description() != speech::NoAudioDeviceText())
                    throw;
                refused = true;
            }
        });
        // A piece that could not be queued ends the reading: said once.
        if (voice && voice->runningState() == speech::Voice::SRSEDone)
            break;
    }
    if (refused)
        form_.ui().inform(speech::NoAudioDeviceText());
    if (!voice || voice->runningState() == speech::Voice::SRSEDone)
        readingEnded(voice);
}

void SpeechPanel::readingEnded(speech::Voice* voice) {
    // A reading replaced by a newer one, or one ended by closing the window, leaves the
    // window to the newer state.
    if (closing_ || voice != readingVoice_.get())
        return;
    Procedure p(form_.ui(), locations::SpeakLoud);
    QPushButton* button = form_.PushButton2;
    highlight_->clear();
    // What went wrong while the voice spoke: a lost sound server is said plainly like a
    // missing one; any other failure is the speech call's and reported as such.
    if (const std::exception_ptr failure = voice ? voice->takeFailure() : nullptr) {
        if (voice->outputLost())
            form_.ui().inform(speech::NoAudioDeviceText());
        else
            p.step(134, [&] { std::rethrow_exception(failure); });
    }
    p.step(136, [&] { form_.setMousePointer(PointerDefault); });
    p.step(138, [&] { button->setText(kStartReading); });
    emit readingFinished();
}

std::pair<qsizetype, qsizetype> SpeechPanel::ReadingRange(const QPlainTextEdit* box,
                                                          const QString& text) {
    const QTextCursor cursor = box->textCursor();
    if (cursor.hasSelection())
        return {std::min<qsizetype>(cursor.selectionStart(), text.size()),
                std::min<qsizetype>(cursor.selectionEnd(), text.size())};
    // At the start or the very end (where typing or loading leaves it) the whole text is read.
    const qsizetype at = cursor.position();
    if (at <= 0 || at >= text.size())
        return {0, text.size()};
    return {ReadingHighlight::SentenceAround(text, at).first, text.size()};
}

void SpeechPanel::PushButton12_Click() {
    Procedure p(form_.ui(), locations::PushButton12_Click);
    bool yes = false;
    p.step(100, [&] { yes = form_.ui().ask(kAddVoices); });
    if (p.test(102, [&] { return yes; }))
        p.step(104, [&] { form_.ui().openInDesktop(kVoicesSearch); });
}

void SpeechPanel::PushButton13_Click() {
    Procedure p(form_.ui(), locations::PushButton13_Click);
    bool listed = false;
    p.step(100, [&] { listed = FillVoiceList(form_.Combo1); });
    if (p.test(102, [&] { return listed; }))
        p.step(104, [&] { form_.ui().inform(kRefreshed); });
}

void SpeechPanel::PushButton14_Click() {
    if (form_.SaveBusy)
        return;
    Procedure p(form_.ui(), locations::PushButton14_Click);
    p.step(100, [&] {
        form_.SaveBusy = true;
        form_.setMousePointer(PointerHourglass);
        QCoreApplication::processEvents();
    });
    p.step(102, [&] { SaveToWAV(form_, QStringLiteral("This is a test"), QString()); });
    p.step(104, [&] {
        form_.setMousePointer(PointerDefault);
        form_.SaveBusy = false;
    });
}

// One slider's change: refused while a file is saved, else shown, stored and applied.
struct SliderRole {
    const char* location;
    QSlider* slider;
    QGroupBox* frame;
    const char* key;
    const char* captionPrefix;
    int fallback; // the stored value when none is stored, for the refusal
};

void SpeechPanel::sliderChange(const SliderRole& role, int value,
                               const std::function<void(speech::Voice&)>& apply) {
    Form1& form = form_;
    Procedure p(form.ui(), role.location);
    const QString key = QString::fromLatin1(role.key);
    if (p.test(100, [&] { return form.SaveBusy; })) {
        // The slider goes back to the stored value at once, which is what the export uses.
        // Disabling it for a moment ends the gesture: a held mouse button's auto-repeat and a
        // drag stop, so one gesture brings one message.
        const bool firstOfGesture = refusedSlider_ != role.slider || !inputHeld_;
        refusedSlider_ = role.slider;
        p.step(104, [&] {
            const QSignalBlocker block(role.slider);
            const bool focused = role.slider->hasFocus();
            role.slider->setEnabled(false);
            role.slider->setValue(form.settings().readWhole(key, role.fallback));
            role.slider->setEnabled(true);
            if (focused)
                role.slider->setFocus(Qt::OtherFocusReason);
        });
        if (firstOfGesture)
            p.step(102, [&] { form.ui().inform(kSavingNow); });
        return;
    }
    p.step(106, [&] {
        role.frame->setTitle(QString::fromLatin1(role.captionPrefix) +
                             QString::number(role.slider->value()));
    });
    p.step(108, [&] { form.settings().write(key, QString::number(value)); });
    speech::Voice* voice = readingVoice_.get();
    if (p.test(110, [&] { return voice != nullptr; }))
        p.step(112, [&] { apply(requireObject(voice)); });
}

bool SpeechPanel::eventFilter(QObject* watched, QEvent* event) {
    // A gesture lasts while a mouse button or a key is held on a slider: its refusals after the
    // first are silent. A new press is a new gesture.
    if (watched != form_.Slider1 && watched != form_.Slider2)
        return false;
    const auto type = event->type();
    const bool autoRepeat = (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
                            static_cast<QKeyEvent*>(event)->isAutoRepeat();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && !autoRepeat) {
        refusedSlider_ = nullptr;
        inputHeld_ = true;
    } else if ((type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease) && !autoRepeat) {
        inputHeld_ = false;
    }
    return false;
}

void SpeechPanel::Slider1_Change(int value) {
    sliderChange({locations::Slider1_Change, form_.Slider1, form_.Frame1, keys::VolumeLevel,
                  "Volume Level = ", 100},
                 value, [value](speech::Voice& v) { v.setVolume(value); });
}

void SpeechPanel::Slider2_Change(int value) {
    sliderChange({locations::Slider2_Change, form_.Slider2, form_.Frame4, keys::SpeechRate,
                  "Speech Rate = ", 0},
                 value, [value](speech::Voice& v) { v.setRate(value); });
}

} // namespace lumivox
