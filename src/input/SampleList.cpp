/*
 * Keeps the list of sample files in the settings. RecordSampleFiles lists the samples folder,
 * joins the full paths with "|" and stores them scrambled under Snapshot. RecordedSampleFiles
 * reads that value back, unscrambles it and splits it into paths. Scrambling adds a cycling key
 * byte to each UTF-8 byte, wrapping by 255. Unscrambling subtracts the key byte again, so the pair
 * round-trips bytes 1..255.
 */
#include "SampleList.h"

#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "FolderWalk.h"

namespace lumivox {

namespace {

// A stored character beyond one byte cannot come from scrambling; it reads as "?".
int byteOf(QChar c) {
    return c.unicode() <= 0xFF ? c.unicode() : '?';
}

} // namespace

QString SamplesFolder() {
    return DataFolder() + QStringLiteral("/Samples");
}

QByteArray ScrambleBytes(const QByteArray& plain, const QByteArray& key) {
    const QByteArray k = key.isEmpty() ? QByteArray(1, '\0') : key;
    QByteArray result(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Example: plain byte 200 plus key byte 100 gives 300, which wraps to 45. The key repeats
        // every k.size() bytes.
        int v = static_cast<unsigned char>(plain[i]) + static_cast<unsigned char>(k[i % k.size()]);
        if (v > 255)
            v -= 255;
        result[i] = char(v);
    }
    return result;
}

QByteArray UnscrambleBytes(const QByteArray& scrambled, const QByteArray& key) {
    const QByteArray k = key.isEmpty() ? QByteArray(1, '\0') : key;
    QByteArray result(scrambled.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        int v =
            static_cast<unsigned char>(scrambled[i]) - static_cast<unsigned char>(k[i % k.size()]);
        // Undoes the wrap: 45 minus key byte 100 gives -55, and adding 255 gives 200 again.
        if (v < 1)
            v += 255;
        result[i] = char(v);
    }
    return result;
}

QString ScrambleText(const QString& text, const QString& key) {
    // One character per byte: U+0001..U+00FF.
    return QString::fromLatin1(ScrambleBytes(text.toUtf8(), key.toUtf8()));
}

QString UnscrambleText(const QString& text, const QString& key) {
    // Each character becomes one byte, the inverse of ScrambleText's Latin-1 output, before the
    // UTF-8 text is rebuilt.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(byteOf(text[i]));
    return QString::fromUtf8(UnscrambleBytes(bytes, key.toUtf8()));
}

void RecordSampleFiles(SettingsStore& settings) {
    const QString folder = SamplesFolder();
    QStringList paths;
    for (const QString& name : ListFolderFiles(folder, QStringLiteral("*.*")))
        paths.append(folder + kSeparator + name);
    settings.write(QString::fromLatin1(keys::Snapshot),
                   ScrambleText(paths.join(u'|'), QString::fromLatin1(SampleListKey)));
}

QStringList RecordedSampleFiles(const SettingsStore& settings) {
    const QString s =
        UnscrambleText(settings.read(QString::fromLatin1(keys::Snapshot), QStringLiteral("False")),
                       QString::fromLatin1(SampleListKey));
    return s.isEmpty() ? QStringList() : s.split(u'|');
}

void RecordSampleFilesOnce(SettingsStore& settings) {
    // Only an empty or missing Snapshot starts a recording, so a stored list is kept on later
    // starts.
    if (settings.read(QString::fromLatin1(keys::Snapshot), QString()).isEmpty())
        RecordSampleFiles(settings);
}

} // namespace lumivox
