#include "base/Failure.h"
#include "Engine.h"
#include "WavWriter.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumivox::speech {

namespace {

struct CallbackContext {
    const SampleSink* sink;
    const MarkSink* marks = nullptr;
    // UTF-16 position of each character the engine counts; empty when they are the same.
    std::vector<qsizetype> utf16At;
    bool stopped = false;

    qsizetype utf16(int characters) const {
        if (utf16At.empty() || characters < 0)
            return characters;
        return utf16At[std::min(size_t(characters), utf16At.size() - 1)];
    }
    void report(const espeak_EVENT* e) const {
        if (!marks || !*marks)
            return;
        for (; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            if ((e->type != espeakEVENT_WORD && e->type != espeakEVENT_SENTENCE) ||
                e->text_position <= 0)
                continue;
            // text_position counts characters from 1.
            const qsizetype from = utf16(e->text_position - 1);
            const qsizetype to = utf16(e->text_position - 1 + e->length);
            (*marks)({e->type == espeakEVENT_WORD ? TextMark::Word : TextMark::Sentence, from,
                      e->type == espeakEVENT_WORD ? to - from : 0,
                      qint64(e->audio_position) * kSampleRate / 1000});
        }
    }
};

// Where each character (code point) of the text starts in UTF-16, plus its end.
std::vector<qsizetype> utf16Positions(const QString& text) {
    std::vector<qsizetype> at;
    const bool surrogates =
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
    if (!surrogates)
        return at;
    at.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        at.push_back(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    at.push_back(text.size());
    return at;
}

int synthCallback(short* wav, int count, espeak_EVENT* events) {
    auto* ctx = static_cast<CallbackContext*>(events ? events->user_data : nullptr);
    if (!ctx || ctx->stopped)
        return 1;
    ctx->report(events);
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
        synthesizeMarked(voiceId, text, wordsPerMinute, sink, {});
    }

    void synthesizeMarked(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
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
        CallbackContext ctx{&sink, &marks, marks ? utf16Positions(text) : std::vector<qsizetype>{}};
        const QByteArray utf8 = text.toUtf8();
        const espeak_ERROR err = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                              POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &ctx);
        if (err != EE_OK && !ctx.stopped)
            throw Failure(FailureKind::EngineFailed, QStringLiteral("Invalid procedure call or argument"));
    }

private:
    void load() {
        if (loaded_)
            return;
        // The library's own start-up prints its raw error and may end the process: its
        // parts are called one by one, and a failure says what is missing in our words.
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK)
            throw Failure(FailureKind::ClassNotRegistered,
                          QStringLiteral("eSpeak NG voices are not available: its language data "
                                         "could not be read (check the espeak-ng-data package "
                                         "or ESPEAK_DATA_PATH)"));
        if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 100, nullptr) != ENS_OK ||
            espeak_ng_GetSampleRate() != kSampleRate)
            throw Failure(FailureKind::ClassNotRegistered,
                          QStringLiteral("eSpeak NG voices are not available: the engine could "
                                         "not be started"));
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
