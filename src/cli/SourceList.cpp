/*
 * Reads the path list of --list, parses --shard and assigns each path to a shard for the
 * command-line export. ReadSourceList and ParseShard report every problem as BadArguments. ShardOf
 * depends only on the path and the count, so runs on different machines split one list the same
 * way.
 */
#include "SourceList.h"
#include "Arguments.h"

#include <cstdio>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace lumivox {

namespace {

BadArguments listFailure(const QString& list, const QString& why) {
    return BadArguments{QStringLiteral("--list ") + list + QStringLiteral(": ") + why};
}

// Reads at most kMaxListBytes + 1 bytes, so an overlong list is noticed without reading it all.
QByteArray readBounded(QFile& file, const QString& list) {
    QByteArray bytes;
    char buffer[65536];
    // Reading stops at end of file or once the bytes held exceed kMaxListBytes. A file of exactly
    // kMaxListBytes still ends at the empty read that follows.
    while (bytes.size() <= kMaxListBytes) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            throw listFailure(list, file.errorString());
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
    throw listFailure(list, QStringLiteral("longer than %1 bytes").arg(kMaxListBytes));
}

} // namespace

QStringList ReadSourceList(const QString& list) {
    QFile file;
    if (list == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            throw listFailure(list, file.errorString());
    } else {
        // Only a regular file: a pipe or a device could block the open or never end.
        const QFileInfo info(list);
        if (!info.exists())
            throw listFailure(list, QStringLiteral("File not found"));
        if (!info.isFile())
            throw listFailure(list, QStringLiteral("not a regular file (- reads standard input)"));
        file.setFileName(list);
        if (!file.open(QIODevice::ReadOnly))
            throw listFailure(list, file.errorString());
    }
    const QByteArray bytes = readBounded(file, list);

    QStringList paths;
    qsizetype start = 0;
    int lineNumber = 0;
    while (start < bytes.size()) {
        // A last line without a line feed runs to the end of the bytes. A trailing line feed ends
        // the loop without adding an empty line.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        // The count goes up before empty lines are skipped, so a reported number matches the line
        // in the file, blank lines included.
        ++lineNumber;
        QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.size() > kMaxListLine)
            throw listFailure(list, QStringLiteral("line %1 is longer than %2 bytes")
                                        .arg(lineNumber)
                                        .arg(kMaxListLine));
        if (line.contains('\0'))
            throw listFailure(list, QStringLiteral("line %1 holds a NUL byte").arg(lineNumber));
        // decodeName turns the bytes into a path using the local file-name encoding, the reverse
        // of the encodeName that ShardOf hashes.
        paths << QFile::decodeName(line);
    }
    return paths;
}

Shard ParseShard(const QString& text) {
    const QStringList parts = text.split(u'/');
    bool okIndex = false, okCount = false;
    Shard s;
    if (parts.size() == 2) {
        s.index = parts[0].toInt(&okIndex);
        s.count = parts[1].toInt(&okCount);
    }
    // Example: "2/3" gives index 2 and count 3, while "3/2", "0/1", "1/2/3" and "a/2" all throw.
    if (!okIndex || !okCount || s.count < 1 || s.index < 1 || s.index > s.count)
        throw BadArguments{QStringLiteral("--shard needs K/N with 1 <= K <= N, not \"") + text +
                           u'"'};
    return s;
}

int ShardOf(const QString& path, int count) {
    const QByteArray sum =
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Md5);
    const quint32 head = qFromBigEndian<quint32>(sum.constData());
    // Example: with count 4 and a head of 10, 10 % 4 = 2, so the path goes to part 3.
    return int(head % quint32(count)) + 1;
}

} // namespace lumivox
