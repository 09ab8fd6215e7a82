// How the files of an export run end: a file whose chunks are all spoken and encoded is
// joined and committed (or kept as a book's part; M4B and Opus files are encoded whole first),
// one that failed is cleared away with its reason, and a book is joined from its parts at the
// end of the run.
#include "BookAssembly.h"
#include "ExportRun.h"
#include "FileAssembly.h"
#include "FilePreparation.h"

#include "base/FileHelpers.h"
#include "base/PathHelpers.h"

#include <QDir>

namespace lumivox {

void ExportRun::finishFile(FileState& f) {
    if (f.failure.isEmpty() && f.parts.isEmpty())
        f.failure = QStringLiteral("The text has nothing to speak");
    // Files of the list with the same MP3 name: the later one stands, whichever ends first.
    const FileState* later = nullptr;
    const FileState* earlier = nullptr;
    for (const FileState& g : std::as_const(files_)) {
        if (&g == &f || !g.saved || !SameFile(g.output, f.output))
            continue;
        (g.index > f.index ? later : earlier) = &g;
    }
    if (f.failure.isEmpty() && later) {
        result_.replaced.append({f.source, later->source, f.output});
        frontEnd_.fileReplaced(result_.replaced.last());
    } else if (f.failure.isEmpty() && IsReadOnlyFile(f.output)) {
        // Checked again: the file may have been protected while the run went on.
        f.failure = QStringLiteral("not saved: %1 is read-only").arg(f.output);
    }
    if (f.failure.isEmpty() && !later) {
        commitFile(f);
        if (f.saved && earlier) {
            result_.saved.removeAll(earlier->output);
            result_.replaced.append({earlier->source, f.source, f.output});
        }
    }
    f.assembler.reset(); // a file that is not committed leaves nothing
    for (const SpokenPart& part : std::as_const(f.parts))
        DeleteFileSafe(part.mp3);
    // A book's part stays until the book is joined.
    if (book_.isEmpty() || !f.failure.isEmpty())
        QDir(f.folder).removeRecursively();
    f.marks.clear(); // the file's words are placed: its text is no longer needed
    if (book_.isEmpty() || f.index > 1)
        f.meta.cover.clear(); // in its file now (a book takes its first file's)
    if (f.failure.isEmpty() && !later && book_.isEmpty())
        result_.saved.append(f.output);
    else if (!f.failure.isEmpty())
        result_.failures.append({f.source, f.failure});
    f.progress.finished = true;
    ++finished_;
    if (!later && (book_.isEmpty() || !f.failure.isEmpty()))
        frontEnd_.fileFinished(f.source, f.output, f.failure);
    if (earlier && f.saved)
        frontEnd_.fileReplaced(result_.replaced.last());
    reportProgress();
    maybeFinish();
}

// Joins the file's encoded parts into its MP3 file, with its tags, chapters and sidecar.
void ExportRun::commitFile(FileState& f) {
    if (format_ != AudioFormat::Mp3)
        return commitEncoded(f);
    const FileAssembly assembly{f.output, tagsOf(f), f.chapters, !book_.isEmpty(), subtitles_};
    const std::shared_ptr<FileAssembler> assembler = std::move(f.assembler);
    const qsizetype joined = assembler ? assembler->parts() : 0;
    if (joined != f.parts.size()) { // every part joined as it was encoded
        f.failure = QStringLiteral("Unexpected error");
        return;
    }
    try {
        const PlacedSpeech placed = assembler->commit(f.marks, assembly);
        f.bookChapters = placed.chapters;
        f.lines = placed.lines;
        f.saved = true;
    } catch (const Failure& failure) {
        f.failure = failure.description();
    }
}

Mp3Tags ExportRun::tagsOf(const FileState& f) const {
    return FileTags(IsStandardInput(f.source) ? StandardInputName() : f.source, f.record, f.meta,
                    f.track, trackTotal_, voice_, encoder_, id3Version_);
}

void ExportRun::failFile(FileState& f, const QString& reason) {
    f.failure = reason;
    f.assembler.reset();
    f.progress.renderDone = true;
    if (!f.folder.isEmpty())
        QDir(f.folder).removeRecursively();
    f.folder.clear();
    result_.failures.append({f.source, f.failure});
    f.progress.finished = true;
    ++finished_;
    f.marks.clear();
    frontEnd_.fileFinished(f.source, f.output, f.failure);
}

void ExportRun::finishBook() {
    if (format_ != AudioFormat::Mp3)
        return encodeBook(); // ends when the book's worker has ended
    const BookOrder order{book_, sources_, voice_, encoder_, subtitles_, id3Version_};
    endBook(AssembleBook(order, bookFiles()));
}

} // namespace lumivox
