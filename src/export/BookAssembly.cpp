#include "BookAssembly.h"

#include "CoverArt.h"

#include "base/Failure.h"
#include "base/PathHelpers.h"

namespace lumivox {

QString AssembleBook(const BookOrder& order, const QList<BookFile>& files) {
    QString failure;
    QList<BookPart> parts;
    QStringList authors, languages;
    for (const BookFile& f : files) {
        if (!f.failure.isEmpty()) {
            failure =
                QStringLiteral("%1 could not be spoken: %2").arg(FileNameOf(f.source), f.failure);
            break;
        }
        parts.append(f.part);
        authors.append(f.meta.author.simplified());
        languages.append(f.meta.language);
    }
    const QString sidecar = order.subtitles == SubtitleFormat::None
                                ? QString()
                                : SubtitlePathFor(order.path, order.subtitles);
    for (const QString& made : {order.path, sidecar}) {
        if (failure.isEmpty() && !made.isEmpty() && order.sources.contains(made))
            failure = QStringLiteral("%1 is a text file of this export").arg(made);
    }
    if (failure.isEmpty() && !IsFolder(FolderOf(order.path)))
        failure = QStringLiteral("Path not found: %1").arg(FolderOf(order.path));
    if (failure.isEmpty()) {
        Mp3Tags tags = BookTags(order.path, authors, languages, order.voice, order.encoder);
        tags.version = order.id3Version;
        // The book's picture is the one kept with its first file.
        if (!files.isEmpty())
            tags.cover = CoverBeside(files.front().source);
        try {
            JoinBook(parts, order.path, tags, order.subtitles);
        } catch (const Failure& f) {
            failure = f.description();
        }
    }
    return failure;
}

} // namespace lumivox
