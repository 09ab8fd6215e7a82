#include "base/Failure.h"
#include "Engine.h"
#include "TextClauses.h"
#include "WavWriter.h"

#include <flite/flite.h>
#include <soxr.h>

#include <vector>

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

const FliteVoiceEntry kVoices[] = {
    {"slt", "Flite English (America) slt", "en-us", register_cmu_us_slt},
    {"rms", "Flite English (America) rms", "en-us", register_cmu_us_rms},
    {"awb", "Flite English (Scotland) awb", "en-gb-scotland", register_cmu_us_awb},
    {"kal16", "Flite English (America) kal16", "en-us", register_cmu_us_kal16},
    {"kal", "Flite English (America) kal", "en-us", register_cmu_us_kal},
};

// Flite's own speaking rate is about 175 words per minute.
constexpr double kFliteWordsPerMinute = 175.0;
// Flite builds a whole utterance in memory, so long texts go to it a sentence at a time.
constexpr qsizetype kPieceLength = 1000;

class FliteEngine : public Engine {
public:
    QString name() const override { return QStringLiteral("flite"); }

    QList<EngineVoice> voices() override {
        init();
        QList<EngineVoice> result;
        for (const FliteVoiceEntry& v : kVoices) {
            const QString lang = QString::fromLatin1(v.language);
            result.append({QString::fromLatin1(v.description),
                           QByteArray(v.id),
                           {lang, lang.section(u'-', 0, 0)},
                           {5, 5}});
        }
        return result;
    }

    void synthesize(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                    const SampleSink& sink) override {
        cst_voice* voice = load(voiceId);
        feat_set_float(voice->features, "duration_stretch",
                       float(kFliteWordsPerMinute / std::max(1, wordsPerMinute)));
        for (qsizetype pos = 0; pos < text.size();) {
            const qsizetype end = NextClauseEnd(text, pos, kPieceLength);
            const QByteArray piece = QStringView(text).mid(pos, end - pos).toUtf8();
            pos = end;
            if (piece.trimmed().isEmpty())
                continue;
            cst_wave* wave = flite_text_to_wave(piece.constData(), voice);
            if (!wave)
                continue;
            const bool goOn = deliver(*wave, sink);
            delete_wave(wave);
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
            if (!loaded_[i])
                break;
            return loaded_[i];
        }
        throw failures::classNotRegistered();
    }

    // Resamples a wave to 22050 Hz and hands it on.
    static bool deliver(const cst_wave& wave, const SampleSink& sink) {
        const size_t inCount = size_t(std::max(0, wave.num_samples));
        if (inCount == 0)
            return true;
        if (wave.sample_rate == kSampleRate)
            return sink(wave.samples, inCount);
        std::vector<int16_t> out(size_t(double(inCount) * kSampleRate / wave.sample_rate) + 64);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        size_t produced = 0;
        if (soxr_oneshot(wave.sample_rate, kSampleRate, 1, wave.samples, inCount, nullptr,
                         out.data(), out.size(), &produced, &io, &quality, nullptr))
            throw Failure(5, QStringLiteral("Invalid procedure call or argument"));
        return sink(out.data(), produced);
    }

    bool initialised_ = false;
    cst_voice* loaded_[std::size(kVoices)] = {};
};

} // namespace

std::shared_ptr<Engine> MakeFliteEngine() {
    return std::make_shared<FliteEngine>();
}

} // namespace lumivox::speech
