#include "FileHelpers.h"

#include "ErrorReport.h"
#include "Failure.h"
#include "FileSystem.h"
#include "Locations.h"
#include "PathHelpers.h"
#include "TextDecoder.h"

#include <limits>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lumivox {

QString ReadFileText(const QString& path) {
    if (!FileExists(path))
        return QString();
    if (IsExistingFile(path) && QFileInfo(path).size() == 0)
        return QStringLiteral("empty file");
    auto reader = fs::TextReader::open(path);
    return reader->read(std::numeric_limits<qsizetype>::max() / 4);
}

void WriteFileText(const QString& text, const QString& path) {
    if (IsFolder(path))
        throw failures::permissionDenied();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (!IsFolder(FolderOf(path)) && !FolderOf(path).isEmpty())
            throw failures::pathNotFound();
        throw failures::permissionDenied();
    }
    const QByteArray bytes = encodeText(text);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(61, QStringLiteral("Disk full"));
}

void WriteBytesIfMissing(const QByteArray& bytes, const QString& path) {
    if (FileExists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (file.exists())
            return;
        throw failures::permissionDenied();
    }
    if (file.write(bytes) != bytes.size())
        throw Failure(61, QStringLiteral("Disk full"));
}

void DeleteFileSafe(const QString& path) {
    try {
        fs::deleteFile(path, false);
        return;
    } catch (const Failure&) {
    }
    try {
        fs::deleteFile(path, true);
    } catch (const Failure&) {
    }
}

void CopyFileSafe(const QString& source, const QString& destination) {
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty())
        return;
    const QString s = CollapseBackslashes(source);
    QString d = CollapseBackslashes(destination);
    if (s.contains(u'*') || s.contains(u'?'))
        d = FolderOf(d);
    if (IsExistingFile(s) && IsFolder(FolderOf(d))) {
        try {
            fs::copyFile(s, d);
        } catch (const Failure&) {
        }
    }
}

QStringList ReadFileToStringFSO(Interaction& ui, const QString& path) {
    Procedure p(ui, locations::ReadFileToStringFSO);
    std::unique_ptr<fs::File> file;
    std::unique_ptr<fs::TextReader> stream;
    QStringList pieces;
    qsizetype i = 0;

    p.step(100, [] {}); // the file-system layer needs no object of its own
    p.step(102, [&] { file = fs::File::get(path); });
    p.step(104, [&] { stream = requireObject(file).openAsTextStream(); });
    p.step(106, [&] { i = 0; });
    if (p.test(108, [&] { return requireObject(stream).atEndOfStream(); })) {
        p.step(110, [&] { pieces = QStringList(1); });
        p.step(112, [&] { pieces[0] = QString(); });
    } else {
        while (stream && !stream->atEndOfStream()) {
            p.step(116, [&] { pieces.resize(i + 1); });
            p.step(118, [&] { pieces[i] = stream->read(kPieceSize); });
            p.step(120, [&] { ++i; });
        }
    }
    p.step(122, [&] { requireObject(stream).close(); });
    return pieces;
}

} // namespace lumivox
