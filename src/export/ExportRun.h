#pragma once

#include "ChapterPlan.h"
#include "documents/Document.h"
#include "Mp3Stream.h"
#include "Mp3Tags.h"
#include "OutputPath.h"
#include "speech/Synthesizer.h"
#include "SpeechTimeline.h"
#include "Subtitles.h"
#include "TextAlignment.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class QEventLoop;
class QProcess;
class QTimer;

namespace lumivox {

class Interaction;
class RunFolder;
class SynthesisWorker;

// Where a run stands, for a progress display.
struct ExportProgress {
    int file = 0; // 1-based: the file being spoken
    int files = 0;
    QString fileName;
    int chunk = 0; // 1-based: its chunk being spoken
    int chunks = 0;
    double fraction = 0; // of the whole run, 0..1
    qint64 elapsedMs = 0;
    qint64 remainingMs = -1; // -1 while no estimate can be made
};

struct ExportResult {
    QStringList saved; // the MP3 files made
    QList<ExportFailure> failures;
    QList<ExportReplacement> replaced; // MP3 files a later file of the list replaced
    bool cancelled = false;
    // Set when the run could not start at all (a temporary folder that cannot be used); then
    // nothing else is set.
    QString setupFailure;
};

// What a run asks of the window or the command line that started it.
class ExportFrontEnd {
public:
    virtual ~ExportFrontEnd() = default;
    virtual Interaction& ui() = 0; // error reports and the speech engine's messages
    // The MP3 path for a source, with the save options as they are now.
    virtual QString outputPathFor(const QString& source) = 0;
    // Voice, volume and rate as they are now; asked when each chunk is spoken.
    virtual speech::SpeechParams speechParams() = 0;
    virtual void progress(const ExportProgress&) {}
    virtual void fileFinished(const QString& /*source*/, const QString& /*output*/,
                              const QString& /*failure*/) {}
    // The MP3 of an earlier file was replaced by that of a later one with the same name.
    virtual void fileReplaced(const ExportReplacement&) {}
};

// One export run over a list of text files. Each file is copied into the run's private
// temporary folder, cut into chunks, spoken chunk by chunk by a speech child process (read on
// a worker thread) into WAV segments, and the segments are encoded by up to setEncoderLimit()
// (default maxEncoders()) encoder processes at once while the next ones are spoken; the encoded
// parts are joined into one MP3 file, written under a temporary name beside its final place and
// renamed when complete. run() waits in a nested event loop, so the caller's window stays live.
class ExportRun : public QObject {
    Q_OBJECT
public:
    ExportRun(ExportFrontEnd& frontEnd, QString encoder, QStringList sources);
    ~ExportRun() override;

    ExportResult run();
    // Stops after the step in progress; what the run had not finished is removed.
    void cancel();
    bool isRunning() const { return running_; }

