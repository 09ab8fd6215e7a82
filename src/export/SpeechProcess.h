#pragma once

#include "base/LineReader.h"

#include <mutex>
#include <optional>
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace lumivox {

// The export's speech is made in child processes of the program itself, one engine each: the
// window's engine stays free for reading aloud and the voice list, an engine that crashes on
// some text fails that chunk only, and a child ends with its parent however the parent ends.
//
// The hidden mode "--export-speech-worker" speaks chunk after chunk as its standard input orders
// them, writes each chunk's speech into WAV segments itself and reports them on its standard
// output (SpeechProtocol.h): a process lives as long as its synthesis worker, not one per chunk.
// It ends when its input ends; a line it cannot read ends it with status 3 and the reason on
// standard error.
inline constexpr const char* kSpeechWorkerMode = "--export-speech-worker";
std::optional<int> RunSpeechWorkerIfAsked(int argc, char** argv);

// A running speech process seen from the parent. send() and kill() may come from any thread
// (callers keep send() calls apart); readLine() and finish() from one.
class SpeechProcess {
public:
    // Starts the program's own executable in the worker mode. Raises a Failure when it cannot.
    SpeechProcess();
    ~SpeechProcess(); // kills and reaps a process that is still there

    // Sends one line without waiting; false when the process is gone or does not read.
    bool send(const QByteArray& line);
    // The next line the process reports; empty once it has ended.
    std::optional<QByteArray> readLine();
    // Ends the process at once.
    void kill();
    // Once readLine() gave nothing: waits for the end (which follows at once) and gives the
    // reason it ended: its last line on standard error, else its signal or exit code; empty
    // when it ended well.
    QString finish();
    // Forgets what the process wrote on standard error so far (before each chunk).
    void clearErrors();

private:
    std::mutex mutex_; // guards reaped_ against kill() from another thread
    bool reaped_ = false;
    pid_t pid_ = -1;
    int input_ = -1;  // its standard input
    int output_ = -1; // its standard output
    int errors_ = -1; // its standard error: a file in memory
    LineReader reader_{-1};
};

} // namespace lumivox
