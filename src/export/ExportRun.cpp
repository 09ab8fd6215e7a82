#include "ExportRun.h"

#include "Audiobook.h"
#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/Interaction.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "ChapterPlan.h"
#include "documents/Document.h"
#include "Encoder.h"
#include "input/BackgroundWork.h"
#include "MarkFile.h"
#include "Mp3Stream.h"
#include "RunFolder.h"
#include "SourceText.h"
#include "speech/PronunciationRules.h"
#include "SynthesisWorker.h"
#include "TextAlignment.h"
#include "TextChunker.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

// The largest plain text whose chapters and sentences are found for marks and sidecars: the
// text is held whole for that.
constexpr qint64 kWholeTextForStructure = 64 * 1024 * 1024;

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

// A short hidden name beside the output that no other run picks: a name near the length
// limit must not fail for the temporary name's sake.
QString temporaryOutputName(const QString& output) {
    return FolderOf(output) + QStringLiteral("/.lvx%1.part")
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

QString sameFile(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A file that is there and that its owner may not write: the user protected it.
bool isReadOnlyFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & S_IWUSR) == 0;
}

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

// Chapters that go no deeper than this level are marked; deeper ones are sections within them.
constexpr int kChapterLevels = 2;
// An interval no file reaches: no chapters at even times.
constexpr qint64 kNoEvenChapters = qint64(1) << 40;

} // namespace

int ExportRun::maxEncoders() {
    return std::max(2, QThread::idealThreadCount());
}

int ExportRun::encoderStallSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("LUMIVOX_ENCODER_STALL_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 60;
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

ExportResult ExportRun::run() {
    running_ = true;
    clock_.start();
    try {
        runFolder_ = RunFolder::make(TempFolder());
    } catch (const Failure& failure) {
        // One message naming the folder, and no run.
        result_.setupFailure = TempFolderMessage(TempFolder(), failure.description());
        running_ = false;
        return result_;
    }
    noteVoice();
    for (int w = 0; w < speechProcesses(); ++w) {
        workers_.push_back(std::make_unique<SynthesisWorker>(
            [this, w](int file, int chunk, const QString& wav, qint64 samples, qint64 spokenStart) {
                QMetaObject::invokeMethod(
                    this, [=, this] { onSegmentReady(w, file, chunk, wav, samples, spokenStart); },
                    Qt::QueuedConnection);
            },
            [this, w](int file, int chunk, const QString& failure, qint64 spokenSamples) {
                QMetaObject::invokeMethod(
                    this, [=, this] { onChunkDone(w, file, chunk, failure, spokenSamples); },
                    Qt::QueuedConnection);
            },
            2));
        workerBusy_.push_back(false);
    }
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(std::min(1000, encoderStallSeconds() * 250));
    connect(watchdog_, &QTimer::timeout, this, &ExportRun::watchEncoders);
    watchdog_->start();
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
    if (watchdog_)
        watchdog_->stop();
    for (auto& worker : workers_)
        worker->cancel(); // kills its speech child at once
    for (QProcess* p : encoders_) {
        p->disconnect(this);
        killEncoder(p);
        p->waitForFinished(2000); // killed: it ends at once
        delete p;
    }
    encoders_.clear();
    watches_.clear();
    workers_.clear(); // waits for the workers' threads, whose children are gone
    // Posted events of the worker are dropped with this object or ignored once done.
    runFolder_.reset(); // removes the run's folder
}

void ExportRun::killEncoder(QProcess* process) {
    // The encoder leads its own process group: a wrapper script's children go with it.
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process->kill();
}

void ExportRun::informOnce(const QString& message) {
    if (message.isEmpty() || informed_.contains(message))
        return;
    informed_.append(message);
    frontEnd_.ui().inform(message);
}

int ExportRun::speechProcesses() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("LUMIVOX_SPEECH_PROCESSES", &ok);
    if (ok && n > 0)
        return std::min(n, 64);
    return std::max(2, QThread::idealThreadCount() / 2);
}

