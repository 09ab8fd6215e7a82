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
#include <deque>
#include <memory>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QEventLoop;
class QProcess;

namespace lumivox {

class Interaction;
class SynthesisWorker;
struct BookPart;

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
    bool cancelled = false;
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
};

// One export run over a list of text files. Each file is copied into the run's private
// temporary folder, cut into chunks, spoken chunk by chunk on a worker thread into WAV
// segments, and the segments are encoded by up to setEncoderLimit() (default maxEncoders()) encoder
// processes at once while the next ones are spoken; the encoded parts are joined into one MP3 file,
// written under a temporary name beside its final place and renamed when complete. run() waits in a
// nested event loop, so the caller's window stays live.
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
    // A sidecar of synchronised text beside every MP3 made; before run().
    void setSubtitles(SubtitleFormat format) { subtitles_ = format; }
    // All files, in list order, into one MP3 at path instead of one each: a chapter per file
    // (titled by the file's title, with the file's own chapters), one header for the whole
    // stream. The book is made only when every file could be spoken. Before run().
    void setBook(const QString& path) { book_ = path; }

private:
    struct Part {
        QString wav;
        QString mp3;
        qint64 samples = 0;
        qint64 spokenStart = 0; // where its first sample lies in the file's spoken samples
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
        qint64 chunkChars = 0; // characters of the chunks spoken so far
        qint64 totalChars = 0;
        qint64 renderedSamples = 0;
        qint64 encodedSamples = 0;
        QList<Part> parts;
        int encodesPending = 0;
        bool renderDone = false;
        bool finished = false;
        QString failure;
        // What is spoken and where: for tags, chapter marks and synchronised text.
        QString text;
        QList<TextChapter> chapters;
        documents::Metadata meta;
        std::shared_ptr<ChunkAlignment> align;
        SpeechTimeline timeline; // marks in the file's spoken samples
        qint64 spokenSamples = 0;
        QList<ChapterMark> bookChapters;
        QList<TimedLine> lines;
        qint64 totalMs = 0;
    };
    struct EncodeJob {
        int file;
        qsizetype part;
    };

    bool makeRunFolder();
    void pumpSynthesis();
    bool prepareNextFile();
    void submitChunk(FileState& f);
    void onSegmentReady(int file, int chunk, const QString& wav, qint64 samples,
                        qint64 spokenStart);
    void onChunkDone(int file, int chunk, const QString& failure, qint64 spokenSamples);
    void noteDocument(FileState& f, const documents::Extraction& extraction);
    void noteMarks(FileState& f, int chunk);
    void noteVoice();
    // Places the file's marks in its joined audio; its chapter marks.
    QList<ChapterMark> placeAudio(FileState& f, const mp3::JoinLayout& layout);
    Mp3Tags tagsFor(const FileState& f) const;
    QString encoderSettings() const;
    void finishBook();
    void pumpEncoders();
    void onEncoded(QProcess* process, EncodeJob job);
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
    QString runFolder_;
    std::unique_ptr<SynthesisWorker> worker_;
    std::deque<EncodeJob> encodeQueue_;
    QList<QProcess*> encoders_;
    int encoderLimit_ = maxEncoders();
    int nextFile_ = 0;  // 0-based index of the next file to prepare
    int rendering_ = 0; // 1-based index of the file being spoken, 0 when none
    bool workerBusy_ = false;
    int finished_ = 0;
    bool running_ = false;
    bool done_ = false;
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
