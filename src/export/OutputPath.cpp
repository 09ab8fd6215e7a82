/*
 * Works out where each source's audio file goes, and builds the message shown when an export run
 * ends.
 */
#include "OutputPath.h"

#include "base/PathHelpers.h"

namespace lumivox {

QString OutputPathFor(const QString& source, const SaveOptions& options) {
    const QString sep(kSeparator);
    QString out = GetShortPath(FolderOf(source)) + sep + StripExtension(FileNameOf(source)) +
                  AudioExtension(options.format);
    // option1 wins over option2, and each keeps only the default path's file name: "book.txt"
    // exported as MP3 with option1 gives "book.mp3" in options.folder.
    if (options.option1)
        out = options.folder + sep + FileNameOf(out);
    else if (options.option2)
        out = FolderOf(source) + sep + FileNameOf(out);
    return CollapseDoubledSeparators(out);
}

QString ReplacementLine(const ExportReplacement& r) {
    return QStringLiteral("%1: its MP3 file %2 was replaced by that of %3, which has the same "
                          "name and comes later in the list")
        .arg(r.source, r.output, r.by);
}

QString ClosingMessage(bool cancelled, const QList<ExportFailure>& failures,
                       const QList<ExportReplacement>& replaced) {
    QString text = cancelled ? QStringLiteral("Cancelled.") : QStringLiteral("Done.");
    for (qsizetype i = 0; i < failures.size(); ++i) {
        // The first listed line is set off from "Done." by a blank line, "\r\r"; later lines by a
        // single "\r".
        text += i == 0 ? QStringLiteral("\r\r") : QStringLiteral("\r");
        text += failures[i].source + QStringLiteral(": ") + failures[i].reason;
    }
    for (qsizetype i = 0; i < replaced.size(); ++i) {
        // Replacement lines take the blank line only when no failure line came before them.
        text += i == 0 && failures.isEmpty() ? QStringLiteral("\r\r") : QStringLiteral("\r");
        text += ReplacementLine(replaced[i]);
    }
    return text;
}

} // namespace lumivox
