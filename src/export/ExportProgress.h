#pragma once

#include <QString>

namespace lumivox {

// Where a run stands, for a progress display.
struct ExportProgress {
    int file = 0; // 1-based: the file being spoken
    int files = 0;
    QString fileName;
    int chunk = 0; // 1-based: its chunk being spoken
    int chunks = 0;
    double fraction = 0; // of the whole run, 0..1
    qint64 elapsedMs = 0;
    qint64 remainingMs = -1; // -1 while no estimate can be made
};

// One file's share of a run's work, as the progress estimate counts it.
struct FileProgress {
    qint64 size = 1;       // its source's bytes: the measure of its share
    qint64 totalChars = 0; // of all its chunks
    qint64 renderedSamples = 0;
    qint64 encodedSamples = 0;
    bool renderDone = false;
    bool finished = false;
};

} // namespace lumivox
