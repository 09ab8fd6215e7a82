#pragma once

#include "Subtitles.h"

#include <QString>
#include <QStringList>

namespace lumivox {

// The text files of a run, by every name they go by: no output may replace one of them.
class RunSources {
public:
    void add(const QString& source);
    bool contains(const QString& path) const;

private:
    QStringList keys_;
};

// Whether the two paths name the same place, by their absolute clean forms.
bool SameFile(const QString& a, const QString& b);

// A file that is there and that its owner may not write: the user protected it.
bool IsReadOnlyFile(const QString& path);

// Why an MP3 file cannot be written at output, with its synchronised text beside it in the
// given format; empty when it can.
QString OutputProblem(const QString& output, const RunSources& sources,
                      SubtitleFormat subtitles = SubtitleFormat::None);

} // namespace lumivox
