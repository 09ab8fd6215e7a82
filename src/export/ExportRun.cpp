#include "ExportRun.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/Interaction.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "documents/Document.h"
#include "Encoder.h"
#include "Mp3Stream.h"
#include "speech/PronunciationRules.h"
#include "SynthesisWorker.h"
#include "TextChunker.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace lumivox {

namespace {

QString chunkBase(const QString& folder, int chunk) {
    return folder + QStringLiteral("/output%1").arg(chunk, 3, 10, QChar(u'0'));
}

QStringList pathKeys(const QString& path) {
    QStringList keys{QDir::cleanPath(QFileInfo(path).absoluteFilePath())};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        keys.append(canonical);
    return keys;
}

// A name beside the output, hidden, that no other run picks.
QString temporaryOutputName(const QString& output) {
    return FolderOf(output) + u'.' + FileNameOf(output) +
           QStringLiteral(".%1.part")
               .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

// Writes the document's extracted text to the copy (UTF-8); the reason when it fails.
QString CopyDocumentText(const QString& source, const QString& copy) {
    const documents::Extraction extraction = documents::ExtractDocument(source);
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

int ExportRun::maxEncoders() {
    return std::max(2, QThread::idealThreadCount());
}

ExportRun::ExportRun(ExportFrontEnd& frontEnd, QString encoder, QStringList sources)
    : frontEnd_(frontEnd), encoder_(std::move(encoder)) {
    for (const QString& source : sources) {
        FileState f;
        f.index = int(files_.size()) + 1;
        f.source = source;
        f.size = std::max<qint64>(1, QFileInfo(source).size());
        totalSize_ += f.size;
        files_.append(f);
        sourceKeys_.append(pathKeys(source));
    }
}

ExportRun::~ExportRun() {
    stopEverything();
}

bool ExportRun::makeRunFolder() {
    QByteArray pattern = QFile::encodeName(TempFolder() + QStringLiteral("/lumivox-export-XXXXXX"));
    // mkdtemp makes the folder with mode 0700: other users cannot read or plant files there.
    if (!::mkdtemp(pattern.data()))
        return false;
    runFolder_ = QFile::decodeName(pattern);
    return true;
}

ExportResult ExportRun::run() {
    running_ = true;
    clock_.start();
    if (!makeRunFolder()) {
        const QString reason =
            QStringLiteral("The temporary folder %1 cannot be used").arg(TempFolder());
        for (FileState& f : files_)
            result_.failures.append({f.source, reason});
        running_ = false;
        return result_;
    }
    worker_ = std::make_unique<SynthesisWorker>(
        [this](int file, int chunk, const QString& wav, qint64 samples) {
            QMetaObject::invokeMethod(
                this, [=, this] { onSegmentReady(file, chunk, wav, samples); },
                Qt::QueuedConnection);
        },
        [this](int file, int chunk, const QString& failure) {
            QMetaObject::invokeMethod(
                this, [=, this] { onChunkDone(file, chunk, failure); }, Qt::QueuedConnection);
        },
        2);
    pumpSynthesis();
    if (!done_) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    if (!done_) // the loop was ended from outside: the program is closing
        cancelled_ = true;
    result_.cancelled = cancelled_;
    if (cancelled_) {
        for (FileState& f : files_)
            if (!f.finished)
                result_.failures.append({f.source, QStringLiteral("Cancelled")});
    }
    stopEverything();
    running_ = false;
    return result_;
}

void ExportRun::cancel() {
    if (!running_ || cancelled_ || done_)
        return;
    cancelled_ = true;
    done_ = true;
    if (loop_)
        loop_->quit();
}

void ExportRun::stopEverything() {
    if (worker_)
        worker_->cancel();
    for (QProcess* p : encoders_) {
        p->disconnect(this);
        p->kill();
        p->waitForFinished(-1);
        delete p;
    }
    encoders_.clear();
    worker_.reset(); // waits for the worker's thread
    // Posted events of the worker are dropped with this object or ignored once done.
    if (!runFolder_.isEmpty()) {
        Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
        p.step(184, [&] { QDir(runFolder_).removeRecursively(); });
        runFolder_.clear();
    }
}

void ExportRun::pumpSynthesis() {
    if (done_ || workerBusy_)
        return;
    if (rendering_ != 0) {
        FileState& f = file(rendering_);
        if (f.nextChunk <= f.chunks) {
            submitChunk(f);
            return;
        }
        f.renderDone = true;
        rendering_ = 0;
        checkFile(f);
        if (done_)
            return;
    }
    if (prepareNextFile())
        submitChunk(file(rendering_));
    else
        maybeFinish();
}

bool ExportRun::prepareNextFile() {
    Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
    while (!done_ && nextFile_ < files_.size()) {
        FileState& f = files_[nextFile_++];
        f.folder = runFolder_ + u'/' + QString::number(f.index);
        const QString copy = f.folder + QStringLiteral("/output.txt");
        p.step(116, [&] {
            if (!QDir().mkpath(f.folder))
                throw failures::pathNotFound();
        });
        // Only a regular file is read: a pipe or a device would never end, a folder is none.
        if (const QString problem = InputFileProblem(f.source); !problem.isEmpty()) {
            failFile(f, problem);
            continue;
        }
        // A document (EPUB, PDF, ...) goes on as its extracted text, like a text file's copy.
        if (documents::IsDocumentFile(f.source)) {
            const QString failure = CopyDocumentText(f.source, copy);
            if (!failure.isEmpty()) {
                failFile(f, failure);
                continue;
            }
        } else {
            p.step(118, [&] { CopyFileSafe(f.source, copy); });
        }
        if (!FileExists(copy)) {
            failFile(f, IsExistingFile(f.source) ? QStringLiteral("Permission denied")
                                                 : QStringLiteral("File not found"));
            continue;
        }
        p.step(122, [&] { f.output = frontEnd_.outputPathFor(f.source); });
        if (f.output.isEmpty()) {
            failFile(f, QStringLiteral("Path not found"));
            continue;
        }
        if (isSourceOfRun(f.output)) {
            failFile(f,
                     QStringLiteral("not saved: %1 is a text file of this export").arg(f.output));
            continue;
        }
        if (!IsFolder(FolderOf(f.output))) {
            failFile(f, QStringLiteral("Path not found: %1").arg(FolderOf(f.output)));
            continue;
        }
        int rate = 0;
        p.step(136, [&] {
            rate = frontEnd_.speechParams().rate;
            const speech::RuleSet rules =
                speech::RulesForVoice(frontEnd_.speechParams().voiceIndex);
            f.chunks = CutTextFileFSO(frontEnd_.ui(), copy, rate, &rules);
        });
        f.chunks = std::max(1, f.chunks);
        for (int j = 1; j <= f.chunks; ++j)
            f.totalChars += QFileInfo(chunkBase(f.folder, j) + QStringLiteral(".txt")).size();
        rendering_ = f.index;
        reportProgress();
        return true;
    }
    return false;
}

void ExportRun::submitChunk(FileState& f) {
    Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
    const int j = f.nextChunk++;
    const QString base = chunkBase(f.folder, j);
    RenderTask task{f.index, j, base + QStringLiteral(".txt"), base, {}};
    p.step(140, [&] { DeleteFileSafe(base + QStringLiteral(".wav")); });
    p.step(142, [&] { task.params = frontEnd_.speechParams(); });
    workerBusy_ = true;
    worker_->submit(task);
    reportProgress();
}

void ExportRun::onSegmentReady(int index, int /*chunk*/, const QString& wav, qint64 samples) {
    if (done_)
        return;
    FileState& f = file(index);
    Part part;
    part.wav = wav;
    part.mp3 = StripExtension(wav) + QStringLiteral(".mp3");
    part.samples = samples;
    f.parts.append(part);
    f.renderedSamples += samples;
    ++f.encodesPending;
    encodeQueue_.push_back({index, f.parts.size() - 1});
    pumpEncoders();
}

void ExportRun::onChunkDone(int index, int chunk, const QString& failure) {
    if (done_)
        return;
    workerBusy_ = false;
    FileState& f = file(index);
    f.chunkChars += QFileInfo(chunkBase(f.folder, chunk) + QStringLiteral(".txt")).size();
    if (f.chunkChars > 0 && f.renderedSamples > 0)
        samplesPerChar_ = double(f.renderedSamples) / double(f.chunkChars);
    DeleteFileSafe(chunkBase(f.folder, chunk) + QStringLiteral(".txt"));
    if (!failure.isEmpty()) {
        // A chunk the engine could not speak leaves a gap: the file is not made.
        const QString message = speech::RenderFailureMessage(failure);
        if (!message.isEmpty())
            frontEnd_.ui().inform(message);
        if (f.failure.isEmpty())
            f.failure = failure;
    }
    pumpSynthesis();
}

void ExportRun::pumpEncoders() {
    while (!done_ && encoders_.size() < encoderLimit_ && !encodeQueue_.empty()) {
        const EncodeJob job = encodeQueue_.front();
        encodeQueue_.pop_front();
        worker_->segmentTaken();
        const Part& part = file(job.file).parts[job.part];
        auto* process = new QProcess(this);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        encoders_.append(process);
        connect(process, &QProcess::finished, this, [=, this] { onEncoded(process, job); });
        connect(process, &QProcess::errorOccurred, this, [=, this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                onEncoded(process, job);
        });
        process->start(encoder_, EncoderArguments(part.wav, part.mp3));
    }
}

void ExportRun::onEncoded(QProcess* process, EncodeJob job) {
    if (!encoders_.removeOne(process))
        return; // already handled
    const int result = ProcessResult(*process);
    process->deleteLater();
    if (done_)
        return;
    FileState& f = file(job.file);
    Part& part = f.parts[job.part];
    Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
    p.step(152, [&] { DeleteFileSafe(part.wav); });
    --f.encodesPending;
    if (result == 0 && IsExistingFile(part.mp3)) {
        part.encoded = true;
        f.encodedSamples += part.samples;
    } else if (f.failure.isEmpty()) {
        f.failure = result <= kStartFailureBase + 100 && result >= kStartFailureBase
                        ? QStringLiteral("The encoder %1 could not be started").arg(encoder_)
                        : QStringLiteral("The encoder failed (exit code %1)").arg(result);
    }
    reportProgress();
    checkFile(f);
    pumpEncoders();
}

void ExportRun::checkFile(FileState& f) {
    if (f.finished || !f.renderDone || f.encodesPending > 0)
        return;
    finishFile(f);
}

void ExportRun::finishFile(FileState& f) {
    Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
    if (f.failure.isEmpty() && f.parts.isEmpty())
        f.failure = QStringLiteral("The text has nothing to speak");
    if (f.failure.isEmpty()) {
        const QString temporary = temporaryOutputName(f.output);
        p.step(158, [&] {
            try {
                QList<mp3::Part> parts;
                for (const Part& part : f.parts)
                    parts.append({part.mp3, part.samples});
                mp3::JoinMP3(parts, temporary);
                if (std::rename(QFile::encodeName(temporary).constData(),
                                QFile::encodeName(f.output).constData()) != 0)
                    fs::raiseForErrno(errno, f.output);
            } catch (const Failure& failure) {
                DeleteFileSafe(temporary);
                f.failure = failure.description();
            }
        });
    }
    p.step(176, [&] {
        for (const Part& part : f.parts)
            DeleteFileSafe(part.mp3);
        QDir(f.folder).removeRecursively();
    });
    if (f.failure.isEmpty())
        result_.saved.append(f.output);
    else
        result_.failures.append({f.source, f.failure});
    f.finished = true;
    ++finished_;
    frontEnd_.fileFinished(f.source, f.output, f.failure);
    reportProgress();
    maybeFinish();
}

void ExportRun::failFile(FileState& f, const QString& reason) {
    f.failure = reason;
    f.renderDone = true;
    if (!f.folder.isEmpty())
        QDir(f.folder).removeRecursively();
    f.folder.clear();
    result_.failures.append({f.source, f.failure});
    f.finished = true;
    ++finished_;
    frontEnd_.fileFinished(f.source, f.output, f.failure);
}

bool ExportRun::isSourceOfRun(const QString& output) const {
    for (const QString& key : pathKeys(output))
        if (sourceKeys_.contains(key))
            return true;
    return false;
}

void ExportRun::maybeFinish() {
    if (done_ || finished_ < files_.size())
        return;
    done_ = true;
    if (loop_)
        loop_->quit();
}

void ExportRun::reportProgress() {
    ExportProgress progress;
    progress.files = int(files_.size());
    const FileState* current = rendering_ ? &file(rendering_) : nullptr;
    if (current) {
        progress.file = current->index;
        progress.fileName = FileNameOf(current->source);
        progress.chunk = std::max(1, current->nextChunk - 1);
        progress.chunks = current->chunks;
    } else {
        progress.file = std::min<int>(int(files_.size()), std::max(1, nextFile_));
    }
    // Work is measured in source bytes; a file's share grows with its encoded audio.
    double done = 0;
    for (const FileState& f : files_) {
        if (f.finished) {
            done += double(f.size);
            continue;
        }
        if (f.encodedSamples == 0)
            continue;
        double expected = double(f.renderedSamples);
        if (!f.renderDone && samplesPerChar_ > 0)
            expected = std::max(expected, samplesPerChar_ * double(f.totalChars));
        if (expected > 0)
            done += double(f.size) * std::min(1.0, double(f.encodedSamples) / expected) * 0.98;
    }
    progress.fraction = totalSize_ > 0 ? std::min(1.0, done / double(totalSize_)) : 0;
    progress.elapsedMs = clock_.elapsed();
    if (progress.fraction > 0.01)
        progress.remainingMs =
            qint64(double(progress.elapsedMs) * (1 - progress.fraction) / progress.fraction);
    frontEnd_.progress(progress);
}

} // namespace lumivox
