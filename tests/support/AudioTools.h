#pragma once

#include <QString>
#include <QStringList>

// The real audio tools the export tests check results with: ffprobe, ffmpeg and mpg123.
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
QString Mpg123Complaints(const QString& mp3); // what `mpg123 -t` says beyond its normal lines
qint64 WavSamples(const QString& wav);        // samples of a 16-bit mono WAV file

} // namespace lumivox::test
