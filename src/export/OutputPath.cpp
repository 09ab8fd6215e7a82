#include "OutputPath.h"

#include "base/PathHelpers.h"

namespace lumivox {

QString OutputPathFor(const QString& source, const SaveOptions& options) {
    const QString sep(kSeparator);
    QString out = GetShortPath(FolderOf(source)) + sep + StripExtension(FileNameOf(source)) +
                  QStringLiteral(".mp3");
    if (options.option1)
        out = options.folder + sep + FileNameOf(out);
    else if (options.option2)
        out = FolderOf(source) + sep + FileNameOf(out);
    return CollapseBackslashes(out);
}

QString ClosingMessage(bool cancelled, const QList<ExportFailure>& failures) {
    QString text = cancelled ? QStringLiteral("Cancelled.") : QStringLiteral("Done.");
    for (qsizetype i = 0; i < failures.size(); ++i) {
        text += i == 0 ? QStringLiteral("\r\r") : QStringLiteral("\r");
        text += failures[i].source + QStringLiteral(": ") + failures[i].reason;
    }
    return text;
}

} // namespace lumivox
