#pragma once

#include "AudioFormat.h"
#include "Mp3Tags.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumivox {

// One M4B or Opus file to encode: its WAV segments in order, the chapters and tags to give it
// and the file to write. The run writes it to a small file in its own folder and hands the
// encoding child only that file's path, so no outside text reaches the child's command line.
struct AudiobookJob {
    AudioFormat format = AudioFormat::M4b;
    QStringList wavs; // 22050 Hz, 16-bit, mono, as the speech workers write them
    QString output;   // the encoded file, inside the run's folder
    Mp3Tags tags;     // title, artist, album, track, language, comment, cover, source record
    QList<ChapterMark> chapters;
};

// Writes the job through the commit helper (a scratch file of the run). Raises a Failure.
void WriteAudiobookJob(const QString& path, const AudiobookJob& job);
// Reads a job back; raises a Failure when it cannot be read or is not a job.
AudiobookJob ReadAudiobookJob(const QString& path);

// The hidden mode "--encode-audiobook-worker JOBFILE": the program encodes the job and exits
// 0 when its file is complete. The program's main (and every test program's) calls this first.
inline constexpr const char* kAudiobookWorkerMode = "--encode-audiobook-worker";
std::optional<int> RunAudiobookWorkerIfAsked(int argc, char** argv);

// The encoder and its settings, as the tags of an M4B or Opus file record them.
QString AudiobookEncoderSettings(AudioFormat format);

// Encodes the job's segments into its output file with its chapters and tags (the codec
// libraries write the container; TagLib completes the M4B's tags). Raises a Failure.
void EncodeAudiobook(const AudiobookJob& job);

} // namespace lumivox
