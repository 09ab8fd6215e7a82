#include "Synthesizer.h"

#include "WavWriter.h"
#include "util/Failure.h"
#include "util/FileSystem.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace lumivox::speech {

namespace {

std::mutex& engineMutex() {
    static std::mutex m;
    return m;
}

struct SynthContext {
    const SampleSink* sink;
    int volume;
    bool stopped = false;
    std::vector<int16_t> scratch;
};

int synthCallback(short* wav, int count, espeak_EVENT* events) {
    auto* ctx = static_cast<SynthContext*>(events ? events->user_data : nullptr);
    if (!ctx || ctx->stopped)
        return 1;
    if (!wav || count <= 0)
        return 0;
    const int16_t* out = wav;
    if (ctx->volume != 100) {
        ctx->scratch.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            ctx->scratch[size_t(i)] = int16_t(std::clamp(int(wav[i]) * ctx->volume / 100, -32768, 32767));
        out = ctx->scratch.data();
    }
    if (!(*ctx->sink)(out, size_t(count))) {
        ctx->stopped = true;
        return 1;
    }
    return 0;
}

// Loads the engine once; callers hold the engine mutex.
void ensureEngine() {
    static int sampleRate = 0;
    if (sampleRate > 0)
        return;
    sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
    if (sampleRate != kSampleRate) {
        sampleRate = 0;
        throw failures::classNotRegistered();
    }
    espeak_SetSynthCallback(synthCallback);
}

QString describe(const espeak_VOICE* v) {
    QString name = QString::fromUtf8(v->name);
    name.replace(u'_', u' ');
    return QStringLiteral("eSpeak NG ") + name;
}

QList<VoiceInfo> listVoicesLocked() {
    ensureEngine();
    QList<VoiceInfo> voices;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE* v = *list;
        voices.append({describe(v), QStringLiteral("espeak-ng"), QByteArray(v->identifier)});
    }
    return voices;
}

} // namespace

int WordsPerMinute(int rate) {
    const double wpm = 175.0 * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0);
    return std::clamp(int(std::lround(wpm)), int(espeakRATE_MINIMUM), int(espeakRATE_MAXIMUM));
}

QList<VoiceInfo> VoiceCatalogue() {
    std::lock_guard lock(engineMutex());
    return listVoicesLocked();
}

void Synthesize(const QString& text, const SpeechParams& params, const SampleSink& sink) {
    std::lock_guard lock(engineMutex());
    ensureEngine();
    QByteArray voiceId = QByteArrayLiteral("en");
    if (params.voiceIndex >= 0) {
        const QList<VoiceInfo> voices = listVoicesLocked();
        if (params.voiceIndex >= voices.size())
            throw failures::classNotRegistered();
        voiceId = voices[params.voiceIndex].id;
    }
    if (espeak_SetVoiceByName(voiceId.constData()) != EE_OK)
        throw failures::classNotRegistered();
    espeak_SetParameter(espeakRATE, WordsPerMinute(params.rate), 0);

    SynthContext ctx{&sink, std::clamp(params.volume, 0, 100), false, {}};
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR err = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                          POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &ctx);
    if (err != EE_OK && !ctx.stopped)
        throw Failure(5, QStringLiteral("Invalid procedure call or argument"));
}

void RenderToWavFile(const QString& text, const QString& wavPath, const SpeechParams& params) {
    WavWriter writer(wavPath);
    Synthesize(text, params, [&](const int16_t* samples, size_t count) {
        writer.write(samples, count);
        return true;
    });
    writer.close();
}

void RenderTextFileToWav(const QString& textFile, const QString& wavPath,
                         const SpeechParams& params) {
    auto reader = fs::TextReader::open(textFile);
    RenderToWavFile(reader->read(std::numeric_limits<qsizetype>::max() / 4), wavPath, params);
}

QString RenderFailureMessage(const QString& description) {
    if (description != QLatin1String("Class not registered"))
        return QString();
    return description + QStringLiteral("\r\rPlease try selecting another voice from the dropdown.");
}

} // namespace lumivox::speech
