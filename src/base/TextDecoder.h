#pragma once

#include <QByteArray>
#include <QString>

namespace lumivox {

// The one decoder every text reader uses: a byte-order mark decides (UTF-8, UTF-16 LE/BE);
// otherwise valid UTF-8 is read as UTF-8 and anything else as Windows-1252.
// The byte-order mark marks the encoding and is not part of the returned text.
QString decodeText(const QByteArray& bytes);

// Windows-1252 to Unicode, byte by byte.
QString decodeWindows1252(const QByteArray& bytes);

// Text files are written as UTF-8 without a byte-order mark.
QByteArray encodeText(const QString& text);

} // namespace lumivox
