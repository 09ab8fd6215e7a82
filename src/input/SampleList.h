#pragma once

#include <QString>
#include <QStringList>

// The record of the sample files shipped in the "Samples" folder beside the program, kept in
// the setting "Snapshot" in scrambled form.
namespace lumivox {

class SettingsStore;

inline constexpr const char* SampleListKey = "plimvark";

// The samples folder: the application folder + "/Samples" (no trailing separator).
QString SamplesFolder();

// Scrambling works on the UTF-8 bytes of the text (codes 1..255), adding the bytes of the
// cycling key with a wrap by 255; the result holds the characters U+0001..U+00FF, one per byte.
QString ScrambleText(const QString& text, const QString& key);
// The same on bytes: each byte 1..255 plus the key byte, wrapped by 255 into 1..255.
QByteArray ScrambleBytes(const QByteArray& plain, const QByteArray& key);
QByteArray UnscrambleBytes(const QByteArray& scrambled, const QByteArray& key);
QString UnscrambleText(const QString& text, const QString& key);

// Records the full paths of the files now in the samples folder, joined by "|" and scrambled,
// under "Snapshot".
void RecordSampleFiles(SettingsStore& settings);

// The recorded sample paths ("Snapshot" read with the default "False", unscrambled, split at
// "|"); nothing when the text is empty.
QStringList RecordedSampleFiles(const SettingsStore& settings);

// Records the sample files when "Snapshot" is empty (the first start), else keeps the record.
void RecordSampleFilesOnce(SettingsStore& settings);

} // namespace lumivox
