#pragma once

#include <QString>
#include <QStringList>

namespace lumivox {

// The most a list of paths (--list) may hold, and the longest line in it (PATH_MAX).
inline constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;
inline constexpr qint64 kMaxListLine = 4096;

// The paths of a list file, one a line, empty lines left out, a CR before the line feed
// dropped; "-" reads standard input. Only a regular file or standard input is read, and never
// more than kMaxListBytes. Throws BadArguments when the list cannot be read or is malformed.
QStringList ReadSourceList(const QString& list);

// "K/N" with 1 <= K <= N: the K-th of N parts. Throws BadArguments otherwise.
struct Shard {
    int index = 1; // K
    int count = 1; // N
};
Shard ParseShard(const QString& text);

// The part (1..count) a path belongs to: the first four bytes of the MD5 sum of the path's
// bytes exactly as given, read as a big-endian number, modulo count, plus one. It depends on
// nothing but the path, so every machine puts a path in the same part whatever the order or
// the rest of its list. In a shell:
//   echo $(( 16#$(printf %s "$path" | md5sum | cut -c1-8) % N + 1 ))
int ShardOf(const QString& path, int count);

} // namespace lumivox
