#pragma once

#include "AudioFormat.h"
#include "BookAssembly.h"
#include "ChapterPlan.h"
#include "documents/Document.h"
#include "EncodedAudiobook.h"
#include "EncoderPool.h"
#include "ExportProgress.h"
#include "ExportTags.h"
#include "FileAssembly.h"
#include "OutputChecks.h"
#include "OutputPath.h"
#include "ProgressEstimate.h"
#include "speech/Synthesizer.h"
#include "SpeechWorkers.h"
#include "SpokenMarks.h"
#include "SpokenPart.h"
#include "Subtitles.h"

#include <algorithm>
#include <memory>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lumivox {

class ChunkStream;
class FilePreparation;
class Interaction;
class RunFolder;
struct CutChunks;
struct PreparedFile;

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

// One export run over a list of text files, in the order of the work: each file is prepared
// (its chapters read and its text cut into chunks in the run's private temporary folder as it
// is read, a few chunks ahead of the speech, off this thread),
// spoken chunk by chunk by speech child processes (read on worker threads) into WAV segments,
// the segments are encoded by the encoder pool while the next ones are spoken, and the parts
// are joined and committed into one MP3 file (or, for a book, into one book at the end).
// start() returns at once; the run reports through the front end and progressed(), and ends
// with finished() once, also when it is cancelled or cannot start.
class ExportRun : public QObject {
    Q_OBJECT
public:
    ExportRun(ExportFrontEnd& frontEnd, QString encoder, QStringList sources,
              QObject* parent = nullptr);
    ~ExportRun() override; // stops what runs, without finished()

    void start();
    // Stops after the step in progress; what the run had not finished is removed. finished()
    // follows from the event loop.
    void cancel();
    bool isRunning() const { return running_; }
    const ExportResult& result() const { return result_; }

    // The CPU-heavy children a run starts by default: the CPUs this process may use (see
    // UsableCpuCount()).
    static int maxEncoders() { return EncoderPool::defaultLimit(); }
    // At most `jobs` CPU-heavy children at once (at least one speech process and one encoder):
    // shared between speech and encoding by the voice's engine (see ShareJobs(); eSpeak NG's
    // light speech processes come on top); a document's extraction takes the place of a speech
    // process. Before start().
    void setJobs(int jobs) { jobs_ = std::max(1, jobs); }
    // Chunks of at most this many lines, whatever the rate: for tests of texts cut into many
    // chunks. Before start().
    void setChunkLines(int lines) { chunkLines_ = lines; }
    // Each source's place in the whole input this run is a part of (1-based, in the order of
    // the sources given) and that input's size, for the track numbers: a part of a list tags
    // its files as one run of the whole list does. Without it, the run's own order. Before
    // start().
    void setTrackNumbers(const QList<int>& tracks, int total) {
        for (qsizetype i = 0; i < files_.size() && i < tracks.size(); ++i)
            files_[i].track = tracks[i];
        trackTotal_ = total;
    }
    // The ID3v2 version of the tags (2.3 unless set). Before start().
    void setId3Version(Id3Version version) { id3Version_ = version; }
    // A sidecar of synchronised text beside every MP3 made; before start().
    void setSubtitles(SubtitleFormat format) { subtitles_ = format; }
    // All files, in list order, into one MP3 at path instead of one each: a chapter per file
    // (titled by the file's title, with the file's own chapters), one header for the whole
    // stream. The book is made only when every file could be spoken. Before start().
    void setBook(const QString& path) { book_ = path; }
    // The kind of file made (MP3 unless set): an M4B or Opus file is encoded as a whole by the
    // program's own audiobook worker once all its speech is there. Before start().
    void setFormat(AudioFormat format) { format_ = format; }
    // Seconds an encoder may go without its MP3 file growing before it is stopped:
    // LUMIVOX_ENCODER_STALL_SECONDS when set, else 60.
    static int encoderStallSeconds() { return EncoderPool::stallSecondsFromEnvironment(); }

signals:
    void progressed(const lumivox::ExportProgress& progress);
    void finished(const lumivox::ExportResult& result);

private:
    struct FileState {
        int index = 0;       // 1-based
        int track = 0;       // 1-based in the whole input
        SourceRecord record; // the source as the run found it at its start
        QString source;
        QString output;
        QString folder; // inside the run's temporary folder
        FileProgress progress;
        int chunks = 0; // cut so far
        int nextChunk = 1;
        std::shared_ptr<ChunkStream> stream; // cuts the rest of its text, until it has ended
        qint64 bytesRead = 0;                // of its source, by the cutting
        int chunksInFlight = 0;
        bool allSubmitted = false;
        qint64 chunkChars = 0; // characters of the chunks spoken so far
        QList<SpokenPart> parts;
        QHash<qint64, qsizetype> partAt; // by PartKey(chunk, segment)
        int encodesPending = 0;
        // MP3: its file, assembled as its parts are encoded, and the part whose turn it is.
        std::shared_ptr<FileAssembler> assembler;
        int joinChunk = 1;
        int joinSegment = 0;
        QSet<int> chunksSpoken; // chunks whose speech has ended
        bool saved = false;     // its MP3 file was written (and may since have been replaced)
        QString failure;
        // What is spoken and where: for tags, chapter marks and synchronised text.
        QList<TextChapter> chapters;
        documents::Metadata meta;
        SpokenMarks marks;
        QList<ChapterMark> bookChapters; // where a book's chapters of it fall
        QList<TimedLine> lines;
        bool wholePlanned = false; // M4B and Opus: its segments are placed (and job written)
        EncodedOutput encoded;
    };

