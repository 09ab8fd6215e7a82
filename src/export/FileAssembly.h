#pragma once

#include "ChapterPlan.h"
#include "Mp3Stream.h"
#include "Mp3Tags.h"
#include "SpokenMarks.h"
#include "SpokenPart.h"
#include "Subtitles.h"

#include <memory>
#include <QList>
#include <QString>

namespace lumivox {

// What a file's encoded parts become.
struct FileAssembly {
    QString output;
    Mp3Tags tags;
    QList<TextChapter> chapters; // of its text
    bool inBook = false;         // a part of a book: no tag or sidecar of its own
    SubtitleFormat subtitles = SubtitleFormat::None;
};

// A file's MP3, assembled while its speech is still made: each encoded part joins the stream
// in the order of the chunks as soon as it is its turn, and at the end the tag (chapters placed
// by the spoken marks) and the sidecar are written. The file is named only when complete.
class FileAssembler {
public:
    // Room at the head of the file for a tag with this cover and this many chapters.
    static qint64 HeadRoomFor(const Mp3Tags& tags, qsizetype chapters);

    // Raises what keeps the output from being made (a read-only file in the way, say).
    FileAssembler(const QString& output, qint64 headRoom, CommitFile::Durability durability);
    // The next part in order, encoded: its frames join the stream (its MP3 file may then go).
    // Raises a Failure with the reason when it cannot be read or written.
    void append(const SpokenPart& part);
    qsizetype parts() const { return parts_.size(); }
    // Writes the tag and the sidecar and names the file; where the words fell, for a book's
    // chapters and lines. Raises a Failure with the reason; then nothing is left.
    PlacedSpeech commit(const SpokenMarks& marks, const FileAssembly& assembly);

private:
    mp3::StreamedJoin join_;
    QList<SpokenPart> parts_; // in join order
};

} // namespace lumivox
