/*
 * Maps AudioFormat values to and from their names and file extensions. AudioExtension is built
 * from AudioFormatName, so the two differ only in letter case.
 */
#include "AudioFormat.h"

namespace lumivox {

AudioFormat ParseAudioFormat(const QString& name, bool* ok) {
    const QString n = name.trimmed().toLower();
    const bool known = n == u"mp3" || n == u"m4b" || n == u"opus";
    if (ok)
        *ok = known;
    if (n == u"m4b")
        return AudioFormat::M4b;
    if (n == u"opus")
        return AudioFormat::Opus;
    return AudioFormat::Mp3;
}

QString AudioFormatName(AudioFormat format) {
    switch (format) {
    case AudioFormat::M4b:
        return QStringLiteral("M4B");
    case AudioFormat::Opus:
        return QStringLiteral("Opus");
    case AudioFormat::Mp3:
        break;
    }
    return QStringLiteral("MP3");
}

QString AudioExtension(AudioFormat format) {
    return u'.' + AudioFormatName(format).toLower();
}

QString WithAudioExtension(const QString& path, AudioFormat format) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must fall after the first character of the last path segment: "/a/b.mp3" becomes
    // "/a/b.opus", while "/a.d/book" and "/a/.hidden" get ".opus" appended whole.
    const QString stem = dot > slash + 1 ? path.left(dot) : path;
    return stem + AudioExtension(format);
}

} // namespace lumivox
