#include "base/Failure.h"
#include "Engine.h"
#include "WavWriter.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumivox::speech {

namespace {

struct CallbackContext {
    const SampleSink* sink;
    const MarkSink* marks = nullptr;
    // UTF-16 index of each code point of the text, when it holds surrogate pairs; the engine
    // counts code points.
    std::vector<qsizetype> utf16Index;
    qsizetype textSize = 0;
    bool stopped = false;
};

// The engine's text positions count code points from 1.
qsizetype textOffset(const CallbackContext& ctx, int position) {
    const qsizetype point = std::max(0, position - 1);
    if (ctx.utf16Index.empty())
        return std::min(point, ctx.textSize);
    return point < qsizetype(ctx.utf16Index.size()) ? ctx.utf16Index[size_t(point)] : ctx.textSize;
}

void reportMarks(CallbackContext& ctx, const espeak_EVENT* events) {
    for (const espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_SENTENCE && e->type != espeakEVENT_WORD)
            continue;
        SpeechMark mark;
        mark.kind = e->type == espeakEVENT_SENTENCE ? SpeechMark::Sentence : SpeechMark::Word;
        mark.textOffset = textOffset(ctx, e->text_position);
        mark.sample = e->sample;
        (*ctx.marks)(mark);
    }
}

int synthCallback(short* wav, int count, espeak_EVENT* events) {
    auto* ctx = static_cast<CallbackContext*>(events ? events->user_data : nullptr);
    if (!ctx || ctx->stopped)
        return 1;
    if (ctx->marks && *ctx->marks)
        reportMarks(*ctx, events);
    if (!wav || count <= 0)
        return 0;
    if (!(*ctx->sink)(wav, size_t(count))) {
        ctx->stopped = true;
        return 1;
    }
    return 0;
}

void addLanguages(const espeak_VOICE* v, EngineVoice& voice) {
    // Pairs of a priority byte and a NUL-terminated name, ended by a zero priority.
    for (const char* p = v->languages; p && *p;) {
        const char* name = p + 1;
        voice.languages << QString::fromUtf8(name).toLower();
        voice.priorities << int(uchar(*p));
        p = name + std::strlen(name) + 1;
    }
}

class EspeakEngine : public Engine {
public:
    QString name() const override { return QStringLiteral("espeak-ng"); }

    QList<EngineVoice> voices() override {
        load();
        QList<EngineVoice> result;
        for (const espeak_VOICE** list = espeak_ListVoices(nullptr); list && *list; ++list) {
            const espeak_VOICE* v = *list;
            QString description = QString::fromUtf8(v->name);
            description.replace(u'_', u' ');
            EngineVoice voice{
                QStringLiteral("eSpeak NG ") + description, QByteArray(v->identifier), {}, {}};
            addLanguages(v, voice);
            result.append(voice);
        }
        return result;
    }

    void synthesize(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                    const SampleSink& sink) override {
        synthesizeWithMarks(voiceId, text, wordsPerMinute, sink, {});
    }

    void synthesizeWithMarks(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                             const SampleSink& sink, const MarkSink& marks) override {
        load();
        // Loading a voice reads its files: only when it changes.
        if (voiceId != currentVoice_) {
            currentVoice_.clear();
            if (espeak_SetVoiceByName(voiceId.constData()) != EE_OK)
                throw failures::classNotRegistered();
            currentVoice_ = voiceId;
            currentRate_ = -1;
        }
        if (wordsPerMinute != currentRate_) {
            espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
            currentRate_ = wordsPerMinute;
        }
        CallbackContext ctx{&sink, &marks, {}, text.size()};
        if (marks) {
            bool surrogates = false;
            for (QChar c : text)
                surrogates = surrogates || c.isHighSurrogate();
            if (surrogates) {
                for (qsizetype i = 0; i < text.size(); ++i) {
                    ctx.utf16Index.push_back(i);
                    if (text[i].isHighSurrogate() && i + 1 < text.size())
                        ++i;
                }
            }
        }
        const QByteArray utf8 = text.toUtf8();
        const espeak_ERROR err = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                              POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &ctx);
        if (err != EE_OK && !ctx.stopped)
            throw Failure(5, QStringLiteral("Invalid procedure call or argument"));
    }

private:
    void load() {
        if (loaded_)
            return;
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0) != kSampleRate)
            throw failures::classNotRegistered();
        espeak_SetSynthCallback(synthCallback);
        loaded_ = true;
    }

    bool loaded_ = false;
    QByteArray currentVoice_;
    int currentRate_ = -1;
};

} // namespace

std::shared_ptr<Engine> MakeEspeakEngine() {
    return std::make_shared<EspeakEngine>();
}

} // namespace lumivox::speech
