#include "Synthesizer.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "EngineSeam.h"
#include "ProgramVoices.h"
#include "WavWriter.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace lumivox::speech {

namespace {

// One lock for every engine call: the engines keep global state.
std::mutex& engineMutex() {
    static std::mutex m;
    return m;
}

struct Registry {
    std::vector<std::shared_ptr<Engine>> installed{MakeEspeakEngine(), MakeFliteEngine(),
                                                   MakeFestivalEngine(), MakePiperEngine(),
                                                   MakeCommandEngine()};
    std::vector<std::shared_ptr<Engine>> added;
    bool installedHidden = false;
    // Why an engine that is there could not be loaded, by engine name: each said once.
    std::map<QString, QString> problems;
};

Registry& registry() {
    static Registry r;
    return r;
}

struct CatalogueEntry {
    std::shared_ptr<Engine> engine;
    EngineVoice voice;
};

// Language tags of the user's locale, most specific first: "de_DE.UTF-8" gives "de-de", "de".
QStringList localeTags() {
    QString lang = qEnvironmentVariable("LANG").toLower();
    lang = lang.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'_', u'-');
    QStringList tags;
    if (!lang.isEmpty() && lang != QLatin1String("c") && lang != QLatin1String("posix")) {
        tags << lang;
        if (lang.contains(u'-'))
            tags << lang.section(u'-', 0, 0);
    }
    return tags;
}

// The entry that best speaks the user's language, else English; -1 when none does.
qsizetype localeEntry(const std::vector<CatalogueEntry>& entries) {
    QStringList tags = localeTags();
    tags << QStringLiteral("en");
    for (const QString& tag : tags) {
        qsizetype best = -1;
        int bestPriority = std::numeric_limits<int>::max();
        for (size_t i = 0; i < entries.size(); ++i) {
            const EngineVoice& v = entries[i].voice;
            const qsizetype at = v.languages.indexOf(tag);
            if (at >= 0 && v.priorities.value(at, 99) < bestPriority) {
                best = qsizetype(i);
                bestPriority = v.priorities.value(at, 99);
            }
        }
        if (best >= 0)
            return best;
    }
    return -1;
}

// An engine that is installed but cannot be loaded is named once per run on standard error;
// an engine that is not installed lists no voices and says nothing.
void noteProblem(const QString& engine, const QString& why) {
    auto& problems = registry().problems;
    if (problems.count(engine))
        return;
    problems[engine] = why;
    std::fprintf(stderr, "lumivox: %s\n", why.toLocal8Bit().constData());
}

std::vector<CatalogueEntry> catalogueLocked() {
    Registry& r = registry();
    std::vector<CatalogueEntry> entries;
    const std::vector<std::shared_ptr<Engine>> none;
    using EngineList = const std::vector<std::shared_ptr<Engine>>*;
    for (EngineList list :
         {r.installedHidden ? &none : EngineList(&r.installed), EngineList(&r.added)}) {
        for (const std::shared_ptr<Engine>& engine : *list) {
            try {
                for (EngineVoice& v : engine->voices())
                    entries.push_back({engine, std::move(v)});
            } catch (const Failure& f) {
                // An engine that cannot be loaded adds no voices; the others stay usable.
                noteProblem(engine->name(), f.description());
            }
        }
    }
    if (entries.empty())
        throw failures::classNotRegistered();
    const qsizetype first = localeEntry(entries);
    if (first > 0)
        std::rotate(entries.begin(), entries.begin() + first, entries.begin() + first + 1);
    return entries;
}

} // namespace

namespace seam {
void AddEngine(std::shared_ptr<Engine> engine) {
    std::lock_guard lock(engineMutex());
    registry().added.push_back(std::move(engine));
}
void RemoveAddedEngines() {
    std::lock_guard lock(engineMutex());
    registry().added.clear();
}
void HideInstalledEngines(bool hide) {
    std::lock_guard lock(engineMutex());
    registry().installedHidden = hide;
}
} // namespace seam

int WordsPerMinute(int rate) {
    rate = std::clamp(rate, -10, 10);
    // eSpeak NG takes 80 to 450 words per minute, but at 450 it switches to another speed-up
    // method whose speech comes out slower than at 449: the top stays just below that.
    constexpr double slowest = espeakRATE_MINIMUM;
    constexpr double normal = espeakRATE_NORMAL;
    constexpr double fastest = espeakRATE_MAXIMUM - 1;
    // Equal ratios between neighbouring positions on each side of the normal speed, so every
    // position differs from its neighbours and both ends reach the engine's limits.
    const double end = rate < 0 ? slowest : fastest;
    return int(std::lround(normal * std::pow(end / normal, std::abs(rate) / 10.0)));
}

QList<VoiceInfo> VoiceCatalogue() {
    std::lock_guard lock(engineMutex());
    QList<VoiceInfo> voices;
    for (const CatalogueEntry& e : catalogueLocked())
        voices.append(
            {e.voice.description, e.engine->name(), e.voice.id, e.voice.languages.value(0)});
    return voices;
}

VoiceHandle ResolveVoice(int voiceIndex) {
    std::lock_guard lock(engineMutex());
    const std::vector<CatalogueEntry> entries = catalogueLocked();
    const size_t index = voiceIndex < 0 ? 0 : size_t(voiceIndex);
    if (index >= entries.size())
        throw failures::classNotRegistered();
    return {entries[index].engine, entries[index].voice.id, entries[index].voice.languages};
}

void ApplyGain(int16_t* samples, size_t count, int volume) {
    volume = std::clamp(volume, 0, 100);
    if (volume == 100)
        return;
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t(int(samples[i]) * volume / 100);
}

void SynthesizeWith(const VoiceHandle& voice, const QString& text, int rate, int volume,
                    const SampleSink& sink, const MarkSink& marks) {
    std::vector<int16_t> scratch;
    const SampleSink gained = [&](const int16_t* samples, size_t count) {
        if (volume >= 100)
            return sink(samples, count);
        scratch.assign(samples, samples + count);
        ApplyGain(scratch.data(), count, volume);
        return sink(scratch.data(), count);
    };
    // The engines take C strings: a NUL would end the text there. It is a space instead.
    QString clean = text;
    if (clean.contains(QChar::Null))
        clean.replace(QChar::Null, u' ');
    Engine& engine = requireObject(voice.engine);
    // Engines that run programs of their own keep no state here: no lock while they speak.
    std::unique_lock lock(engineMutex(), std::defer_lock);
    if (engine.inProcess())
        lock.lock();
    engine.synthesizeMarked(voice.id, clean, WordsPerMinute(rate), gained, marks);
}

void Synthesize(const QString& text, const SpeechParams& params, const SampleSink& sink,
                const MarkSink& marks) {
    SynthesizeWith(ResolveVoice(params.voiceIndex), text, params.rate, params.volume, sink, marks);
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
    return description +
           QStringLiteral("\r\rPlease try selecting another voice from the dropdown.");
}

} // namespace lumivox::speech