    // The encoder processes a run starts by default: the machine's cores, at least two.
    static int maxEncoders();
    // At most this many encoder processes at once (at least one); before run().
    void setEncoderLimit(int limit) { encoderLimit_ = std::max(1, limit); }
    // Speech processes at once: LUMIVOX_SPEECH_PROCESSES when set, else one per two cores and
    // at least two.
    static int speechProcesses();
    // A sidecar of synchronised text beside every MP3 made; before run().
    void setSubtitles(SubtitleFormat format) { subtitles_ = format; }
    // All files, in list order, into one MP3 at path instead of one each: a chapter per file
    // (titled by the file's title, with the file's own chapters), one header for the whole
    // stream. The book is made only when every file could be spoken. Before run().
    void setBook(const QString& path) { book_ = path; }
    // Seconds an encoder may go without its MP3 file growing before it is stopped:
    // LUMIVOX_ENCODER_STALL_SECONDS when set, else 60.
    static int encoderStallSeconds();

private:
    struct Part {
        int chunk = 0;  // parts are joined in the order of their chunks
        int worker = 0; // the synthesis worker that made it
        QString wav;
        QString mp3;
        qint64 samples = 0;
        qint64 spokenStart = 0; // where its first sample lies in its chunk's spoken samples
        bool encoded = false;
    };
    struct FileState {
        int index = 0; // 1-based
        QString source;
        QString output;
        QString folder; // inside the run's temporary folder
        qint64 size = 1;
        int chunks = 0;
        int nextChunk = 1;
        int chunksInFlight = 0;
        bool allSubmitted = false;
        qint64 chunkChars = 0; // characters of the chunks spoken so far
        qint64 totalChars = 0;
        qint64 renderedSamples = 0;
        qint64 encodedSamples = 0;
        QList<Part> parts;
        int encodesPending = 0;
        bool renderDone = false;
        bool finished = false;
        bool saved = false; // its MP3 file was written (and may since have been replaced)
        QString failure;
        // What is spoken and where: for tags, chapter marks and synchronised text.
        QString text;
        QList<TextChapter> chapters;
        documents::Metadata meta;
        std::shared_ptr<ChunkAlignment> align;
        SpeechTimeline timeline; // marks in the file's spoken samples
        // Chunks end in any order; their marks are placed in chunk order.
        struct SpokenChunk {
            qint64 samples = 0;
            QList<speech::TextMark> marks;
            QString text;
        };
        QMap<int, SpokenChunk> waitingChunks;
        int nextPlacedChunk = 1;
        qint64 spokenSamples = 0;           // of the chunks placed so far
        QMap<int, qint64> chunkSpokenStart; // where each placed chunk starts
        QList<ChapterMark> bookChapters;
        QList<TimedLine> lines;
        qint64 totalMs = 0;
    };
    struct EncodeJob {
        int file;
        qsizetype part;
    };
    struct Watch { // an encoder's progress, to stop one that hangs
        QString mp3;
        qint64 size = -1;
        qint64 grewAt = 0; // clock_ time of the last growth
        bool stalled = false;
    };

    void pumpSynthesis();
    bool prepareNextFile();
    void submitChunk(FileState& f, int worker);
    int idleWorker() const;
    void onSegmentReady(int worker, int file, int chunk, const QString& wav, qint64 samples,
                        qint64 spokenStart);
    void onChunkDone(int worker, int file, int chunk, const QString& failure, qint64 spokenSamples);
    void noteDocument(FileState& f, const documents::Extraction& extraction);
    void noteMarks(FileState& f, int chunk, qint64 spokenSamples);
    void noteVoice();
    // Places the file's marks in its joined audio; its chapter marks.
    QList<ChapterMark> placeAudio(FileState& f, const mp3::JoinLayout& layout);
    Mp3Tags tagsFor(const FileState& f) const;
    QString encoderSettings() const;
    void finishBook();
    void pumpEncoders();
    void onEncoded(QProcess* process, EncodeJob job);
    void watchEncoders();
    void killEncoder(QProcess* process);
    void prepareFile(FileState& f);
    QString outputProblem(const FileState& f) const;
    void informOnce(const QString& message);
    void checkFile(FileState& f);
    void finishFile(FileState& f);
    void failFile(FileState& f, const QString& reason);
    bool isSourceOfRun(const QString& output) const;
    void reportProgress();
    void maybeFinish();
    void stopEverything();
    FileState& file(int index) { return files_[index - 1]; }

    ExportFrontEnd& frontEnd_;
    QString encoder_;
    QList<FileState> files_;
    QStringList sourceKeys_;
    std::unique_ptr<RunFolder> runFolder_;
    QHash<QProcess*, Watch> watches_;
    QTimer* watchdog_ = nullptr;
    QStringList informed_;
    std::vector<std::unique_ptr<SynthesisWorker>> workers_;
    std::vector<bool> workerBusy_;
    bool preparing_ = false; // a file is being cut: no other step starts meanwhile
    std::deque<EncodeJob> encodeQueue_;
    QList<QProcess*> encoders_;
    int encoderLimit_ = maxEncoders();
    int nextFile_ = 0;  // 0-based index of the next file to prepare
    int rendering_ = 0; // 1-based index of the file being spoken, 0 when none
    int finished_ = 0;
    bool running_ = false;
    std::atomic<bool> done_ = false; // also asked by the extraction on its worker thread
    bool cancelled_ = false;
    double samplesPerChar_ = 0;
    qint64 totalSize_ = 0;
    SubtitleFormat subtitles_ = SubtitleFormat::None;
    QString book_;
    QString voiceName_;
    QString voiceLanguage_;
    QEventLoop* loop_ = nullptr;
    QElapsedTimer clock_;
    ExportResult result_;
};

} // namespace lumivox
