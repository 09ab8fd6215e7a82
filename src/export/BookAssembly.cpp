/*
 * Checks whether a book can be made, builds its tags and joins its files' parts into it.
 * AssembleBook runs BookProblem first and calls JoinBook only when it returns empty. A Failure
 * thrown during the join becomes its description, so callers get one string back, empty on
 * success.
 */
#include "BookAssembly.h"

#include "CoverArt.h"

#include "base/Failure.h"
#include "base/PathHelpers.h"

namespace lumivox {

QString BookProblem(const BookOrder& order, const QList<BookFile>& files) {
    // The first unspoken file decides the reason; it is reported before any path is checked.
    for (const BookFile& f : files)
        if (!f.failure.isEmpty())
            return QStringLiteral("%1 could not be spoken: %2")
                .arg(FileNameOf(f.source), f.failure);
    const QString sidecar = order.subtitles == SubtitleFormat::None
                                ? QString()
                                : SubtitlePathFor(order.path, order.subtitles);
    // Both the book and its sidecar are checked against the run's sources by exact path; with no
    // subtitles the sidecar is empty and skipped.
    for (const QString& made : {order.path, sidecar})
        if (!made.isEmpty() && order.sources.contains(made))
            return QStringLiteral("%1 is a text file of this export").arg(made);
    if (!IsFolder(FolderOf(order.path)))
        return QStringLiteral("Path not found: %1").arg(FolderOf(order.path));
    return {};
}

Mp3Tags BookFileTags(const BookOrder& order, const QList<BookFile>& files) {
    QStringList authors, languages;
    for (const BookFile& f : files) {
        // simplified trims and collapses whitespace before the authors go to BookTags.
        authors.append(f.meta.author.simplified());
        languages.append(f.meta.language);
    }
    Mp3Tags tags = BookTags(order.path, authors, languages, order.voice, order.encoder);
    tags.version = order.id3Version;
    // The book's picture is that of its first file.
    if (!files.isEmpty())
        tags.cover = files.front().cover;
    return tags;
}

QString AssembleBook(const BookOrder& order, const QList<BookFile>& files) {
    QString failure = BookProblem(order, files);
    if (failure.isEmpty()) {
        QList<BookPart> parts;
        for (const BookFile& f : files)
            parts.append(f.part);
        try {
            // The tags are built only after the checks pass, and the parts keep the order of
            // files.
            JoinBook(parts, order.path, BookFileTags(order, files), order.subtitles);
        } catch (const Failure& f) {
            failure = f.description();
        }
    }
    return failure;
}

} // namespace lumivox
