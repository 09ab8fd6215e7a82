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

// Joins the files' parts, in order, into the book with its tags and sidecar; made only when
// every file was spoken. The one reason when it is not made; empty when it is.
QString AssembleBook(const BookOrder& order, const QList<BookFile>& files);

} // namespace lumivox
