/*
 * Reads files as decoded text for the text box and writes text or bytes through CommitFile, so a
 * file appears whole or not at all. Delete and copy helpers swallow any Failure.
 * ReadFileToStringFSO runs as numbered statements under a Procedure: each failing step is reported
 * in its own box and the next step still runs.
 */
#include "FileHelpers.h"

#include "CommitFile.h"
#include "ErrorReport.h"
#include "Failure.h"
#include "FileSystem.h"
#include "InputFile.h"
#include "Locations.h"
#include "PathHelpers.h"
#include "TextDecoder.h"

#include <QFile>
#include <QFileInfo>

namespace lumivox {

QString TextBoxTooLargeReason() {
    return QStringLiteral("is larger than %1 MB, the most the text box holds. Add it to the file "
                          "list and export it to MP3 instead.")
        .arg(kTextBoxLimitBytes >> 20);
}

QString ReadFileText(const QString& path) {
    // A missing file gives an empty string, which differs from the "empty file" text returned for
    // zero bytes.
    if (!FileExists(path))
        return QString();
    InputFile file = InputFile::open(path);
    if (file.size() == 0)
        return QStringLiteral("empty file");
    return decodeText(file.readAll(kTextBoxLimitBytes, TextBoxTooLargeReason()));
}

void WriteFileText(const QString& text, const QString& path) {
    // A folder at the path is refused as "Permission denied" before any CommitFile is made.
    if (IsFolder(path))
        throw failures::permissionDenied();
    CommitFile file(path);
    file.write(encodeText(text));
    file.commit();
}

void WriteBytesIfMissing(const QByteArray& bytes, const QString& path) {
    // This is only a quick check; commitIfMissing still decides if another writer creates the file
    // in the meantime.
    if (FileExists(path))
        return;
    CommitFile file(path);
    file.write(bytes);
    file.commitIfMissing(); // a file made meanwhile by someone else stays
}

void DeleteFileSafe(const QString& path) {
    // One attempt: on this system a forced delete could do nothing more (the folder's rights
    // decide), and changing the file's permissions would change a link's target instead.
    try {
        fs::deleteFile(path);
    } catch (const Failure&) {
    }
}

void CopyFileSafe(const QString& source, const QString& destination) {
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty())
        return;
    const QString s = CollapseDoubledSeparators(source);
    QString d = CollapseDoubledSeparators(destination);
    // With a wildcard in the source, the destination is cut back to its folder.
    if (s.contains(u'*') || s.contains(u'?'))
        d = FolderOf(d);
    // Copies only when the source is an existing file and the destination's folder exists;
    // otherwise nothing happens and nothing is raised.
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

    // Step 100 does nothing; it exists only to keep the numbering.
    p.step(100, [] {}); // the file-system layer needs no object of its own
    p.step(102, [&] {
        file = fs::File::get(path);
        if (file->size() > kTextBoxLimitBytes) {
            // Dropping the file makes step 104 fail with "Object required". That failure is
            // reported as well, the test at 108 then counts as true, and the result is one empty
            // piece.
            file.reset();
            throw failures::fileTooLarge(path, TextBoxTooLargeReason());
        }
    });
    p.step(104, [&] { stream = requireObject(file).openAsTextStream(); });
    p.step(106, [&] { i = 0; });
    if (p.test(108, [&] { return requireObject(stream).atEndOfStream(); })) {
        p.step(110, [&] { pieces = QStringList(1); });
        p.step(112, [&] { pieces[0] = QString(); });
    } else {
        // The loop checks the stream pointer directly, so a missing stream adds no pieces. Each
        // pass appends one piece of up to kPieceSize characters.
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
