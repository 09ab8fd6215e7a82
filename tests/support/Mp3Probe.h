#pragma once

#include "support/AudioTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <taglib/id3v2tag.h>

namespace lumivox::test {

// What ffprobe reports of an MP3: its format (duration, tags) and chapters, as JSON.
inline QJsonObject ProbeMp3(const QString& mp3) {
    const ToolRun r =
        RunTool("ffprobe", {"-v", "error", "-show_format", "-show_chapters", "-of", "json", mp3});
    return QJsonDocument::fromJson(r.out).object();
}

// The text of the first ID3v2 frame with this id, empty when there is none.
inline QString Id3FrameText(TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameList frames = tag.frameList(id);
    return frames.isEmpty() ? QString()
                            : QString::fromStdString(frames.front()->toString().to8Bit(true));
}

} // namespace lumivox::test
