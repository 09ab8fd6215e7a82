#include "FilePreparation.h"

#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/InputFile.h"
#include "SourceText.h"
#include "TextChunker.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

namespace lumivox {

namespace {

// The largest plain text whose chapters and sentences are found for marks and sidecars: the
// text is held whole for that.
constexpr qint64 kWholeTextForStructure = 64 * 1024 * 1024;
const QString kNoTextToRead = QStringLiteral("the file has no text to read");

// Writes the document's extracted text to the copy (UTF-8); the reason when it fails.
QString CopyDocumentText(const documents::Extraction& extraction, const QString& copy) {
    if (!extraction.ok())
        return extraction.failure;
    try {
        WriteFileText(extraction.document.text, copy);
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QString();
}

} // namespace

QString ChunkBase(const QString& folder, int chunk) {
    return folder + QStringLiteral("/output%1").arg(chunk, 3, 10, QChar(u'0'));
}

PreparedFile PrepareFile(const PrepareJob& job, const std::function<bool()>& keepGoing) {
    PreparedFile out;
    out.file = job.file;
    try {
        if (!QDir().mkpath(job.folder))
            throw failures::pathNotFound();
        const bool standardInput = IsStandardInput(job.source);
        // Only a regular file is read: a pipe or a device would never end, a folder is none.
        if (const QString problem = standardInput ? QString() : InputFileProblem(job.source);
            !problem.isEmpty()) {
            out.failure = problem;
            return out;
        }
        // A document (EPUB, PDF, ...) is spoken from its extracted text, kept in its folder.
        QString spoken = job.source;
        documents::Extraction extraction;
        const bool isDocument = !standardInput && documents::IsDocumentFile(job.source);
        if (isDocument) {
            if (job.beforeExtraction)
                job.beforeExtraction();
            // Cancel, Ctrl+C and TERM end the extraction's child at once.
            extraction = documents::ExtractDocument(job.source, [&] { return !keepGoing(); });
            if (!keepGoing())
                throw Failure(FailureKind::Cancelled, QStringLiteral("Cancelled"));
            spoken = job.folder + QStringLiteral("/output.txt");
            if (const QString failure = CopyDocumentText(extraction, spoken); !failure.isEmpty()) {
                out.failure = failure;
                return out;
            }
        }
        // The spoken text with its chapters and metadata: chapter marks, tags and sentences
        // are found in it. A plain text small enough to hold whole is read for that; a larger
        // one, or standard input (read once), is exported with bounded memory and gets evenly
        // spaced chapters and no sentence lines.
        const qint64 sourceSize = standardInput ? -1 : QFileInfo(job.source).size();
        const bool structured =
            !isDocument && !standardInput && sourceSize <= kWholeTextForStructure;
        if (structured) {
            extraction = documents::ExtractDocument(job.source, [&] { return !keepGoing(); });
            if (!keepGoing())
                throw Failure(FailureKind::Cancelled, QStringLiteral("Cancelled"));
        }
        // Nothing to hear is no audiobook: never a silent MP3 nor a moment's chapter.
        if (!isDocument && (sourceSize == 0 || (structured && extraction.ok() &&
                                                extraction.document.text.trimmed().isEmpty()))) {
            out.failure = kNoTextToRead;
            return out;
        }
        out.extraction = std::move(extraction);
        out.textRead = true;
        if (!job.outputProblem.isEmpty()) {
            out.failure = job.outputProblem;
            return out;
        }
        auto input = standardInput ? SourceText::openStandardInput(keepGoing)
                                   : SourceText::open(spoken, keepGoing);
        out.stream = std::make_shared<ChunkStream>(
            std::move(input), job.folder + QStringLiteral("/output.txt"),
            job.chunkLines > 0 ? ChunkLimits{job.chunkLines + 1, 1 << 20}
                               : ChunkLimitsForRate(job.rate),
            &job.rules);
        out.stream->cutNext(keepGoing);
        out.chunks = out.stream->chunks();
        out.totalChars = out.stream->characters();
        out.bytesRead = out.stream->bytesRead();
        if (out.stream->ended())
            out.stream.reset();
    } catch (const Failure& failure) {
        out.failure = failure.description();
        out.stream.reset();
    }
    return out;
}

FilePreparation::FilePreparation(QObject* parent) : QObject(parent) {}

FilePreparation::~FilePreparation() {
    cancel();
    join();
}

// Runs work on the thread and hands its result to done on this object's thread.
template <typename Work, typename Done> void FilePreparation::run(Work work, Done done) {
    join(); // a cancelled job's thread may still be ending
    cancelled_ = false;
    const int generation = ++generation_;
    thread_ = std::thread([this, generation, work = std::move(work), done = std::move(done)] {
        auto result = work([this] { return !cancelled_.load(); });
        // Delivered on this object's thread; dropped when the object is gone first (its
        // destructor waits for this thread, so the post itself is never late).
        QMetaObject::invokeMethod(
            this,
            [this, generation, done, result = std::move(result)] {
                if (generation != generation_)
                    return; // a later job's thread runs now
                join();
                if (!cancelled_)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

void FilePreparation::prepare(PrepareJob job) {
    run([job = std::move(job)](const auto& keepGoing) { return PrepareFile(job, keepGoing); },
        [this](const PreparedFile& file) { emit prepared(file); });
}

void FilePreparation::cut(int file, std::shared_ptr<ChunkStream> stream, int count) {
    run(
        [file, stream = std::move(stream), count](const auto& keepGoing) {
            CutChunks out;
            out.file = file;
            try {
                for (int i = 0; i < count && stream->cutNext(keepGoing); ++i) {
                }
            } catch (const Failure& failure) {
                out.failure = failure.description();
            }
            out.chunks = stream->chunks();
            out.totalChars = stream->characters();
            out.bytesRead = stream->bytesRead();
            out.ended = stream->ended() || !out.failure.isEmpty();
            return out;
        },
        [this](const CutChunks& chunks) { emit chunksCut(chunks); });
}

void FilePreparation::cancel() {
    cancelled_ = true;
}

void FilePreparation::join() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace lumivox
