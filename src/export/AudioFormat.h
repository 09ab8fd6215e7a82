#pragma once

#include <QString>

namespace lumivox {

// The kind of audio file an export makes. MP3 is the default; M4B (AAC in an MP4 audiobook)
// is what phone audiobook players prefer; Ogg Opus is about half the size at the same speech
// quality.
enum class AudioFormat { Mp3, M4b, Opus };

// "mp3", "m4b" or "opus" in any letter case; ok false (and Mp3) for anything else.
AudioFormat ParseAudioFormat(const QString& name, bool* ok = nullptr);
// "MP3", "M4B" or "Opus": the value of the "AudioFormat" setting and the window's choice.
QString AudioFormatName(AudioFormat format);
// ".mp3", ".m4b" or ".opus".
QString AudioExtension(AudioFormat format);
// The path with its extension replaced by the format's (a ".mp3" path turned into ".opus").
QString WithAudioExtension(const QString& path, AudioFormat format);

} // namespace lumivox
