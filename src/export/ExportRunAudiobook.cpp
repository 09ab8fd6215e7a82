// The steps of an export run that make M4B and Opus files: once a file is spoken, its
// segments are placed and handed to the program's own audiobook worker as one job, and the
// file the worker wrote is committed; a book is one job over all its files.
#include "ExportRun.h"

#include "base/Failure.h"
#include "base/InputFile.h"
#include "RunFolder.h"

#include <QDir>

namespace lumivox {

namespace {

// The worker's own reason for a failure, when it left one beside its job.
QString workerReason(const QString& job, const QString& fallback) {
    try {
        InputFile in = InputFile::open(job + QStringLiteral(".failure"));
        const QString reason =
            QString::fromUtf8(in.readAll(4096, QStringLiteral("is too long"))).simplified();
        return reason.isEmpty() ? fallback : reason;
    } catch (const Failure&) {
        return fallback;
    }
}

} // namespace

void ExportRun::encodeWhole(FileState& f) {
    f.wholePlanned = true;
    const FileAssembly assembly{f.output, tagsOf(f), f.chapters, !book_.isEmpty(), subtitles_};
    try {
        PlacedSpeech placed;
        f.encoded = PlanEncodedFile(f.parts, f.marks, assembly, format_, f.folder, placed);
        f.bookChapters = placed.chapters;
        f.lines = placed.lines;
    } catch (const Failure& failure) {
        f.failure = failure.description();
    }
    if (!f.failure.isEmpty() || !book_.isEmpty())
        return finishFile(f); // a book's file is encoded with the whole book
    ++f.encodesPending;
    encoders_->submit(AudiobookEncodeJob(f.index, f.encoded.job, f.encoded.encoded));
}

void ExportRun::onWholeEncoded(const EncodeJob& job, const EncodeResult& result) {
    if (job.file == 0) { // the book
        if (result.failure.isEmpty()) {
            try {
                CommitEncoded(bookEncoded_);
            } catch (const Failure& failure) {
                return endBook(failure.description());
            }
        }
        return endBook(result.failure.isEmpty() ? QString()
                                                : workerReason(bookEncoded_.job, result.failure));
    }
    FileState& f = file(job.file);
    --f.encodesPending;
    if (result.failure.isEmpty())
        f.progress.encodedSamples = f.progress.renderedSamples;
    else if (f.failure.isEmpty())
        f.failure = workerReason(f.encoded.job, result.failure);
    reportProgress();
    checkFile(f);
}

// Commits the worker's file of a file that is not a book's part; a book's part is placed.
void ExportRun::commitEncoded(FileState& f) {
    if (!book_.isEmpty()) {
        f.saved = true;
        return;
    }
    try {
        CommitEncoded(f.encoded);
        f.saved = true;
    } catch (const Failure& failure) {
        f.failure = failure.description();
    }
}

QList<BookFile> ExportRun::bookFiles() const {
    QList<BookFile> files;
    for (const FileState& f : std::as_const(files_)) {
        files.append({f.source, f.failure, {f.output, f.bookChapters, f.lines}, f.meta, {}, {}, 0});
        files.back().wavs = f.encoded.wavs;
        files.back().samples = f.encoded.samples;
    }
    if (!files.isEmpty()) // the book's picture is that of its first file
        files.front().cover = FileCover(files_.front().source, files_.front().meta);
    return files;
}

void ExportRun::encodeBook() {
    const BookOrder order{book_, sources_, voice_, encoder_, subtitles_, id3Version_};
    const QList<BookFile> files = bookFiles();
    QString failure = BookProblem(order, files);
    if (failure.isEmpty()) {
        try {
            bookEncoded_ = PlanEncodedBook(order, files, format_, runFolder_->path());
        } catch (const Failure& f) {
            failure = f.description();
        }
    }
    if (!failure.isEmpty())
        return endBook(failure);
    bookEncoding_ = true;
    encoders_->submit(AudiobookEncodeJob(0, bookEncoded_.job, bookEncoded_.encoded));
}

void ExportRun::endBook(const QString& failure) {
    bookEncoding_ = false;
    for (const FileState& f : std::as_const(files_))
        if (!f.folder.isEmpty())
            QDir(f.folder).removeRecursively();
    if (failure.isEmpty())
        result_.saved.append(book_);
    else
        result_.failures.append({book_, failure});
    frontEnd_.fileFinished(book_, book_, failure);
    done_ = true;
    endSoon();
}

} // namespace lumivox
