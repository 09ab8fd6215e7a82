/*
 * Runs the audio tools ffprobe, ffmpeg, mpg123 and parec for tests and turns their output into
 * durations, stream descriptions, 16-bit mono samples or complaint text. The probing and decoding
 * helpers all go through RunTool, which blocks until the child ends. Decoded samples feed
 * SoundOnsets, which CountPauses and NearestOnsetMs build on. MonitorRecording keeps one parec
 * child running and gathers its raw output as it arrives.
 */
#include "AudioTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace lumivox::test {

ToolRun RunTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    ToolRun run;
    // A program that cannot be started leaves exitCode at -1 and both outputs empty.
    if (!p.waitForStarted(-1))
        return run;
    p.waitForFinished(-1);
    // A crashed child reports -1 instead of the exit code Qt keeps for it.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

double ProbedDuration(const QString& mp3) {
    // nw=1:nk=1 makes ffprobe print only the bare value; output that does not parse as a number
    // gives -1.
    const ToolRun r = RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                          "default=nw=1:nk=1", mp3});
    bool ok = false;
    const double d = r.out.trimmed().toDouble(&ok);
    return ok ? d : -1;
}

QString ProbedStream(const QString& mp3) {
    const ToolRun r =
        RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate,channels", "-of",
                            "default=nw=1:nk=1", mp3});
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    if (lines.size() < 2)
        return QStringLiteral("<none>");
    return QStringLiteral("%1 Hz, %2 channel(s)")
        .arg(QString::fromLatin1(lines[0].trimmed()), QString::fromLatin1(lines[1].trimmed()));
}

qint64 DecodedSamples(const QString& mp3) {
    // -ac 1 mixes to mono and s16le writes two bytes per sample, so 44100 bytes are 22050 samples;
    // a failed decode gives -1.
    const ToolRun r = RunTool("ffmpeg", {"-v", "error", "-i", mp3, "-f", "s16le", "-ac", "1", "-"});
    return r.exitCode == 0 ? r.out.size() / 2 : -1;
}

QByteArray DecodedPcm(const QString& mp3) {
    const ToolRun r = RunTool("ffmpeg", {"-v", "error", "-i", mp3, "-f", "s16le", "-ac", "1", "-"});
    return r.exitCode == 0 ? r.out : QByteArray();
}

QString Mpg123Complaints(const QString& mp3) {
    const ToolRun r = RunTool("mpg123", {"-t", mp3});
    QStringList complaints;
    // Lines are matched case-insensitively against the keywords; an empty result means no keyword
    // matched and the exit code was 0.
    for (const QByteArray& line : r.err.split('\n')) {
        const QString l = QString::fromUtf8(line).toLower();
        if (l.contains("warning") || l.contains("error") || l.contains("note:") ||
            l.contains("illegal") || l.contains("big change"))
            complaints.append(QString::fromUtf8(line));
    }
    if (r.exitCode != 0)
        complaints.append(QStringLiteral("exit %1").arg(r.exitCode));
    return complaints.join(u'\n');
}

QList<qint16> DecodedAudio(const QString& path) {
    const ToolRun r =
        RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-"});
    QList<qint16> samples;
    if (r.exitCode != 0)
        return samples;
    samples.resize(r.out.size() / 2);
    std::memcpy(samples.data(), r.out.constData(), size_t(samples.size()) * 2);
    return samples;
}

QList<qint64> SoundOnsets(const QList<qint16>& samples, int rate, int minSilenceMs, int level) {
    QList<qint64> onsets;
    // Silence length converted to samples: 200 ms at 22050 Hz is 4410.
    const qint64 minSilence = qint64(minSilenceMs) * rate / 1000;
    qint64 quiet = minSilence; // the start counts as after a silence
    for (qint64 i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) <= level) {
            ++quiet;
            continue;
        }
        // With minSilence 2, the samples 0, 0, 500, 0, 400 give one onset, at index 2; index 4
        // follows only one quiet sample.
        if (quiet >= minSilence)
            onsets.append(i);
        quiet = 0;
    }
    return onsets;
}

int CountPauses(const QList<qint16>& samples, int rate, int minSilenceMs, int level) {
    return std::max(0, int(SoundOnsets(samples, rate, minSilenceMs, level).size()) - 1);
}

MonitorRecording::MonitorRecording() : parec_(new QProcess) {
    // Output is appended only while an event loop or a waitFor call delivers the signal.
    QObject::connect(parec_, &QProcess::readyReadStandardOutput,
                     [this] { pcm_ += parec_->readAllStandardOutput(); });
}

MonitorRecording::~MonitorRecording() {
    // parec never ends by itself, so it is killed and awaited up to 5 s before deletion.
    parec_->kill();
    parec_->waitForFinished(5000);
    delete parec_;
}

bool MonitorRecording::start() {
    parec_->start("parec", {"--device=@DEFAULT_MONITOR@", "--format=s16le", "--rate=22050",
                            "--channels=1", "--raw", "--latency-msec=10"});
    if (!parec_->waitForStarted(5000))
        return false;
    // Running once the first tenth of a second of the monitor's silence has come.
    QElapsedTimer t;
    t.start();
    // 4410 bytes are 2205 samples, 0.1 s at 22050 Hz; this polls in 100 ms waits for at most 10 s.
    while (pcm_.size() < 22050 / 10 * 2 && t.elapsed() < 10000)
        parec_->waitForReadyRead(100);
    return pcm_.size() >= 22050 / 10 * 2;
}

QList<qint16> MonitorRecording::samples() {
    // A few reads take what parec has now; it never stops sending the monitor's sound.
    for (int i = 0; i < 3 && parec_->waitForReadyRead(50); ++i) {
    }
    QList<qint16> out(pcm_.size() / 2);
    std::memcpy(out.data(), pcm_.constData(), size_t(out.size()) * 2);
    return out;
}

qint64 MonitorRecording::loudSamples(int level) {
    const QList<qint16> s = samples();
    return std::count_if(s.begin(), s.end(),
                         [level](qint16 v) { return std::abs(int(v)) > level; });
}

double NearestOnsetMs(const QList<qint64>& onsets, int rate, double ms) {
    // 1e12 ms stands for no onset; the strict comparison keeps the earlier of two equally near
    // onsets.
    double best = 1e12;
    for (qint64 o : onsets)
        if (std::abs(SamplesMs(o, rate) - ms) < std::abs(best - ms))
            best = SamplesMs(o, rate);
    return best;
}

qint64 WavSamples(const QString& wav) {
    QFile f(wav);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return (f.size() - 44) / 2;
}

WavInfo ReadWav(const QString& path) {
    QFile f(path);
    WavInfo info;
    if (!f.open(QIODevice::ReadOnly))
        return info;
    const QByteArray b = f.readAll();
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return info;
    auto u16 = [&](int o) { return int(uchar(b[o]) | uchar(b[o + 1]) << 8); };
    auto u32 = [&](int o) { return qint64(u16(o)) | qint64(u16(o + 2)) << 16; };
    // Canonical header offsets: channels at 22, rate at 24, bits per sample at 34, data size at
    // 40, halved into 16-bit samples.
    info.channels = u16(22);
    info.rate = int(u32(24));
    info.bits = u16(34);
    info.samples = u32(40) / 2;
    const auto* s = reinterpret_cast<const qint16*>(b.constData() + 44);
    // Stops at the first non-zero sample; a file with no data stays silent.
    for (qint64 i = 0; i < (b.size() - 44) / 2 && info.silent; ++i)
        info.silent = s[i] == 0;
    return info;
}

} // namespace lumivox::test
