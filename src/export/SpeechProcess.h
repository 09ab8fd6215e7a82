#pragma once

#include "speech/Synthesizer.h"

#include <mutex>
#include <optional>
#include <QString>
#include <sys/types.h>

namespace lumivox {

// The export's speech is made in child processes of the program itself, one engine each: the
// window's engine stays free for reading aloud and the voice list, an engine that crashes on
// some text fails that file only, and a child ends with its parent however the parent ends.
//
// The hidden mode "--export-speech-worker VOICE VOLUME RATE TEXT [MARKS]" speaks the text file into
// standard output as raw 22050 Hz 16-bit mono samples; a failure is written to standard error
// as one line and ends the process with status 3.
inline constexpr const char* kSpeechWorkerMode = "--export-speech-worker";
std::optional<int> RunSpeechWorkerIfAsked(int argc, char** argv);

// A running speech child seen from the parent. Not thread safe except kill().
class SpeechProcess {
public:
    // Starts the program's own executable in the worker mode; its standard error goes to
    // errorPath. Raises a Failure when it cannot be started.
    // With marksPath, the engine's sentence and word marks are written there (MarkFile).
    SpeechProcess(const speech::SpeechParams& params, const QString& textPath,
                  const QString& errorPath, const QString& marksPath = QString());
    ~SpeechProcess(); // kills and reaps a child that is still there

    // Reads up to size bytes of samples; 0 at the end. Raises on a read failure.
    size_t read(char* into, size_t size);
    // Ends the child at once; safe from any thread while read() runs elsewhere.
    void kill();
    // Waits for the child's end (after read() gave 0 or kill()); empty when it succeeded,
    // else its failure.
    QString finish();

private:
    std::mutex mutex_; // guards reaped_ against kill() from another thread
    bool reaped_ = false;
    pid_t pid_ = -1;
    int fd_ = -1;
    QString errorPath_;
};

} // namespace lumivox