int ExportRun::idleWorker() const {
    for (size_t w = 0; w < workerBusy_.size(); ++w)
        if (!workerBusy_[w])
            return int(w);
    return -1;
}

// Gives every idle speech worker the next chunk, moving on to the next file when the current
// one has all its chunks given out.
void ExportRun::pumpSynthesis() {
    while (!done_ && !preparing_) {
        const int worker = idleWorker();
        if (worker < 0)
            return;
        if (rendering_ != 0) {
            FileState& f = file(rendering_);
            if (!f.failure.isEmpty())
                f.nextChunk = f.chunks + 1; // a file that failed is not spoken further
            if (f.nextChunk <= f.chunks) {
                submitChunk(f, worker);
                continue;
            }
            rendering_ = 0;
            f.allSubmitted = true;
            if (f.chunksInFlight == 0) {
                f.renderDone = true;
                checkFile(f);
            }
            continue;
        }
        preparing_ = true;
        const bool more = prepareNextFile();
        preparing_ = false;
        if (!more) {
            maybeFinish();
            return;
        }
    }
}

bool ExportRun::prepareNextFile() {
    while (!done_ && nextFile_ < files_.size()) {
        FileState& f = files_[nextFile_++];
        prepareFile(f);
        if (f.finished)
            continue;
        rendering_ = f.index;
        reportProgress();
        return true;
    }
    return false;
}

