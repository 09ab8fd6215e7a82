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
#include "MarkFile.h"
#include "Mp3Stream.h"
#include "speech/PronunciationRules.h"
#include "SynthesisWorker.h"
#include "TextAlignment.h"
#include "TextChunker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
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
    noteVoice();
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
        [this](int file, int chunk, const QString& wav, qint64 samples, qint64 spokenStart) {
            QMetaObject::invokeMethod(
                this, [=, this] { onSegmentReady(file, chunk, wav, samples, spokenStart); },
                Qt::QueuedConnection);
        },
        [this](int file, int chunk, const QString& failure, qint64 spokenSamples) {
            QMetaObject::invokeMethod(
                this, [=, this] { onChunkDone(file, chunk, failure, spokenSamples); },
                Qt::QueuedConnection);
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
        documents::Extraction extraction;
        if (documents::IsDocumentFile(f.source)) {
            extraction = documents::ExtractDocument(f.source);
            const QString failure = CopyDocumentText(extraction, copy);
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
        // The spoken text with its chapters and metadata: chapter marks, tags and sentences
        // are found in it. A plain text is read from its copy, as the chunker reads it.
        if (!extraction.ok() || extraction.document.text.isEmpty())
            extraction = documents::ExtractDocument(copy);
        noteDocument(f, extraction);
        if (!book_.isEmpty())
            f.output = f.folder + QStringLiteral("/book-part.mp3");
        else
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
    RenderTask task{f.index, j,  base + QStringLiteral(".txt"),
                    base,    {}, base + QStringLiteral(".marks")};
    p.step(140, [&] { DeleteFileSafe(base + QStringLiteral(".wav")); });
    p.step(142, [&] { task.params = frontEnd_.speechParams(); });
    workerBusy_ = true;
    worker_->submit(task);
    reportProgress();
}

void ExportRun::onSegmentReady(int index, int /*chunk*/, const QString& wav, qint64 samples,
                               qint64 spokenStart) {
    if (done_)
        return;
    FileState& f = file(index);
    Part part;
    part.wav = wav;
    part.mp3 = StripExtension(wav) + QStringLiteral(".mp3");
    part.samples = samples;
    // The chunk's samples follow those of the chunks before it.
    part.spokenStart = f.spokenSamples + spokenStart;
    f.parts.append(part);
    f.renderedSamples += samples;
    ++f.encodesPending;
    encodeQueue_.push_back({index, f.parts.size() - 1});
    pumpEncoders();
}

void ExportRun::onChunkDone(int index, int chunk, const QString& failure, qint64 spokenSamples) {
    if (done_)
        return;
    workerBusy_ = false;
    FileState& f = file(index);
    noteMarks(f, chunk);
    f.spokenSamples += spokenSamples;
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
            bool sidecarWritten = false;
            const QString sidecar = SubtitlePathFor(f.output, subtitles_);
            try {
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
                                QFile::encodeName(f.output).constData()) != 0)
                    fs::raiseForErrno(errno, f.output);
            } catch (const Failure& failure) {
                DeleteFileSafe(temporary);
                if (sidecarWritten)
                    DeleteFileSafe(sidecar);
                f.failure = failure.description();
            }
        });
    }
    p.step(176, [&] {
        for (const Part& part : f.parts)
            DeleteFileSafe(part.mp3);
        // A book's part stays until the book is joined.
        if (book_.isEmpty() || !f.failure.isEmpty())
            QDir(f.folder).removeRecursively();
    });
    f.text.clear(); // the file's words are placed: its text is no longer needed
    f.align.reset();
    if (!f.failure.isEmpty())
        result_.failures.append({f.source, f.failure});
    else if (book_.isEmpty())
        result_.saved.append(f.output);
    f.finished = true;
    ++finished_;
    if (book_.isEmpty() || !f.failure.isEmpty())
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
    f.text.clear();
    f.align.reset();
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
    f.align = std::make_unique<ChunkAlignment>(f.text);
    f.timeline = SpeechTimeline();
    f.spokenSamples = 0;
}

void ExportRun::noteMarks(FileState& f, int chunk) {
    const QString base = chunkBase(f.folder, chunk);
    const QList<speech::TextMark> marks = ReadMarkFile(base + QStringLiteral(".marks"));
    DeleteFileSafe(base + QStringLiteral(".marks"));
    if (!f.align || marks.isEmpty())
        return;
    QString chunkText;
    try {
        auto reader = fs::TextReader::open(base + QStringLiteral(".txt"));
        chunkText = reader->read(std::numeric_limits<qsizetype>::max() / 4);
        reader->close();
    } catch (const Failure&) {
        return; // the worker has reported what went wrong with the chunk
    }
    QList<qsizetype> offsets;
    offsets.reserve(marks.size());
    for (const speech::TextMark& m : marks)
        offsets.append(m.position);
    std::sort(offsets.begin(), offsets.end());
    const QList<qsizetype> placed = f.align->place(chunkText, offsets);
    for (const speech::TextMark& m : marks) {
        const qsizetype i =
            std::lower_bound(offsets.cbegin(), offsets.cend(), m.position) - offsets.cbegin();
        f.timeline.add(m.kind, placed.value(i), f.spokenSamples + m.sample);
    }
}

QList<ChapterMark> ExportRun::placeAudio(FileState& f, const mp3::JoinLayout& layout) {
    SampleLayout runs;
    for (qsizetype i = 0; i < f.parts.size() && i < layout.partStarts.size(); ++i)
        runs.addRun(f.parts[i].spokenStart, f.parts[i].samples, layout.partStarts[i]);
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
