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
    const QString copy = job.folder + QStringLiteral("/output.txt");
    try {
        if (!QDir().mkpath(job.folder))
            throw failures::pathNotFound();
        // Only a regular file is read: a pipe or a device would never end, a folder is none.
        if (const QString problem = InputFileProblem(job.source); !problem.isEmpty()) {
            out.failure = problem;
            return out;
        }
        // A document (EPUB, PDF, ...) goes on as its extracted text, like a text file's copy.
        documents::Extraction extraction;
        const bool isDocument = documents::IsDocumentFile(job.source);
        if (isDocument) {
            // Cancel, Ctrl+C and TERM end the extraction's child at once.
            extraction = documents::ExtractDocument(job.source, [&] { return !keepGoing(); });
            if (!keepGoing())
                throw Failure(FailureKind::Cancelled, QStringLiteral("Cancelled"));
            if (const QString failure = CopyDocumentText(extraction, copy); !failure.isEmpty()) {
                out.failure = failure;
                return out;
            }
        } else {
            CopyTextFile(job.source, copy);
        }
        // The spoken text with its chapters and metadata: chapter marks, tags and sentences
        // are found in it. A plain text is read from its copy, as the chunker reads it, when
        // it is small enough to hold whole; a larger one is exported with bounded memory and
        // gets evenly spaced chapters and no sentence lines.
        const qint64 copySize = QFileInfo(copy).size();
        const bool structured = !isDocument && copySize <= kWholeTextForStructure;
        if (structured) {
            extraction = documents::ExtractDocument(copy, [&] { return !keepGoing(); });
            if (!keepGoing())
                throw Failure(FailureKind::Cancelled, QStringLiteral("Cancelled"));
        }
        // Nothing to hear is no audiobook: never a silent MP3 nor a moment's chapter.
        if (!isDocument && (copySize == 0 || (structured && extraction.ok() &&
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
        out.chunks = std::max(1, CutTextFile(copy, job.rate, keepGoing, &job.rules));
    } catch (const Failure& failure) {
        out.failure = failure.description();
        return out;
    }
    for (int j = 1; j <= out.chunks; ++j)
        out.totalChars += QFileInfo(ChunkBase(job.folder, j) + QStringLiteral(".txt")).size();
    return out;
}

FilePreparation::FilePreparation(QObject* parent) : QObject(parent) {}

FilePreparation::~FilePreparation() {
    cancel();
    join();
}

void FilePreparation::prepare(PrepareJob job) {
    join(); // a cancelled file's thread may still be ending
    cancelled_ = false;
    const int generation = ++generation_;
    thread_ = std::thread([this, generation, job = std::move(job)] {
        const PreparedFile prepared = PrepareFile(job, [this] { return !cancelled_.load(); });
        // Delivered on this object's thread; dropped when the object is gone first (its
        // destructor waits for this thread, so the post itself is never late).
        QMetaObject::invokeMethod(
            this,
            [this, generation, prepared] {
                if (generation != generation_)
                    return; // a later file's thread runs now
                join();
                if (!cancelled_)
                    emit this->prepared(prepared);
            },
            Qt::QueuedConnection);
    });
}

void FilePreparation::cancel() {
    cancelled_ = true;
}

void FilePreparation::join() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace lumivox
