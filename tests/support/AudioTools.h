#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real audio tools tests check results with (ffprobe, ffmpeg, mpg123), and a WAV reader.
namespace lumivox::test {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ToolRun RunTool(const QString& program, const QStringList& arguments);

double ProbedDuration(const QString& mp3);    // seconds, as ffprobe reports them
QString ProbedStream(const QString& mp3);     // "22050 Hz, 1 channel(s)"
qint64 DecodedSamples(const QString& mp3);    // mono 16-bit samples ffmpeg decodes
QByteArray DecodedPcm(const QString& mp3);    // those samples (empty when it cannot decode)
QString Mpg123Complaints(const QString& mp3); // what `mpg123 -t` says beyond its normal lines
qint64 WavSamples(const QString& wav);        // samples of a 16-bit mono WAV file

// The mono 16-bit samples ffmpeg decodes from an audio file (at its own rate); empty on failure.
QList<qint16> DecodedAudio(const QString& path);
// Where sound starts after a silence: the first sample louder than `level` after at least
// minSilenceMs of samples no louder than it. The first sound of the audio counts too.
QList<qint64> SoundOnsets(const QList<qint16>& samples, int rate, int minSilenceMs,
                          int level = 300);
// Pauses longer than minSilenceMs between sounds (not before the first nor after the last).
int CountPauses(const QList<qint16>& samples, int rate, int minSilenceMs, int level = 300);

// What the default sink of the current sound server plays, recorded from its monitor with
// parec (22050 Hz, mono) from start() until the object goes.
class MonitorRecording {
public:
    MonitorRecording();
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;
    // False when parec cannot record; returns once the recording runs.
    bool start();
    // What was recorded so far (runs the event loop briefly to take what parec has).
    QList<qint16> samples();
    // How many samples were louder than the level so far.
    qint64 loudSamples(int level = 300);

private:
    QProcess* parec_;
    QByteArray pcm_;
};

// Samples in milliseconds at the given rate.
inline double SamplesMs(qint64 samples, int rate) {
    return double(samples) * 1000.0 / rate;
}
// The onset nearest to a time, in ms; a large number when there is none.
double NearestOnsetMs(const QList<qint64>& onsets, int rate, double ms);

// The format and content of a WAV file as its header and samples say.
struct WavInfo {
    int channels = 0, rate = 0, bits = 0;
    qint64 samples = 0;
    bool silent = true;
};
WavInfo ReadWav(const QString& path);

} // namespace lumivox::test
