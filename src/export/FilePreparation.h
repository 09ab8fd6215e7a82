#pragma once

#include "documents/Document.h"
#include "speech/PronunciationRules.h"

#include <atomic>
#include <functional>
#include <QObject>
#include <QString>
#include <thread>

namespace lumivox {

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
    int rate = 0; // the speaking rate sets the chunks' size
    speech::RuleSet rules;
};

struct PreparedFile {
    int file = 0;
    QString failure;                  // empty when the file is ready
    bool textRead = false;            // its text was read (a later failure is its output's)
    documents::Extraction extraction; // what is spoken, with chapters and metadata, when known
    int chunks = 0;
    qint64 totalChars = 0; // of all its chunks
};

// Makes the file's folder, copies the file into it (a document as its extracted text), reads its
// chapters and metadata, and cuts it into numbered chunk files; the one reason when that fails.
// keepGoing is asked between steps; when it says false the file fails with "Cancelled".
PreparedFile PrepareFile(const PrepareJob& job, const std::function<bool()>& keepGoing);

// Prepares one file at a time on a thread of its own: reading a long document or cutting a
// large text takes a while, and the window and the stop signals stay served meanwhile.
class FilePreparation : public QObject {
    Q_OBJECT
public:
    explicit FilePreparation(QObject* parent = nullptr);
    ~FilePreparation() override; // cancels and waits for the thread

    // Starts preparing the file; prepared() follows from the event loop. One file at a time.
    void prepare(PrepareJob job);
    // The file in progress stops at its next step; no prepared() follows.
    void cancel();
    bool busy() const { return thread_.joinable(); }

signals:
    void prepared(const lumivox::PreparedFile& file);

private:
    void join();

    std::atomic<bool> cancelled_{false};
    int generation_ = 0; // of the file in progress; read and changed on this object's thread
    std::thread thread_;
};

} // namespace lumivox
