#include "JoinedFileCommit.h"

#include "base/CommitFile.h"
#include "base/FileHelpers.h"

namespace lumivox {

void CommitJoinedFile(const JoinedFile& file) {
    const QString sidecar = SubtitlePathFor(file.output, file.subtitles);
    bool sidecarWritten = false;
    try {
        CommitFile out(file.output); // named only when whole
        mp3::JoinMP3(file.parts, out, file.leadingTag);
        if (file.writeSidecar) {
            file.writeSidecar(sidecar);
            sidecarWritten = true;
        }
        out.commit();
    } catch (const Failure&) {
        if (sidecarWritten)
            DeleteFileSafe(sidecar);
        throw;
    }
}

} // namespace lumivox
