/*
 * Exposes the five voices built into the Flite library as an engine that speaks one sentence at a
 * time. voices() lists the fixed table, each voice tagged with its full language tag and the part
 * before the first hyphen. speakSentences() looks up the voice, registering it on first use, and
 * sets its duration stretch from the requested speed. It then turns each sentence into a wave,
 * resamples it into the sink and frees it. init() runs flite_init once per engine object before
 * any voice is listed or registered.
 */
#include "base/Failure.h"
#include "Resample.h"
#include "SentenceEngine.h"

#include <algorithm>
#include <flite/flite.h>

extern "C" {
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
cst_voice* register_cmu_us_kal(const char* voxdir);
}

namespace lumivox::speech {

namespace {

struct FliteVoiceEntry {
    const char* id;
    const char* description;
    const char* language;
    cst_voice* (*registerVoice)(const char*);
};

// loaded_ is indexed by position in this table, so an entry's place also selects its cache slot.
const FliteVoiceEntry kVoices[] = {
    {"slt", "Flite English (America) slt", "en-us", register_cmu_us_slt},
    {"rms", "Flite English (America) rms", "en-us", register_cmu_us_rms},
    {"awb", "Flite English (Scotland) awb", "en-gb-scotland", register_cmu_us_awb},
    {"kal16", "Flite English (America) kal16", "en-us", register_cmu_us_kal16},
    {"kal", "Flite English (America) kal", "en-us", register_cmu_us_kal},
};

// Flite builds a whole utterance in memory and reports no marks: texts go to it a sentence at
// a time (SentenceEngine).
class FliteEngine : public SentenceEngine {
public:
    QString name() const override { return QStringLiteral("flite"); }

    QList<EngineVoice> voices() override {
        init();
        QList<EngineVoice> result;
        for (const FliteVoiceEntry& v : kVoices) {
            const QString lang = QString::fromLatin1(v.language);
            // For "awb" the tags become "en-gb-scotland" and "en", both at priority 5.
            result.append({QString::fromLatin1(v.description),
                           QByteArray(v.id),
                           {lang, lang.section(u'-', 0, 0)},
                           {5, 5}});
        }
        return result;
    }

protected:
    void speakSentences(const QByteArray& voiceId, const QStringList& sentences, int wordsPerMinute,
                        const SampleSink& sink, const SentenceStart& start) override {
        cst_voice* voice = load(voiceId);
        // Flite's own speaking rate is about 175 words per minute.
        feat_set_float(voice->features, "duration_stretch", float(DurationStretch(wordsPerMinute)));
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            // The start is reported before synthesis, so a sentence that yields no wave is still
            // announced and then skipped.
            start(i);
            const QByteArray piece = sentences[i].toUtf8();
            cst_wave* wave = flite_text_to_wave(piece.constData(), voice);
            if (!wave)
                continue;
            // A negative sample count is clamped to zero rather than becoming a huge size_t.
            const bool goOn = SendResampled(wave->sample_rate, wave->samples,
                                            size_t(std::max(0, wave->num_samples)), sink);
            delete_wave(wave);
            // The wave is freed first, so stopping early leaks nothing.
            if (!goOn)
                return;
        }
    }

private:
    void init() {
        if (!initialised_) {
            flite_init();
            initialised_ = true;
        }
    }

    cst_voice* load(const QByteArray& id) {
        init();
        for (size_t i = 0; i < std::size(kVoices); ++i) {
            if (id != kVoices[i].id)
                continue;
            if (!loaded_[i])
                loaded_[i] = kVoices[i].registerVoice(nullptr);
            // A failed registration leaves the slot null and is tried again on the next call; here
            // it fails like an unknown id.
            if (!loaded_[i])
                break;
            return loaded_[i];
        }
        throw failures::classNotRegistered();
    }

    bool initialised_ = false;
    cst_voice* loaded_[std::size(kVoices)] = {};
};

} // namespace

std::shared_ptr<Engine> MakeFliteEngine() {
    return std::make_shared<FliteEngine>();
}

} // namespace lumivox::speech
