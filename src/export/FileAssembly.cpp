#include "FileAssembly.h"

#include "JoinedFileCommit.h"

#include <algorithm>

namespace lumivox {

PlacedSpeech AssembleFile(QList<SpokenPart> parts, const SpokenMarks& marks,
                          const FileAssembly& assembly) {
    // Chunks spoken at once end in any order; their segments keep their order.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const SpokenPart& a, const SpokenPart& b) { return a.chunk < b.chunk; });
    PlacedSpeech placed;
    JoinedFile joined;
    joined.output = assembly.output;
    for (const SpokenPart& part : std::as_const(parts))
        joined.parts.append({part.mp3, part.samples});
    joined.leadingTag = [&](const mp3::JoinLayout& layout) {
        placed =
            marks.place(parts, layout, assembly.chapters, assembly.tags.title, assembly.inBook);
        return assembly.inBook ? QByteArray() : RenderId3v2(assembly.tags, placed.chapters);
    };
    if (!assembly.inBook && assembly.subtitles != SubtitleFormat::None) {
        joined.subtitles = assembly.subtitles;
        joined.writeSidecar = [&](const QString& sidecar) {
            WriteSubtitles(sidecar, assembly.subtitles, placed.lines, assembly.tags.title,
                           placed.totalMs);
        };
    }
    CommitJoinedFile(joined);
    return placed;
}

} // namespace lumivox
