#pragma once

#include "AudioFormat.h"

#include <QList>
#include <QString>

namespace lumivox {

// Where the audio files go: all into one folder (Option1 with the folder of Text3), each beside
// its source (Option2), or, with neither, beside the source in the folder's short form; and
// which kind of file they are.
struct SaveOptions {
    bool option1 = true;
    bool option2 = false;
    QString folder; // the text of Text3
    AudioFormat format = AudioFormat::Mp3;
};

// The audio path of one source file: the source's name without its last extension plus the
// format's (".mp3", ".m4b", ".opus"),
// in the folder the options name, with doubled separators collapsed.
QString OutputPathFor(const QString& source, const SaveOptions& options);

// A file that could not be made, and why.
struct ExportFailure {
    QString source;
    QString reason;
};

// An MP3 file that a later file of the same run replaced, both having the same name.
struct ExportReplacement {
    QString source; // the earlier file in the list
    QString by;     // the later one, whose MP3 stands
    QString output;
};

// "Done." (or "Cancelled."), then, when some files were not made, two carriage returns and
// one line per such file: its path, a colon and the reason; then a line per replaced MP3.
QString ClosingMessage(bool cancelled, const QList<ExportFailure>& failures,
                       const QList<ExportReplacement>& replaced = {});
// The line that says an earlier file's MP3 was replaced by a later one's.
QString ReplacementLine(const ExportReplacement& r);

} // namespace lumivox
