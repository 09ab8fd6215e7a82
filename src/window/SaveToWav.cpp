/*
 * Renders text with a voice set up from the window's voice list and its volume and rate sliders,
 * either into a WAV file through a file stream or on the audio output. The voice lives in a
 * function-local static, so RenderVoice can hand it out while SaveToWAV runs. speakAndWait starts
 * the speech and then waits in a nested event loop. Speech failures are collected as text, and
 * they are reported only after the voice has been released.
 */
#include "SaveToWav.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Interaction.h"
#include "HandlerLocations.h"
#include "Form1.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"

#include <memory>
#include <optional>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSlider>

namespace lumivox {

namespace {
// SaveToWAV and RenderVoice share this one holder. It is null between calls because SaveToWAV
// resets it before it returns.
std::unique_ptr<speech::Voice>& renderVoice() {
    static std::unique_ptr<speech::Voice> voice;
    return voice;
}
} // namespace

namespace {
// Speaks what `start` queues and returns when the voice is done (or gone), with the window
// painting meanwhile; raises the speech's failure. The window's own wait: the voice itself
// only signals.
void speakAndWait(speech::Voice& voice, const std::function<void(speech::Voice&)>& start) {
    // The voice can be destroyed while the nested loop runs, and the loop quits on that. The
    // QPointer then reads null, so no failure is taken from a deleted object.
    QPointer<speech::Voice> watched = &voice;
    start(voice);
    // If start already finished the speech, its done signal has been sent, and waiting for it
    // would never end.
    if (voice.runningState() != speech::Voice::SRSEDone) {
        QEventLoop loop;
        QObject::connect(&voice, &speech::Voice::done, &loop, &QEventLoop::quit);
        QObject::connect(&voice, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (watched)
        if (const std::exception_ptr failure = watched->takeFailure())
            std::rethrow_exception(failure);
}
} // namespace

speech::Voice* RenderVoice() {
    return renderVoice().get();
}

void SaveToWAV(Form1& form, const QString& text, const QString& fileName) {
    Procedure p(form.ui(), locations::SaveToWAV);
    auto& voice = renderVoice();
    std::optional<QString> speakFailure;
    // Failures are caught here so that the stream cleanup and the voice release below still run.
    // Only each failure's text is kept.
    auto speakCall = [&](const std::function<void()>& speak) {
        try {
            speak();
        } catch (const Failure& f) {
            speakFailure = f.description();
        } catch (const std::exception& e) {
            speakFailure = QString::fromLocal8Bit(e.what());
        }
    };

    p.step(100, [&] { voice = std::make_unique<speech::Voice>(); });
    if (p.test(102, [&] { return form.Combo1->currentIndex() != -1; }))
        p.step(104, [&] { requireObject(voice).setVoice(form.Combo1->currentIndex()); });
    p.step(106, [&] { requireObject(voice).setVolume(form.Slider1->value()); });
    p.step(108, [&] { requireObject(voice).setRate(form.Slider2->value()); });

    if (!fileName.isEmpty()) {
        std::unique_ptr<speech::SpeechFileStream> stream;
        p.step(110, [&] {
            stream = std::make_unique<speech::SpeechFileStream>();
            stream->open(fileName);
            requireObject(voice).setAudioOutputStream(stream.get());
        });
        p.step(112, [] { QCoreApplication::processEvents(); });
        if (stream && stream->writer())
            speakCall([&] {
                speakAndWait(requireObject(voice),
                             [&](speech::Voice& v) { v.speakFileAsync(text); });
            });
        // The stream is closed and released also after a failure; a failed rendering leaves
        // no WAV file behind.
        if (voice)
            voice->setAudioOutputStream(nullptr);
        if (stream && !speakFailure)
            p.step(114, [&] { stream->close(); });
        stream.reset();
    } else if (!speech::AudioOutputAvailable()) {
        form.ui().inform(speech::NoAudioDeviceText());
    } else {
        speakCall([&] {
            speakAndWait(requireObject(voice), [&](speech::Voice& v) { v.speakAsync(text); });
        });
    }
    // The voice is released before any message is shown, so RenderVoice returns null while the
    // message is up.
    voice.reset();

    if (speakFailure) {
        const QString message = speech::RenderFailureMessage(*speakFailure);
        // An empty message means the failure passes without being shown.
        if (!message.isEmpty())
            form.ui().inform(message);
    }
}

} // namespace lumivox
