#include "SampleList.h"

#include "app/ErrorReport.h"
#include "app/SettingsStore.h"
#include "FolderWalk.h"
#include "util/PathHelpers.h"

namespace lumivox {

namespace {

QByteArray keyBytes(const QString& key) {
    const QByteArray bytes = key.toUtf8();
    return bytes.isEmpty() ? QByteArray(1, '\0') : bytes;
}

// A stored character beyond one byte cannot come from scrambling; it reads as "?".
int byteOf(QChar c) {
    return c.unicode() <= 0xFF ? c.unicode() : '?';
}

} // namespace

QString SamplesFolder() {
    return ApplicationFolder() + QStringLiteral("/Samples");
}

QString ScrambleText(const QString& text, const QString& key) {
    const QByteArray plain = text.toUtf8();
    const QByteArray k = keyBytes(key);
    QString result(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        int v = static_cast<unsigned char>(plain[i]) + static_cast<unsigned char>(k[i % k.size()]);
        if (v > 255)
            v -= 255;
        result[i] = QChar(char16_t(v));
    }
    return result;
}

QString UnscrambleText(const QString& text, const QString& key) {
    const QByteArray k = keyBytes(key);
    QByteArray plain(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        int v = byteOf(text[i]) - static_cast<unsigned char>(k[i % k.size()]);
        if (v < 1)
            v += 255;
        plain[i] = char(v);
    }
    return QString::fromUtf8(plain);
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

void RecordSampleFilesAtStartUp(Procedure& p, SettingsStore& settings) {
    const QString key = QString::fromLatin1(keys::Snapshot);
    if (p.test(110, [&] { return settings.read(key, QString()).isEmpty(); }))
        p.step(110, [&] { RecordSampleFiles(settings); });
    if (p.test(130, [&] { return settings.read(key, QString()).isEmpty(); }))
        p.step(130, [&] { RecordSampleFiles(settings); });
}

} // namespace lumivox
