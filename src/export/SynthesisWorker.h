#pragma once

#include "speech/Synthesizer.h"
#include "speech/WavWriter.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <QString>
#include <thread>

namespace lumivox {

// One chunk to speak: its text file and the base of its WAV files' names.
struct RenderTask {
    int file = 0;
    int chunk = 0;
    QString textPath;
    QString wavBase; // "<folder>/output001": segments are output001.wav, output001-2.wav, ...
    speech::SpeechParams params;
    QString marksPath; // where the engine's position marks go; empty: none are kept
};

// Speaks chunks into WAV files on a thread of its own, one chunk after the other; each chunk's
// speech is made by a child process (SpeechProcess), so this thread never holds the engine. A long
// chunk is cut into segments of about a minute at pauses of the speech, so that encoding can
// start before the chunk is spoken to its end; a little of each cut pause is left out to make
// up for the silence the encoder adds at the start and end of every file. The worker waits
// while `maxWaiting` finished segments are not yet taken by an encoder, so the temporary
// folder never holds more than the WAV files in flight.
class SpeechProcess;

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
    ~SynthesisWorker(); // stops and waits for the thread

    void submit(RenderTask task);
    void segmentTaken(); // an encoder took one finished segment
    void cancel();       // stops the chunk in progress at its next block of samples

    static constexpr int kSegmentSeconds = 60;
    static constexpr int kMinPauseSamples = speech::kSampleRate / 5; // 0.2 s
    static constexpr int kCutCompensation = 1400; // samples the encoder adds at a cut

private:
    void loop();
    void render(const RenderTask& task);
    bool waitForRoom();

    SegmentReady segmentReady_;
    ChunkDone chunkDone_;
    const int maxWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RenderTask> tasks_;
    int waiting_ = 0;
    SpeechProcess* child_ = nullptr; // the chunk's speech process, while there is one
    bool cancelled_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace lumivox
