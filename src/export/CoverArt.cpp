#include "CoverArt.h"

#include "base/InputFile.h"

#include <QDir>
#include <QFileInfo>

namespace lumivox {

QString CoverMimeType(const QByteArray& data) {
    return documents::PictureMimeType(data);
}

namespace {

CoverArt readCover(const QString& path) {
    if (!InputFileProblem(path).isEmpty())
        return {};
    try {
        InputFile file = InputFile::open(path);
        if (file.size() > kMaxCoverBytes)
            return {};
        CoverArt cover;
        cover.data = file.readAll(kMaxCoverBytes, QStringLiteral("is too large for a cover"));
        cover.mimeType = CoverMimeType(cover.data);
        return cover.mimeType.isEmpty() ? CoverArt{} : cover;
    } catch (const Failure&) {
        return {}; // a cover is optional: one that cannot be read is left out
    }
}

} // namespace

CoverArt CoverBeside(const QString& source) {
    const QFileInfo info(source);
    const QDir folder = info.absoluteDir();
    // The source's own picture keeps its name's letters; "cover" may be written in any of the
    // usual ways. Each name is looked up directly: a folder of thousands of books is never
    // listed once per book.
    QStringList stems;
    if (!info.completeBaseName().isEmpty())
        stems << info.completeBaseName();
    stems << QStringLiteral("cover") << QStringLiteral("Cover") << QStringLiteral("COVER");
    QStringList candidates;
    for (const QString& stem : std::as_const(stems))
        for (const char* extension : {".jpg", ".jpeg", ".png"})
            candidates << stem + QLatin1String(extension)
                       << stem + QString::fromLatin1(extension).toUpper();
    for (const QString& name : std::as_const(candidates)) {
        CoverArt cover = readCover(folder.filePath(name));
        if (!cover.isEmpty())
            return cover;
    }
    return {};
}

} // namespace lumivox
