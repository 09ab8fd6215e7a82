#pragma once

namespace lumivox {

// How a run's CPU-heavy children are shared: speech processes and encoder processes.
struct JobShare {
    int speech = 1;
    int encoders = 1;
};

// Shares `jobs` children (at least one of each kind). eSpeak NG and Flite speak about as fast
// as the encoder encodes: half speak, half encode. A slow engine (Festival, Piper, command
// voices: tens of times real time against the encoder's hundreds) keeps the encoders idle most
// of the time, so the speech processes get all but a quarter.
JobShare ShareJobs(int jobs, bool slowEngine);

} // namespace lumivox
