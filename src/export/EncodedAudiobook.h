#pragma once

#include "AudioFormat.h"
#include "BookAssembly.h"
#include "FileAssembly.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumivox {

// An M4B or Opus file the audiobook worker encodes from a whole file's (or book's) WAV
// segments in one go: joining separately encoded parts would repeat the codec's priming at
// every join. The run commits the worker's file once it is complete.
struct EncodedOutput {
    QString job;     // the job file the worker reads
    QString encoded; // the file the worker writes, inside the run's folder
    QString output;  // the final path
    SubtitleFormat subtitles = SubtitleFormat::None;
    QString title;
    QList<TimedLine> lines; // for the sidecar
    qint64 totalMs = 0;
    QStringList wavs; // the segments in order
    qint64 samples = 0;
};

// Places a spoken file's marks in its segments (joined in chunk order, sample for sample) and,
// unless the file is a part of a book, writes the worker's job into folder. Raises a Failure.
EncodedOutput PlanEncodedFile(QList<SpokenPart> parts, const SpokenMarks& marks,
                              const FileAssembly& assembly, AudioFormat format,
                              const QString& folder, PlacedSpeech& placed);

// The book's job from its files' segments, chapters and lines, written into folder. Raises a
// Failure.
EncodedOutput PlanEncodedBook(const BookOrder& order, const QList<BookFile>& files,
                              AudioFormat format, const QString& folder);

// Copies the worker's file to its final path through the commit helper, with the sidecar
// written first; raises a Failure and leaves neither when that fails.
void CommitEncoded(const EncodedOutput& made);

} // namespace lumivox
