#pragma once

#include "Mp3Stream.h"
#include "Subtitles.h"

#include <functional>
#include <QByteArray>
#include <QList>
#include <QString>

namespace lumivox {

// A file's encoded parts, joined into its MP3 file.
struct JoinedFile {
    QList<mp3::Part> parts; // in join order
    QString output;
    // The tag that goes before the audio, made once the parts' places are known.
    std::function<QByteArray(const mp3::JoinLayout&)> leadingTag;
    SubtitleFormat subtitles = SubtitleFormat::None;
    // Writes the sidecar at the path given, after the join; none when not set.
    std::function<void(const QString& sidecar)> writeSidecar;
};

// Joins the parts under a short hidden temporary name beside the output, writes the sidecar,
// and renames the MP3 over its final name when complete. Raises a Failure with the reason when
// that fails; then neither file is left.
void CommitJoinedFile(const JoinedFile& file);

} // namespace lumivox
