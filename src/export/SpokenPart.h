#pragma once

#include <QString>

namespace lumivox {

// One WAV segment of a file's speech and the MP3 it is encoded into.
struct SpokenPart {
    int chunk = 0;   // parts are joined in the order of their chunks
    int segment = 0; // and in their chunk, in the order they were spoken (0-based)
    int worker = 0;  // the synthesis worker that made it
    QString wav;
    QString mp3;
    qint64 samples = 0;
    qint64 spokenStart = 0; // where its first sample lies in its chunk's spoken samples
    bool encoded = false;
};

} // namespace lumivox