// Copies the file into the run's folder, finds its MP3 path and cuts it into chunks; a file
// that cannot be made fails here once, with the reason, before any speech.
void ExportRun::prepareFile(FileState& f) {
    f.folder = runFolder_->path() + u'/' + QString::number(f.index);
    const QString copy = f.folder + QStringLiteral("/output.txt");
    try {
        if (!QDir().mkpath(f.folder))
            throw failures::pathNotFound();
        // Only a regular file is read: a pipe or a device would never end, a folder is none.
        if (const QString problem = InputFileProblem(f.source); !problem.isEmpty())
            return failFile(f, problem);
        // A document (EPUB, PDF, ...) goes on as its extracted text, like a text file's copy.
        // Extracting a long document takes a while: it runs off the window's thread.
        documents::Extraction extraction;
        const bool isDocument = documents::IsDocumentFile(f.source);
        if (isDocument) {
            RunWhileWaiting([&](const PostToCaller&, const CancelFlag&) {
                extraction = documents::ExtractDocument(f.source);
            });
            if (done_)
                throw Failure(18, QStringLiteral("Cancelled"));
            if (const QString failure = CopyDocumentText(extraction, copy); !failure.isEmpty())
                return failFile(f, failure);
        } else {
            CopyTextFile(f.source, copy);
        }
        // The spoken text with its chapters and metadata: chapter marks, tags and sentences
        // are found in it. A plain text is read from its copy, as the chunker reads it, when
        // it is small enough to hold whole; a larger one is exported with bounded memory and
        // gets evenly spaced chapters and no sentence lines.
        if (!isDocument && QFileInfo(copy).size() <= kWholeTextForStructure) {
            RunWhileWaiting([&](const PostToCaller&, const CancelFlag&) {
                extraction = documents::ExtractDocument(copy);
            });
            if (done_)
                throw Failure(18, QStringLiteral("Cancelled"));
        }
        noteDocument(f, extraction);
        f.output = book_.isEmpty() ? frontEnd_.outputPathFor(f.source)
                                   : f.folder + QStringLiteral("/book-part.mp3");
        const QString problem = outputProblem(f);
        if (!problem.isEmpty())
            return failFile(f, problem);
        // A large file takes a while to cut: the window and the stop signals stay served.
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        const auto keepGoing = [&] {
            if (sinceEvents.elapsed() > 100) {
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            return !done_;
        };
        const speech::SpeechParams params = frontEnd_.speechParams();
        const speech::RuleSet rules = speech::RulesForVoice(params.voiceIndex);
        f.chunks = std::max(1, CutTextFile(copy, params.rate, keepGoing, &rules));
    } catch (const Failure& failure) {
        return failFile(f, failure.description());
    }
    for (int j = 1; j <= f.chunks; ++j)
        f.totalChars += QFileInfo(chunkBase(f.folder, j) + QStringLiteral(".txt")).size();
}

// Why the file's MP3 cannot be written where it goes; empty when it can.
QString ExportRun::outputProblem(const FileState& f) const {
    if (f.output.isEmpty())
        return QStringLiteral("Path not found");
    if (isSourceOfRun(f.output))
        return QStringLiteral("not saved: %1 is a text file of this export").arg(f.output);
    if (!IsFolder(FolderOf(f.output)))
        return QStringLiteral("Path not found: %1").arg(FolderOf(f.output));
    if (QFile::encodeName(FileNameOf(f.output)).size() > NAME_MAX)
        return QStringLiteral("The file name %1 is too long (at most %2 bytes)")
            .arg(FileNameOf(f.output))
            .arg(NAME_MAX);
    if (QFile::encodeName(f.output).size() >= PATH_MAX)
        return QStringLiteral("The path %1 is too long (at most %2 bytes)")
            .arg(f.output)
            .arg(PATH_MAX - 1);
    if (isReadOnlyFile(f.output))
        return QStringLiteral("not saved: %1 is read-only").arg(f.output);
    return QString();
}

void ExportRun::submitChunk(FileState& f, int worker) {
    Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
    const int j = f.nextChunk++;
    const QString base = chunkBase(f.folder, j);
    RenderTask task{f.index, j,  base + QStringLiteral(".txt"),
                    base,    {}, base + QStringLiteral(".marks")};
    p.step(140, [&] { DeleteFileSafe(base + QStringLiteral(".wav")); });
    p.step(142, [&] { task.params = frontEnd_.speechParams(); });
    workerBusy_[size_t(worker)] = true;
    ++f.chunksInFlight;
    workers_[size_t(worker)]->submit(task);
    reportProgress();
}

void ExportRun::onSegmentReady(int worker, int index, int chunk, const QString& wav, qint64 samples,
                               qint64 spokenStart) {
    if (done_)
        return;
    FileState& f = file(index);
    Part part;
    part.chunk = chunk;
    part.worker = worker;
    part.wav = wav;
    part.mp3 = StripExtension(wav) + QStringLiteral(".mp3");
    part.samples = samples;
    part.spokenStart = spokenStart;
    f.parts.append(part);
    f.renderedSamples += samples;
    ++f.encodesPending;
    encodeQueue_.push_back({index, f.parts.size() - 1});
    pumpEncoders();
    reportProgress(); // the spoken audio is work done too
}

void ExportRun::onChunkDone(int worker, int index, int chunk, const QString& failure,
                            qint64 spokenSamples) {
    if (done_)
        return;
    workerBusy_[size_t(worker)] = false;
    FileState& f = file(index);
    noteMarks(f, chunk, spokenSamples);
    --f.chunksInFlight;
    f.chunkChars += QFileInfo(chunkBase(f.folder, chunk) + QStringLiteral(".txt")).size();
    if (f.chunkChars > 0 && f.renderedSamples > 0)
        samplesPerChar_ = double(f.renderedSamples) / double(f.chunkChars);
    DeleteFileSafe(chunkBase(f.folder, chunk) + QStringLiteral(".txt"));
    if (!failure.isEmpty()) {
        // A chunk the engine could not speak leaves a gap: the file is not made.
        informOnce(speech::RenderFailureMessage(failure));
        if (f.failure.isEmpty())
            f.failure = failure;
    }
    if (f.allSubmitted && f.chunksInFlight == 0 && !f.renderDone) {
        f.renderDone = true;
        checkFile(f);
    }
    pumpSynthesis();
}

void ExportRun::pumpEncoders() {
    while (!done_ && encoders_.size() < encoderLimit_ && !encodeQueue_.empty()) {
        const EncodeJob job = encodeQueue_.front();
        encodeQueue_.pop_front();
        const Part& part = file(job.file).parts[job.part];
        workers_[size_t(part.worker)]->segmentTaken();
        auto* process = new QProcess(this);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // Its own process group, and it dies with this program however this one ends.
        process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        encoders_.append(process);
        watches_.insert(process, {part.mp3, -1, clock_.elapsed(), false});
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
    const bool stalled = watches_.value(process).stalled;
    watches_.remove(process);
    const int result = ProcessResult(*process);
    process->deleteLater();
    if (done_)
        return;
    FileState& f = file(job.file);
    Part& part = f.parts[job.part];
    Procedure p(frontEnd_.ui(), locations::PushButton8_Click);
    p.step(152, [&] { DeleteFileSafe(part.wav); });
    --f.encodesPending;
    if (!stalled && result == 0 && IsExistingFile(part.mp3)) {
        part.encoded = true;
        f.encodedSamples += part.samples;
    } else if (f.failure.isEmpty()) {
        if (stalled)
            f.failure = QStringLiteral("The encoder stopped responding");
        else if (result <= kStartFailureBase + 100 && result >= kStartFailureBase)
            f.failure = QStringLiteral("The encoder %1 could not be started").arg(encoder_);
        else if (result == 0)
            f.failure = QStringLiteral("The encoder made no MP3 file");
        else
            f.failure = QStringLiteral("The encoder failed (exit code %1)").arg(result);
    }
    reportProgress();
    checkFile(f);
    pumpEncoders();
}

// An encoder whose MP3 file has not grown for encoderStallSeconds() is stopped; its file fails.
void ExportRun::watchEncoders() {
    const qint64 now = clock_.elapsed();
    const qint64 limit = qint64(encoderStallSeconds()) * 1000;
    for (QProcess* process : encoders_) {
        Watch& w = watches_[process];
        const qint64 size = QFileInfo(w.mp3).size();
        if (size != w.size) {
            w.size = size;
            w.grewAt = now;
        } else if (!w.stalled && now - w.grewAt > limit) {
            w.stalled = true;
            killEncoder(process); // its end is handled by onEncoded
        }
    }
}

void ExportRun::checkFile(FileState& f) {
    if (f.finished || !f.renderDone || f.encodesPending > 0)
        return;
    finishFile(f);
}

void ExportRun::finishFile(FileState& f) {
    if (f.failure.isEmpty() && f.parts.isEmpty())
        f.failure = QStringLiteral("The text has nothing to speak");
    // Files of the list with the same MP3 name: the later one stands, whichever ends first.
    const FileState* later = nullptr;
    const FileState* earlier = nullptr;
    for (const FileState& g : files_) {
        if (&g == &f || !g.saved || sameFile(g.output) != sameFile(f.output))
            continue;
        if (g.index > f.index)
            later = &g;
        else
            earlier = &g;
    }
    if (f.failure.isEmpty() && later) {
        result_.replaced.append({f.source, later->source, f.output});
        frontEnd_.fileReplaced(result_.replaced.last());
    } else if (f.failure.isEmpty()) {
        // Checked again: the file may have been protected while the run went on.
        if (isReadOnlyFile(f.output))
            f.failure = QStringLiteral("not saved: %1 is read-only").arg(f.output);
    }
    if (f.failure.isEmpty() && !later) {
        const QString temporary = temporaryOutputName(f.output);
        const QString sidecar = SubtitlePathFor(f.output, subtitles_);
        bool sidecarWritten = false;
        try {
            // Chunks spoken at once end in any order; their segments keep their order.
            std::stable_sort(f.parts.begin(), f.parts.end(),
                             [](const Part& a, const Part& b) { return a.chunk < b.chunk; });
            QList<mp3::Part> parts;
            for (const Part& part : f.parts)
                parts.append({part.mp3, part.samples});
            QList<ChapterMark> chapters;
            mp3::JoinMP3(parts, temporary, [&](const mp3::JoinLayout& layout) {
                chapters = placeAudio(f, layout);
                return book_.isEmpty() ? RenderId3v2(tagsFor(f), chapters) : QByteArray();
            });
            if (book_.isEmpty() && subtitles_ != SubtitleFormat::None) {
                WriteSubtitles(sidecar, subtitles_, f.lines, tagsFor(f).title, f.totalMs);
                sidecarWritten = true;
            }
            if (std::rename(QFile::encodeName(temporary).constData(),
                            QFile::encodeName(f.output).constData()) != 0) {
                const int err = errno;
                if (err == ENOSPC)
                    throw Failure(61, QStringLiteral("Disk full"));
                fs::raiseForErrno(err, f.output);
            }
            f.saved = true;
            if (earlier) {
                result_.saved.removeAll(earlier->output);
                result_.replaced.append({earlier->source, f.source, f.output});
            }
        } catch (const Failure& failure) {
            DeleteFileSafe(temporary);
            if (sidecarWritten)
                DeleteFileSafe(sidecar);
            f.failure = failure.description();
        }
    }
    for (const Part& part : f.parts)
        DeleteFileSafe(part.mp3);
    // A book's part stays until the book is joined.
    if (book_.isEmpty() || !f.failure.isEmpty())
        QDir(f.folder).removeRecursively();
    f.text.clear(); // the file's words are placed: its text is no longer needed
    f.align.reset();
    f.waitingChunks.clear();
    if (f.failure.isEmpty() && !later && book_.isEmpty())
        result_.saved.append(f.output);
    else if (!f.failure.isEmpty())
        result_.failures.append({f.source, f.failure});
    f.finished = true;
    ++finished_;
    if (!later && (book_.isEmpty() || !f.failure.isEmpty()))
        frontEnd_.fileFinished(f.source, f.output, f.failure);
    if (earlier && f.saved)
        frontEnd_.fileReplaced(result_.replaced.last());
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
    f.text.clear();
    f.align.reset();
    f.waitingChunks.clear();
    frontEnd_.fileFinished(f.source, f.output, f.failure);
}

bool ExportRun::isSourceOfRun(const QString& output) const {
    for (const QString& key : pathKeys(output))
        if (sourceKeys_.contains(key))
            return true;
    return false;
}

void ExportRun::noteDocument(FileState& f, const documents::Extraction& extraction) {
    const documents::Document& d = extraction.document;
    f.text = extraction.ok() ? d.text : QString();
    f.meta = extraction.ok() ? d.metadata : documents::Metadata{};
    f.chapters.clear();
    for (const documents::Chapter& c : d.chapters)
        if (extraction.ok() && c.level <= kChapterLevels)
            f.chapters.append({c.title, c.offset});
    f.align = f.text.isEmpty() ? nullptr : std::make_unique<ChunkAlignment>(f.text);
    f.timeline = SpeechTimeline();
    f.spokenSamples = 0;
}

void ExportRun::noteMarks(FileState& f, int chunk, qint64 spokenSamples) {
    const QString base = chunkBase(f.folder, chunk);
    FileState::SpokenChunk spoken;
    spoken.samples = spokenSamples;
    spoken.marks = ReadMarkFile(base + QStringLiteral(".marks"));
    DeleteFileSafe(base + QStringLiteral(".marks"));
    if (!spoken.marks.isEmpty()) {
        try {
            auto reader = fs::TextReader::open(base + QStringLiteral(".txt"));
            spoken.text = reader->read(std::numeric_limits<qsizetype>::max() / 4);
            reader->close();
        } catch (const Failure&) {
            spoken.marks.clear(); // the worker has reported what went wrong with the chunk
        }
    }
    f.waitingChunks.insert(chunk, spoken);
    // Chunks are spoken at once and end in any order: their text and samples follow each
    // other in chunk order.
    while (f.waitingChunks.contains(f.nextPlacedChunk)) {
        const FileState::SpokenChunk next = f.waitingChunks.take(f.nextPlacedChunk);
        f.chunkSpokenStart.insert(f.nextPlacedChunk, f.spokenSamples);
        if (f.align) {
            QList<qsizetype> offsets;
            offsets.reserve(next.marks.size());
            for (const speech::TextMark& m : next.marks)
                offsets.append(m.position);
            std::sort(offsets.begin(), offsets.end());
            const QList<qsizetype> placed = f.align->place(next.text, offsets);
            for (const speech::TextMark& m : next.marks) {
                const qsizetype i = std::lower_bound(offsets.cbegin(), offsets.cend(), m.position) -
                                    offsets.cbegin();
                f.timeline.add(m.kind, placed.value(i), f.spokenSamples + m.sample);
            }
        }
        f.spokenSamples += next.samples;
        ++f.nextPlacedChunk;
    }
}

QList<ChapterMark> ExportRun::placeAudio(FileState& f, const mp3::JoinLayout& layout) {
    SampleLayout runs;
    for (qsizetype i = 0; i < f.parts.size() && i < layout.partStarts.size(); ++i)
        runs.addRun(f.chunkSpokenStart.value(f.parts[i].chunk) + f.parts[i].spokenStart,
                    f.parts[i].samples, layout.partStarts[i]);
    SpeechTimeline placed = Relaid(f.timeline, runs);
    const QString title = tagsFor(f).title;
    ChapterSpan span{0, layout.totalSamples, layout.sampleRate, title, false};
    f.totalMs = SamplesToMs(layout.totalSamples, layout.sampleRate);
    // Sentences as the text has them, each spoken from the engine's first mark in it: the
    // chunker lowercases the text, so the engine itself misses sentence ends before a word
    // that was capitalised. Their starts are also the pauses chapters may be put at.
    QList<SentenceStart> starts;
    QList<qint64> samples;
    for (const qsizetype offset : SentenceOffsets(f.text)) {
        const qint64 sample = placed.sampleAt(offset);
        if (sample < 0)
            break;
        if (!samples.isEmpty() && sample <= samples.back())
            continue; // nothing of it was spoken on its own
        starts.append({offset, SamplesToMs(sample, layout.sampleRate)});
        samples.append(sample);
    }
    for (qsizetype i = 0; i < starts.size(); ++i)
        placed.add(speech::TextMark::Sentence, starts[i].textOffset, samples[i]);
    f.lines = SentenceLines(f.text, starts);
    if (!book_.isEmpty()) {
        // In a book, a file without chapters of its own is one chapter.
        span.leadWithTitle = true;
        return f.bookChapters = PlanChapters(f.chapters, placed, span, kNoEvenChapters);
    }
    return PlanChapters(f.chapters, placed, span);
}

Mp3Tags ExportRun::tagsFor(const FileState& f) const {
    Mp3Tags tags;
    tags.title = f.meta.title.simplified();
    if (tags.title.isEmpty())
        tags.title = StripExtension(FileNameOf(f.source));
    tags.artist = f.meta.author.simplified();
    tags.album = QFileInfo(f.source).absoluteDir().dirName();
    tags.track = f.index;
    tags.trackCount = int(files_.size());
    tags.language = f.meta.language.isEmpty() ? voiceLanguage_ : f.meta.language;
    tags.comment = voiceName_;
    tags.encoderSettings = encoderSettings();
    return tags;
}

QString ExportRun::encoderSettings() const {
    return QStringLiteral("%1 %2").arg(FileNameOf(encoder_), EncoderArguments({}, {}).value(0));
}

void ExportRun::noteVoice() {
    // The voice of the run's start names the speech in the tags.
    const int index = frontEnd_.speechParams().voiceIndex;
    try {
        const QList<speech::VoiceInfo> voices = speech::VoiceCatalogue();
        const qsizetype at = index < 0 ? 0 : index;
        if (at < voices.size()) {
            voiceName_ = voices[at].description;
            voiceLanguage_ = voices[at].language;
        }
    } catch (const Failure&) {
        // No engine: the files fail with their own reason.
    }
}

void ExportRun::finishBook() {
    QString failure;
    QList<BookPart> parts;
    QStringList authors, languages;
    for (const FileState& f : files_) {
        if (!f.failure.isEmpty()) {
            failure =
                QStringLiteral("%1 could not be spoken: %2").arg(FileNameOf(f.source), f.failure);
            break;
        }
        parts.append({f.output, f.bookChapters, f.lines});
        authors.append(f.meta.author.simplified());
        languages.append(f.meta.language);
    }
    if (failure.isEmpty() && isSourceOfRun(book_))
        failure = QStringLiteral("%1 is a text file of this export").arg(book_);
    if (failure.isEmpty() && !IsFolder(FolderOf(book_)))
        failure = QStringLiteral("Path not found: %1").arg(FolderOf(book_));
    if (failure.isEmpty()) {
        Mp3Tags tags;
        tags.title = StripExtension(FileNameOf(book_));
        tags.album = tags.title;
        authors.removeDuplicates();
        languages.removeDuplicates();
        // Tags that hold for every file hold for the book.
        if (authors.size() == 1)
            tags.artist = authors.front();
        tags.language = languages.size() == 1 && !languages.front().isEmpty() ? languages.front()
                                                                              : voiceLanguage_;
        tags.comment = voiceName_;
        tags.encoderSettings = encoderSettings();
        try {
            JoinBook(parts, book_, tags, subtitles_);
        } catch (const Failure& f) {
            failure = f.description();
        }
    }
    for (const FileState& f : files_)
        if (!f.folder.isEmpty())
            QDir(f.folder).removeRecursively();
    if (failure.isEmpty())
        result_.saved.append(book_);
    else
        result_.failures.append({book_, failure});
    frontEnd_.fileFinished(book_, book_, failure);
}

void ExportRun::maybeFinish() {
    if (done_ || finished_ < files_.size())
        return;
    if (!book_.isEmpty())
        finishBook();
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
    // Work is measured in source bytes. Half of a file's share grows with the audio spoken,
    // half with the audio encoded, both against the audio its characters are expected to give
    // (from the chunks spoken so far; before the first one, from an ordinary speaking speed).
    constexpr double kGuessSamplesPerChar = 1500; // about 15 characters a second at 22050 Hz
    const double perChar = samplesPerChar_ > 0 ? samplesPerChar_ : kGuessSamplesPerChar;
    double done = 0;
    for (const FileState& f : files_) {
        if (f.finished) {
            done += double(f.size);
            continue;
        }
        double expected = double(f.renderedSamples);
        if (!f.renderDone)
            expected = std::max(expected, perChar * double(f.totalChars));
        if (expected > 0)
            done += double(f.size) * 0.98 *
                    (0.5 * std::min(1.0, double(f.renderedSamples) / expected) +
                     0.5 * std::min(1.0, double(f.encodedSamples) / expected));
    }
    progress.fraction = totalSize_ > 0 ? std::min(1.0, done / double(totalSize_)) : 0;
    progress.elapsedMs = clock_.elapsed();
    if (progress.fraction > 0.01)
        progress.remainingMs =
            qint64(double(progress.elapsedMs) * (1 - progress.fraction) / progress.fraction);
    frontEnd_.progress(progress);
}

} // namespace lumivox
