#include "JoinedFileCommit.h"

#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/PathHelpers.h"

#include <cerrno>
#include <cstdio>
#include <QFile>
#include <QRandomGenerator>

namespace lumivox {

namespace {

// A short hidden name beside the output that no other run picks: a name near the length
// limit must not fail for the temporary name's sake.
QString temporaryOutputName(const QString& output) {
    return FolderOf(output) + QStringLiteral("/.lvx%1.part")
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

} // namespace

void CommitJoinedFile(const JoinedFile& file) {
    const QString temporary = temporaryOutputName(file.output);
    const QString sidecar = SubtitlePathFor(file.output, file.subtitles);
    bool sidecarWritten = false;
    try {
        mp3::JoinMP3(file.parts, temporary, file.leadingTag);
        if (file.writeSidecar) {
            file.writeSidecar(sidecar);
            sidecarWritten = true;
        }
        if (std::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(file.output).constData()) != 0) {
            const int err = errno;
            if (err == ENOSPC)
                throw Failure(61, QStringLiteral("Disk full"));
            fs::raiseForErrno(err, file.output);
        }
    } catch (const Failure&) {
        DeleteFileSafe(temporary);
        if (sidecarWritten)
            DeleteFileSafe(sidecar);
        throw;
    }
}

} // namespace lumivox
