#pragma once

#include "speech/Synthesizer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <QString>
#include <thread>

namespace lumivox {

class SpeechProcess;

// One chunk to speak: its text file and the base of its WAV files' names.
struct RenderTask {
    int file = 0;
    int chunk = 0;
    QString textPath;
    QString wavBase; // "<folder>/output001": segments are output001.wav, output001-2.wav, ...
    speech::SpeechParams params;
    QString marksPath; // where the engine's position marks go; empty: none are kept
    // Segments of about this long (SpeechSegments); with tailSegmentSeconds, the last ones
    // of the chunk are that long: at the end of a run they let the encoders end together.
    int segmentSeconds = 60;
    int tailSegmentSeconds = 0;
};

// Has chunks spoken into WAV segments by a speech process of its own (SpeechProcess), one chunk
// after the other, on a thread of its own that only passes messages: the process writes the
// segments itself and lives from the first chunk to the end of the run, or until it fails,
// which fails the chunk it was speaking; the next chunk starts a new one. The process waits
// while `maxWaiting` finished segments are not yet taken by an encoder, so the temporary folder
// never holds more than the WAV files in flight.
class SynthesisWorker {
public:
    // Both are called on the worker's thread.
    // spokenStart: where the segment's first sample lies in the chunk's spoken samples (a cut
    // leaves a few samples out). spokenSamples: all samples the chunk's speech made.
    using SegmentReady = std::function<void(int file, int chunk, const QString& wavPath,
                                            qint64 samples, qint64 spokenStart)>;
    using ChunkDone =
        std::function<void(int file, int chunk, const QString& failure, qint64 spokenSamples)>;

    SynthesisWorker(SegmentReady segmentReady, ChunkDone chunkDone, int maxWaiting);
    ~SynthesisWorker(); // ends the speech process and waits for the thread

    void submit(RenderTask task);
    void segmentTaken(); // an encoder took one finished segment
    void cancel();       // ends the chunk in progress at once, and the process with it
    // Ends the speech process when no chunk is being spoken or waits (from any thread): a
    // document's extraction takes its place.
    void releaseIfIdle();

    static constexpr int kSegmentSeconds = 60;
    static constexpr int kLastSegmentSeconds = 15;

private:
    void loop();
    void render(const RenderTask& task);
    QString speak(const RenderTask& task, qint64& spokenSamples);
    void startProcess();
    void endProcess();

    SegmentReady segmentReady_;
    ChunkDone chunkDone_;
    const int maxWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RenderTask> tasks_;
    int waiting_ = 0;                        // segments made and not yet taken
    std::unique_ptr<SpeechProcess> process_; // owned by the thread
    SpeechProcess* child_ = nullptr;         // process_, for the other threads under mutex_
    bool rendering_ = false;                 // a chunk is taken and not yet done
    bool cancelled_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace lumivox
