#pragma once

#include "ChapterPlan.h"
#include "Mp3Tags.h"
#include "SpokenMarks.h"
#include "SpokenPart.h"
#include "Subtitles.h"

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

// Joins the parts, in the order of their chunks, into the output with its tag (chapters placed
// by the spoken marks) and its sidecar. Where the words fell: for a book's chapters and lines.
// Raises a Failure with the reason when the file cannot be made; then nothing is left.
PlacedSpeech AssembleFile(QList<SpokenPart> parts, const SpokenMarks& marks,
                          const FileAssembly& assembly);

} // namespace lumivox
