#include "base/Failure.h"
#include "Engine.h"
#include "WavWriter.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumivox::speech {

namespace {

struct CallbackContext {
    const SampleSink* sink = nullptr;
    const MarkSink* marks = nullptr;
    // UTF-16 position of each character the engine counts; empty when they are the same.
    std::vector<qsizetype> utf16At;
    QStringView text; // what is spoken, while it is
    bool stopped = false;
    qint64 produced = 0;        // samples given to the sink so far
    std::vector<TextMark> held; // marks waiting for the sound they start (see onWord)
    std::vector<bool> moves;    // which of them were moved (only those wait for their sound)
    std::vector<short> recent;  // samples from recentStart on, while marks are held
    qint64 recentStart = 0;

    qsizetype utf16(int characters) const {
        if (utf16At.empty() || characters < 0)
            return characters;
        return utf16At[std::min(size_t(characters), utf16At.size() - 1)];
    }
    bool onWord(qsizetype& from, qsizetype& to) const;
    void report(const espeak_EVENT* e) {
        if (!marks || !*marks)
            return;
        for (; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            if ((e->type != espeakEVENT_WORD && e->type != espeakEVENT_SENTENCE) ||
                e->text_position <= 0)
                continue;
            // text_position counts characters from 1.
            qsizetype from = utf16(e->text_position - 1);
            qsizetype to = utf16(e->text_position - 1 + e->length);
            const bool moved = e->type == espeakEVENT_WORD && onWord(from, to);
            const TextMark mark{e->type == espeakEVENT_WORD ? TextMark::Word : TextMark::Sentence,
                                from, e->type == espeakEVENT_WORD ? to - from : 0,
                                qint64(e->audio_position) * kSampleRate / 1000};
            // Marks keep their order: behind a held one, every mark waits.
            if (moved || !held.empty()) {
                held.push_back(mark);
                moves.push_back(moved);
            } else
                (*marks)(mark);
        }
    }
    // Samples came: a held mark starts where the pause the engine makes at the stop ends, when
    // one follows it closely, else at the first sound at or after its place. The samples after
    // the earliest held mark are kept until it is placed.
    void heard(const short* wav, qint64 count) {
        if (!held.empty()) {
            const qint64 from = std::max(held.front().sample, produced);
            if (recent.empty())
                recentStart = from;
            for (qint64 i = from - produced; i < count; ++i)
                recent.push_back(wav[i]);
        }
        produced += count;
        while (!held.empty() && placeFront(false)) {
        }
    }
    bool placeFront(bool ending) {
        TextMark& mark = held.front();
        const qint64 last = recentStart + qint64(recent.size());
        if (!ending && last < mark.sample + kLookAhead + kPause)
            return false;
        const auto quiet = [&](qint64 at) {
            return std::abs(int(recent[size_t(at - recentStart)])) <= kQuiet;
        };
        qint64 at = std::max(mark.sample, recentStart);
        qint64 sound = -1; // the first sound at or after the mark
        for (qint64 i = at; i < last && i <= mark.sample + kLookAhead; ++i) {
            if (!quiet(i)) {
                if (sound < 0)
                    sound = i;
                continue;
            }
            qint64 end = i;
            while (end < last && quiet(end))
                ++end;
            if (end - i >= kPause && end < last) {
                sound = end;
                break;
            }
            i = end - 1;
        }
        if (sound >= 0 && moves.front())
            mark.sample = sound;
        (*marks)(mark);
        held.erase(held.begin());
        moves.erase(moves.begin());
        // Samples before the next held mark are no longer needed.
        const qint64 keep = held.empty() ? last : std::max(held.front().sample, recentStart);
        recent.erase(recent.begin(), recent.begin() + (std::min(keep, last) - recentStart));
        recentStart = std::min(keep, last);
        if (held.empty())
            recent.clear();
        return true;
    }
    // The speech ended: what is still held starts where the engine put it.
    void release() {
        while (!held.empty())
            placeFront(true);
    }
    static constexpr int kQuiet = 256; // a sample no louder than this is silence
    static constexpr qint64 kLookAhead = kSampleRate * 3 / 10; // the stop's pause starts within
    static constexpr qint64 kPause = kSampleRate / 20;         // 50 ms of silence is a pause
};

// The engine gives the word after a full stop the stop's own place ("dawn. it": "." for
// "it") and the time where the stop's pause begins, so a sentence would show before it is
// heard: such a mark is moved to the word that follows, and waits for its sound.
bool CallbackContext::onWord(qsizetype& from, qsizetype& to) const {
    const auto isWord = [&](qsizetype i) {
        return i < text.size() &&
               (text[i].isLetterOrNumber() || text[i].isMark() || text[i].isSurrogate());
    };
    if (from < 0 || from >= text.size() || isWord(from))
        return false;
    qsizetype start = from;
    while (start < text.size() && start - from < 8 && !isWord(start))
        ++start;
    if (!isWord(start))
        return false;
    qsizetype end = start;
    while (isWord(end))
        ++end;
    from = start;
    to = std::max(to, end);
    return true;
}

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
    ctx->heard(wav, count);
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
        CallbackContext ctx;
        ctx.sink = &sink;
        ctx.marks = &marks;
        if (marks)
            ctx.utf16At = utf16Positions(text);
        ctx.text = text;
        const QByteArray utf8 = text.toUtf8();
        const espeak_ERROR err = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                              POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &ctx);
        if (err != EE_OK && !ctx.stopped)
            throw Failure(FailureKind::EngineFailed,
                          QStringLiteral("Invalid procedure call or argument"));
        if (!ctx.stopped)
            ctx.release();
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