    void pumpSynthesis();
    bool prepareNextFile();
    void startPreparing(FileState& f);
    void onPrepared(const PreparedFile& prepared);
    void cutAhead(FileState& f);
    void onChunksCut(const CutChunks& cut);
    void noteCut(FileState& f, int chunks, qint64 chars, qint64 bytesRead, bool ended);
    void noteDocument(FileState& f, const documents::Extraction& extraction);
    void submitChunk(FileState& f, int worker);
    void onSegmentReady(int worker, int file, int chunk, const QString& wav, qint64 samples,
                        qint64 spokenStart);
    void onChunkDone(int worker, int file, int chunk, const QString& failure, qint64 spokenSamples);
    void onEncoded(const EncodeJob& job, const EncodeResult& result);
    void informOnce(const QString& message);
    void checkFile(FileState& f);
    void joinReadyParts(FileState& f);
    static qint64 PartKey(int chunk, int segment) { return qint64(chunk) << 20 | segment; }
    void finishFile(FileState& f);
    void commitFile(FileState& f);
    // The file's tags; standard input is titled by its name, not "-".
    Mp3Tags tagsOf(const FileState& f) const;
    void failFile(FileState& f, const QString& reason);
    void finishBook();
    // M4B and Opus (ExportRunAudiobook.cpp).
    void encodeWhole(FileState& f);
    void onWholeEncoded(const EncodeJob& job, const EncodeResult& result);
    void commitEncoded(FileState& f);
    void encodeBook();
    QList<BookFile> bookFiles() const;
    void endBook(const QString& failure);
    void reportProgress();
    void maybeFinish();
    void endSoon();
    void finish();
    void stopEverything();
    FileState& file(int index) { return files_[index - 1]; }

    ExportFrontEnd& frontEnd_;
    const QString encoder_;
    QList<FileState> files_;
    RunSources sources_;
    std::unique_ptr<RunFolder> runFolder_;
    std::unique_ptr<FilePreparation> preparation_;
    std::unique_ptr<EncoderPool> encoders_;
    std::unique_ptr<SpeechWorkers> speech_;
    ProgressEstimate estimate_;
    QStringList informed_;
    int jobs_ = maxEncoders(); // by default the usable CPUs
    int chunkLines_ = 0;       // 0: by the rate
    int trackTotal_ = 0;
    Id3Version id3Version_ = Id3Version::V23;
    int nextFile_ = 0;  // 0-based index of the next file to prepare
    int preparing_ = 0; // 1-based index of the file being prepared, 0 when none
    int rendering_ = 0; // 1-based index of the file being spoken, 0 when none
    int finished_ = 0;
    bool running_ = false;
    bool done_ = false;
    bool ending_ = false; // finish() is on its way
    bool cancelled_ = false;
    SubtitleFormat subtitles_ = SubtitleFormat::None;
    AudioFormat format_ = AudioFormat::Mp3;
    QString book_;
    bool bookEncoding_ = false; // the book's worker runs
    EncodedOutput bookEncoded_;
    VoiceNaming voice_;
    ExportResult result_;
};

} // namespace lumivox
