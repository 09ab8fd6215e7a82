#include "ExportRun.h"

#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/Interaction.h"
#include "base/PathHelpers.h"
#include "BookAssembly.h"
#include "EncoderPool.h"
#include "FileAssembly.h"
#include "FilePreparation.h"
#include "JobShare.h"
#include "RunFolder.h"
#include "speech/PronunciationRules.h"
#include "SpeechWorkers.h"
#include "TextChunker.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

namespace lumivox {

ExportRun::ExportRun(ExportFrontEnd& frontEnd, QString encoder, QStringList sources,
                     QObject* parent)
    : QObject(parent), frontEnd_(frontEnd), encoder_(std::move(encoder)) {
    for (const QString& source : sources) {
        FileState f;
        f.index = f.track = int(files_.size()) + 1;
        f.source = source;
        f.record = SourceRecordOf(source);
        f.progress.size = std::max<qint64>(1, QFileInfo(source).size());
        files_.append(f);
        sources_.add(source);
    }
    trackTotal_ = int(files_.size()); // unless setTrackNumbers() says otherwise
}

ExportRun::~ExportRun() {
    stopEverything();
}

void ExportRun::start() {
    if (running_ || done_)
        return;
    running_ = true;
    estimate_.start();
    try {
        runFolder_ = RunFolder::make(TempFolder());
    } catch (const Failure& failure) {
        // One message naming the folder, and no run.
        result_.setupFailure = TempFolderMessage(TempFolder(), failure.description());
        done_ = true;
        return endSoon();
    }
    voice_ = NameVoice(frontEnd_.speechParams().voiceIndex);
    preparation_ = std::make_unique<FilePreparation>();
    connect(preparation_.get(), &FilePreparation::prepared, this, &ExportRun::onPrepared);
    connect(preparation_.get(), &FilePreparation::chunksCut, this, &ExportRun::onChunksCut);
    const JobShare share = ShareJobs(jobs_, voice_.speed);
    encoders_ = std::make_unique<EncoderPool>(encoder_, share.encoders, encoderStallSeconds());
    connect(encoders_.get(), &EncoderPool::started, this, [this](const EncodeJob& job) {
        if (job.part >= 0) // the worker may speak further
            speech_->segmentTaken(file(job.file).parts[job.part].worker);
    });
    connect(encoders_.get(), &EncoderPool::encoded, this, &ExportRun::onEncoded);
    speech_ = std::make_unique<SpeechWorkers>(share.speech);
    connect(speech_.get(), &SpeechWorkers::segmentReady, this, &ExportRun::onSegmentReady);
    connect(speech_.get(), &SpeechWorkers::chunkDone, this, &ExportRun::onChunkDone);
    pumpSynthesis();
}

void ExportRun::cancel() {
    if (!running_ || cancelled_ || done_)
        return;
    cancelled_ = true;
    done_ = true;
    endSoon();
}

// The end is reported from the event loop, never from inside a call of the front end.
void ExportRun::endSoon() {
    if (ending_)
        return;
    ending_ = true;
    QMetaObject::invokeMethod(this, &ExportRun::finish, Qt::QueuedConnection);
}

void ExportRun::finish() {
    stopEverything();
    result_.cancelled = cancelled_;
    if (cancelled_) {
        // The file being read or cut ends as one that failed, with its reason.
        if (preparing_ != 0)
            failFile(file(preparing_), QStringLiteral("Cancelled"));
        preparing_ = 0;
        for (const FileState& f : std::as_const(files_))
            if (!f.progress.finished)
                result_.failures.append({f.source, QStringLiteral("Cancelled")});
    }
    running_ = false;
    emit finished(result_);
}

void ExportRun::stopEverything() {
    for (FileState& f : files_)
        f.assembler.reset(); // a file not committed leaves nothing
    if (encoders_)
        encoders_->stop();
    preparation_.reset(); // stops the file being prepared and waits for its thread
    speech_.reset();      // kills the speech children and waits for the workers' threads
    runFolder_.reset();   // removes the run's folder
}

void ExportRun::informOnce(const QString& message) {
    if (message.isEmpty() || informed_.contains(message))
        return;
    informed_.append(message);
    frontEnd_.ui().inform(message);
}

// Gives every idle speech worker the next chunk, moving on to the next file when the current
// one has all its chunks given out.
void ExportRun::pumpSynthesis() {
    while (!done_ && preparing_ == 0) {
        const int worker = speech_->idle();
        if (worker < 0)
            return;
        if (rendering_ != 0) {
            FileState& f = file(rendering_);
            if (!f.failure.isEmpty()) {
                f.nextChunk = f.chunks + 1; // a file that failed is not spoken further
                f.stream.reset();
            }
            if (f.nextChunk <= f.chunks) {
                submitChunk(f, worker);
                cutAhead(f);
                continue;
            }
            if (f.stream) {
                cutAhead(f); // its next chunk is on its way
                return;
            }
            rendering_ = 0;
            f.allSubmitted = true;
            if (f.chunksInFlight == 0) {
                f.progress.renderDone = true;
                checkFile(f);
            }
            continue;
        }
        if (!prepareNextFile()) {
            maybeFinish();
            return;
        }
    }
}

bool ExportRun::prepareNextFile() {
    if (done_ || nextFile_ >= files_.size())
        return false;
    startPreparing(files_[nextFile_++]);
    return true;
}

// Finds the file's MP3 path and what keeps it from being made, and hands the file to the
// preparation; a file that cannot be made fails once, with the reason, before any speech.
void ExportRun::startPreparing(FileState& f) {
    f.folder = runFolder_->path() + u'/' + QString::number(f.index);
    QDir().mkpath(f.folder); // a book's part goes there (the preparation names a failure)
    f.output = book_.isEmpty() ? frontEnd_.outputPathFor(f.source)
                               : f.folder + QStringLiteral("/book-part.mp3");
    const speech::SpeechParams params = frontEnd_.speechParams();
    preparing_ = f.index;
    const QString problem =
        OutputProblem(f.output, sources_, book_.isEmpty() ? subtitles_ : SubtitleFormat::None);
    preparation_->prepare({f.index, f.source, f.folder, problem, params.rate, chunkLines_,
                           speech::RulesForVoice(params.voiceIndex),
                           [workers = speech_.get()] { workers->releaseIdle(); }});
}

void ExportRun::onPrepared(const PreparedFile& prepared) {
    preparing_ = 0;
    if (done_)
        return;
    FileState& f = file(prepared.file);
    if (!prepared.textRead)
        f.output.clear(); // a text that cannot be read has no MP3 path
    if (!prepared.failure.isEmpty()) {
        failFile(f, prepared.failure);
    } else {
        noteDocument(f, prepared.extraction);
        f.stream = prepared.stream;
        noteCut(f, prepared.chunks, prepared.totalChars, prepared.bytesRead, !f.stream);
        rendering_ = f.index;
        reportProgress();
    }
    pumpSynthesis();
}

// A few chunks are cut ahead of the speech workers, no more: the temporary folder holds
// only those of a text of any size.
void ExportRun::cutAhead(FileState& f) {
    constexpr int kChunksAhead = 2;
    const int ahead = f.chunks - (f.nextChunk - 1);
    if (f.stream && !preparation_->busy() && ahead < kChunksAhead)
        preparation_->cut(f.index, f.stream, kChunksAhead - ahead);
}

void ExportRun::onChunksCut(const CutChunks& cut) {
    if (done_)
        return;
    FileState& f = file(cut.file);
    if (f.progress.finished)
        return pumpSynthesis();
    if (!cut.failure.isEmpty() && f.failure.isEmpty())
        f.failure = cut.failure; // what was cut before is not enough for the file
    noteCut(f, cut.chunks, cut.totalChars, cut.bytesRead, cut.ended);
    reportProgress();
    pumpSynthesis();
}

// The chunks cut so far; until the text has ended, its size is estimated from the share of
// the source read.
void ExportRun::noteCut(FileState& f, int chunks, qint64 chars, qint64 bytesRead, bool ended) {
    f.chunks = chunks;
    f.bytesRead = bytesRead;
    if (ended)
        f.stream.reset();
    const double share =
        ended ? 1.0 : double(f.progress.size) / double(std::max<qint64>(1, bytesRead));
    f.progress.totalChars = qint64(double(chars) * std::max(1.0, share));
}

void ExportRun::noteDocument(FileState& f, const documents::Extraction& extraction) {
    const documents::Document d = extraction.ok() ? extraction.document : documents::Document{};
    f.meta = d.metadata;
    f.chapters.clear();
    // Chapters that go no deeper than this level are marked; deeper ones are sections within.
    constexpr int kChapterLevels = 2;
    for (const documents::Chapter& c : d.chapters)
        if (c.level <= kChapterLevels)
            f.chapters.append({c.title, c.offset});
    f.marks = SpokenMarks(d.text, f.meta.language.isEmpty() ? voice_.language : f.meta.language);
}

void ExportRun::submitChunk(FileState& f, int worker) {
    const int j = f.nextChunk++;
    const QString base = ChunkBase(f.folder, j);
    RenderTask task{f.index, j,  base + QStringLiteral(".txt"),
                    base,    {}, base + QStringLiteral(".marks")};
    DeleteFileSafe(base + QStringLiteral(".wav"));
    task.params = frontEnd_.speechParams();
    // With nothing left to hand out, the run's last segments are short, so that the encoders
    // end together rather than one of them alone with a long one.
    const bool lastWork = !f.stream && f.nextChunk > f.chunks && nextFile_ >= files_.size();
    task.segmentSeconds = SynthesisWorker::kSegmentSeconds;
    task.tailSegmentSeconds = lastWork ? SynthesisWorker::kLastSegmentSeconds : 0;
    ++f.chunksInFlight;
    speech_->submit(worker, task);
    reportProgress();
}

void ExportRun::onSegmentReady(int worker, int index, int chunk, const QString& wav, qint64 samples,
                               qint64 spokenStart) {
    if (done_)
        return;
    FileState& f = file(index);
    SpokenPart part;
    part.chunk = chunk;
    part.worker = worker;
    part.wav = wav;
    part.mp3 = StripExtension(wav) + QStringLiteral(".mp3");
    part.samples = samples;
    part.spokenStart = spokenStart;
    // A chunk's segments come in order, each chunk's from one worker.
    while (f.partAt.contains(PartKey(chunk, part.segment)))
        ++part.segment;
    f.partAt.insert(PartKey(chunk, part.segment), f.parts.size());
    f.parts.append(part);
    f.progress.renderedSamples += samples;
    if (format_ != AudioFormat::Mp3) { // the whole file is encoded once it is spoken
        speech_->segmentTaken(worker);
        return reportProgress();
    }
    ++f.encodesPending;
    encoders_->submit({index, f.parts.size() - 1, part.wav, part.mp3, {}});
    reportProgress(); // the spoken audio is work done too
}

void ExportRun::onChunkDone(int /*worker*/, int index, int chunk, const QString& failure,
                            qint64 spokenSamples) {
    if (done_)
        return;
    FileState& f = file(index);
    const QString base = ChunkBase(f.folder, chunk);
    f.marks.addChunk(chunk, base, spokenSamples);
    --f.chunksInFlight;
    f.chunkChars += QFileInfo(base + QStringLiteral(".txt")).size();
    estimate_.noteSpeechRate(f.chunkChars, f.progress.renderedSamples);
    DeleteFileSafe(base + QStringLiteral(".txt"));
    f.chunksSpoken.insert(chunk);
    if (!failure.isEmpty()) {
        // A chunk the engine could not speak leaves a gap: the file is not made.
        informOnce(speech::RenderFailureMessage(failure));
        if (f.failure.isEmpty())
            f.failure = failure;
    }
    joinReadyParts(f);
    if (f.allSubmitted && f.chunksInFlight == 0 && !f.progress.renderDone) {
        f.progress.renderDone = true;
        checkFile(f);
    }
    pumpSynthesis();
}

void ExportRun::onEncoded(const EncodeJob& job, const EncodeResult& result) {
    if (done_ || job.part < 0)
        return done_ ? void() : onWholeEncoded(job, result);
    FileState& f = file(job.file);
    SpokenPart& part = f.parts[job.part];
    DeleteFileSafe(part.wav);
    --f.encodesPending;
    if (result.failure.isEmpty()) {
        part.encoded = true;
        f.progress.encodedSamples += part.samples;
    } else if (f.failure.isEmpty()) {
        f.failure = result.failure;
    }
    joinReadyParts(f);
    reportProgress();
    checkFile(f);
}

// The parts whose turn it is join the file's MP3 as soon as they are encoded, so that once the
// last one is there only the head is left to write.
void ExportRun::joinReadyParts(FileState& f) {
    if (format_ != AudioFormat::Mp3 || f.progress.finished)
        return;
    if (!f.failure.isEmpty()) {
        f.assembler.reset(); // nothing of a failed file is kept
        return;
    }
    try {
        for (;;) {
            const auto at = f.partAt.constFind(PartKey(f.joinChunk, f.joinSegment));
            if (at == f.partAt.cend()) {
                if (!f.chunksSpoken.contains(f.joinChunk))
                    return; // its next segment is still to come
                ++f.joinChunk;
                f.joinSegment = 0;
                continue;
            }
            SpokenPart& part = f.parts[*at];
            if (!part.encoded)
                return;
            if (!f.assembler) {
                const Mp3Tags tags = tagsOf(f);
                f.assembler = std::make_shared<FileAssembler>(
                    f.output, FileAssembler::HeadRoomFor(tags, f.chapters.size()),
                    book_.isEmpty() ? CommitFile::Durability::Synced
                                    : CommitFile::Durability::Scratch);
            }
            f.assembler->append(part);
            DeleteFileSafe(part.mp3);
            ++f.joinSegment;
        }
    } catch (const Failure& failure) {
        f.failure = failure.description();
        f.assembler.reset();
    }
}

void ExportRun::checkFile(FileState& f) {
    if (f.progress.finished || !f.progress.renderDone || f.encodesPending > 0)
        return;
    if (format_ != AudioFormat::Mp3 && !f.wholePlanned && f.failure.isEmpty() && !f.parts.isEmpty())
        return encodeWhole(f);
    finishFile(f);
}

void ExportRun::maybeFinish() {
    if (done_ || bookEncoding_ || finished_ < files_.size())
        return;
    if (!book_.isEmpty())
        return finishBook(); // endBook() ends the run
    done_ = true;
    endSoon();
}

void ExportRun::reportProgress() {
    ExportProgress progress;
    progress.files = int(files_.size());
    if (rendering_ != 0) {
        const FileState& current = file(rendering_);
        progress.file = current.index;
        progress.fileName = FileNameOf(current.source);
        progress.chunk = std::max(1, current.nextChunk - 1);
        progress.chunks =
            current.stream ? std::max(current.chunks, int(current.progress.size * current.chunks /
                                                          std::max<qint64>(1, current.bytesRead)))
                           : current.chunks;
    } else {
        progress.file = std::min<int>(int(files_.size()), std::max(1, nextFile_));
    }
    QList<FileProgress> shares;
    for (const FileState& f : std::as_const(files_))
        shares.append(f.progress);
    estimate_.estimate(shares, progress);
    frontEnd_.progress(progress);
    emit progressed(progress);
}

} // namespace lumivox
