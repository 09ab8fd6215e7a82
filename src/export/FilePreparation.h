#pragma once

#include "documents/Document.h"
#include "speech/PronunciationRules.h"

#include <atomic>
#include <functional>
#include <memory>
#include <QObject>
#include <QString>
#include <thread>

namespace lumivox {

class ChunkStream;

// The source name that stands for standard input, and the name its MP3 file takes ("stdin.mp3").
inline bool IsStandardInput(const QString& source) {
    return source == QLatin1String("-");
}
inline QString StandardInputName() {
    return QStringLiteral("stdin");
}

// The base of chunk file number chunk in a file's folder: "<folder>/output007" (+ ".txt",
// ".wav", ".marks").
QString ChunkBase(const QString& folder, int chunk);

// One file to make ready for speech.
struct PrepareJob {
    int file = 0;
    QString source;
    QString folder; // its folder in the run's temporary folder
    // Why its MP3 cannot be written, found before: the file fails with it once its text is
    // read (a text that cannot be read names that reason first).
    QString outputProblem;
    int rate = 0;       // the speaking rate sets the chunks' size
    int chunkLines = 0; // when set, chunks of at most this many lines instead (for tests)
    speech::RuleSet rules;
    // Called on the preparation's thread before a document's extraction child starts: it takes
    // the place of a speech process.
    std::function<void()> beforeExtraction;
};

struct PreparedFile {
    int file = 0;
    QString failure;                  // empty when the file is ready
    bool textRead = false;            // its text was read (a later failure is its output's)
    documents::Extraction extraction; // what is spoken, with chapters and metadata, when known
    // Its text cut so far, and what cuts the rest (none once the text has ended).
    std::shared_ptr<ChunkStream> stream;
    int chunks = 0;
    qint64 totalChars = 0; // of the chunks cut so far
    qint64 bytesRead = 0;  // of its source so far
};

// More chunks of a file's text.
struct CutChunks {
    int file = 0;
    QString failure;
    int chunks = 0; // cut so far
    qint64 totalChars = 0;
    qint64 bytesRead = 0;
    bool ended = false; // the text has no more
};

// Makes the file's folder, reads its chapters and metadata (a document through its extracted
// text, kept there as the text to speak) and cuts its first chunk; a plain text is read from its
// source as it is cut, never copied whole. The one reason when that fails. keepGoing is asked
// between steps; when it says false the file fails with "Cancelled".
PreparedFile PrepareFile(const PrepareJob& job, const std::function<bool()>& keepGoing);

// Prepares one file at a time, and cuts its chunks, on a thread of its own: reading a long
// document or checking a large text takes a while, and the window and the stop signals stay served
// meanwhile.
class FilePreparation : public QObject {
    Q_OBJECT
public:
    explicit FilePreparation(QObject* parent = nullptr);
    ~FilePreparation() override; // cancels and waits for the thread

    // Starts preparing the file; prepared() follows from the event loop. One file at a time.
    void prepare(PrepareJob job);
    // Cuts up to count more chunks of a prepared file; cut() follows. One job at a time.
    void cut(int file, std::shared_ptr<ChunkStream> stream, int count);
    // The file in progress stops at its next step; no prepared() follows.
    void cancel();
    bool busy() const { return thread_.joinable(); }

signals:
    void prepared(const lumivox::PreparedFile& file);
    void chunksCut(const lumivox::CutChunks& chunks);

private:
    void join();
    template <typename Work, typename Done> void run(Work work, Done done);

    std::atomic<bool> cancelled_{false};
    int generation_ = 0; // of the file in progress; read and changed on this object's thread
    std::thread thread_;
};

} // namespace lumivox
