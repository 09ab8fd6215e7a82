#include "CursorFile.h"

#include "base/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QtEndian>

namespace lumivox {

namespace {

// Cursor pictures are a few kilobytes; anything far larger is no cursor.
constexpr qint64 kLargestCursorFile = 1 << 20;

Failure invalidPicture() {
    return Failure(FailureKind::BadFormat, QStringLiteral("Invalid picture"));
}

quint16 word(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

QCursor LoadCursorFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kLargestCursorFile)
        throw invalidPicture();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw invalidPicture();
    const QByteArray bytes = file.read(kLargestCursorFile + 1);
    QPixmap picture;
    if (bytes.size() > kLargestCursorFile || !picture.loadFromData(bytes))
        throw invalidPicture();
    // A cursor file's header: reserved 0, type 2, the image count, then one 16-byte entry per
    // image whose fifth and sixth words are the hot spot; Qt shows the first image.
    constexpr qsizetype kHeader = 6, kEntry = 16;
    if (bytes.size() >= kHeader + kEntry && word(bytes, 0) == 0 && word(bytes, 2) == 2 &&
        word(bytes, 4) >= 1) {
        const int x = word(bytes, kHeader + 4);
        const int y = word(bytes, kHeader + 6);
        if (x < picture.width() && y < picture.height())
            return QCursor(picture, x, y);
    }
    return QCursor(picture, 0, 0);
}

} // namespace lumivox
