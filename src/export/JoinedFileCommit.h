#pragma once

#include "base/CommitFile.h"
#include "Subtitles.h"

#include <QList>
#include <QString>

namespace lumivox {

// The synchronised text that goes beside an audio file; none when format is None.
struct Sidecar {
    SubtitleFormat format = SubtitleFormat::None;
    QList<TimedLine> lines;
    QString title;
    qint64 totalMs = 0;
};

// Writes the sidecar beside out's file once its data is complete, then commits the file: both
// files appear or neither does. Raises a Failure with the reason when one cannot be written.
void CommitWithSidecar(CommitFile& out, const Sidecar& sidecar);

} // namespace lumivox
