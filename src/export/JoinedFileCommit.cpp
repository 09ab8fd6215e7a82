/*
 * Writes the subtitle sidecar first and commits the audio file after it; if either step raises a
 * Failure, a sidecar already written is deleted and the Failure is raised again.
 */
#include "JoinedFileCommit.h"

#include "base/FileHelpers.h"

namespace lumivox {

void CommitWithSidecar(CommitFile& out, const Sidecar& sidecar) {
    const QString path = SubtitlePathFor(out.path(), sidecar.format);
    bool written = false;
    try {
        if (sidecar.format != SubtitleFormat::None) {
            WriteSubtitles(path, sidecar.format, sidecar.lines, sidecar.title, sidecar.totalMs);
            written = true;
        }
        out.commit();
    } catch (const Failure&) {
        if (written)
            DeleteFileSafe(path);
        throw;
    }
}

} // namespace lumivox
