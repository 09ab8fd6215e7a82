#pragma once

namespace lumivox {

// How fast an engine speaks against the encoder's pace (lame -h at 22050 Hz mono).
enum class EngineSpeed {
    Fast, // eSpeak NG: its speech takes about a seventh of the CPU its encoding takes
    Even, // Flite: about as fast as the encoder
    Slow, // Festival, Piper, command voices: tens of times slower than the encoder
};

// How a run's CPU-heavy children are shared: speech processes and encoder processes.
struct JobShare {
    int speech = 1;
    int encoders = 1;
};

// Shares `jobs` (at least one speech process and one encoder). eSpeak NG's speech is light: all
// jobs encode, and one speech process for every four jobs keeps them fed; it is not counted,
// since it would otherwise leave a CPU half idle. Flite: half speak, half encode. A slow engine
// keeps the encoders idle most of the time, so the speech processes get all but a quarter.
JobShare ShareJobs(int jobs, EngineSpeed speed);

} // namespace lumivox
