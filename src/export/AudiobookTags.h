#pragma once

#include "Mp3Tags.h"

#include <QString>

namespace lumivox {

// The names under which M4B and Opus files record their source, as the MP3's "Lumivox source"
// frame does: an iTunes free-form item in the M4B, a Vorbis comment in the Opus file.
inline constexpr const char* kM4bSourceItem = "----:com.apple.iTunes:Lumivox source";
inline constexpr const char* kOpusSourceField = "LUMIVOX_SOURCE";

// Gives a finished M4B file its iTunes tags by TagLib: title, artist, album, track number,
// the voice as comment, the source record and the cover (shown by players and ffprobe as the
// attached picture). Raises a Failure when the file cannot be tagged.
void WriteM4bTags(const QString& path, const Mp3Tags& tags);

// The source record of an M4B or Opus file (by its first bytes); empty when there is none.
// The caller has made sure it is a regular file.
SourceRecord ReadAudiobookSourceRecord(const QString& path, const unsigned char* head,
                                       qint64 headSize);

} // namespace lumivox
