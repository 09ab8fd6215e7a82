#pragma once

#include "Audiobook.h"
#include "ExportTags.h"
#include "OutputChecks.h"
#include "Subtitles.h"

#include <QList>
#include <QString>

namespace lumivox {

// One file of a run that goes into a book, as it ended.
struct BookFile {
    QString source;
    QString failure; // empty when it was spoken
    BookPart part;
    documents::Metadata meta;
    CoverArt cover;     // the picture of its tags
    QStringList wavs;   // its speech, when the book is encoded as a whole (M4B, Opus)
    qint64 samples = 0; // in those
};

// What a book's assembly needs besides its files.
struct BookOrder {
    QString path;
    RunSources sources; // neither the book nor its sidecar may replace one of them
    VoiceNaming voice;
    QString encoder;
    SubtitleFormat subtitles = SubtitleFormat::None;
    Id3Version id3Version = Id3Version::V23;
};

// Why the book cannot be made (a file not spoken, a name of a source, a missing folder);
// empty when it can.
QString BookProblem(const BookOrder& order, const QList<BookFile>& files);
// The book's tags: its name, what holds for all its files, the first file's picture.
Mp3Tags BookFileTags(const BookOrder& order, const QList<BookFile>& files);

// Joins the files' parts, in order, into the book with its tags and sidecar; made only when
// every file was spoken. The one reason when it is not made; empty when it is.
QString AssembleBook(const BookOrder& order, const QList<BookFile>& files);

} // namespace lumivox
