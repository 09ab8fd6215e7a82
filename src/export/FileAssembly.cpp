/*
 * Streams a file's encoded parts into one MP3 join, and on commit writes the head tag and sidecar
 * before naming the file. Parts must be appended in chunk order, because commit places the marks
 * against parts_ in that order.
 */
#include "FileAssembly.h"

#include "JoinedFileCommit.h"

namespace lumivox {

qint64 FileAssembler::HeadRoomFor(const Mp3Tags& tags, qsizetype chapters) {
    // The text frames take a few KB; a chapter its times, its title and its table entry.
    return 16 * 1024 + qint64(tags.cover.data.size()) + qint64(chapters) * 1024;
}

FileAssembler::FileAssembler(const QString& output, qint64 headRoom,
                             CommitFile::Durability durability)
    : join_(output, headRoom, durability) {}

void FileAssembler::append(const SpokenPart& part) {
    join_.add({part.mp3, part.samples});
    parts_.append(part);
}

PlacedSpeech FileAssembler::commit(const SpokenMarks& marks, const FileAssembly& assembly) {
    PlacedSpeech placed;
    join_.finish([&](const mp3::JoinLayout& layout) {
        placed =
            marks.place(parts_, layout, assembly.chapters, assembly.tags.title, assembly.inBook);
        // A book's part gets no tag: the callback returns an empty one, and an empty sidecar is
        // committed.
        return assembly.inBook ? QByteArray() : RenderId3v2(assembly.tags, placed.chapters);
    });
    Sidecar sidecar;
    if (!assembly.inBook)
        sidecar = {assembly.subtitles, placed.lines, assembly.tags.title, placed.totalMs};
    CommitWithSidecar(join_.file(), sidecar);
    return placed;
}

} // namespace lumivox
