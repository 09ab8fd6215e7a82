#pragma once

#include <QByteArray>
#include <QString>

namespace lumivox::documents {

// The one reason a file that is no text is refused, wherever it is opened.
inline const QString kBinaryReason = QStringLiteral("holds binary data, not text");

// True when the first bytes of a file are a picture, audio, video, archive, font, program or
// database by their magic bytes.
bool HasBinaryMagic(const QByteArray& head);

// The start of a file decoded as the one decoder would read it (mark, UTF-16, UTF-8, ...).
QString DecodedStart(const QByteArray& head, bool wholeFile);

// True when too many of the decoded characters are control characters or undecodable bytes
// for a text anyone wrote.
bool LooksBinary(const QString& decoded);

} // namespace lumivox::documents
