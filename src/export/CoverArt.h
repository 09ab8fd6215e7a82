#pragma once

#include "documents/Document.h"

#include <QByteArray>
#include <QString>

namespace lumivox {

// A front cover picture for the tags: JPEG or PNG bytes and their media type.
struct CoverArt {
    QByteArray data;
    QString mimeType; // "image/jpeg" or "image/png"
    bool isEmpty() const { return data.isEmpty(); }
};

using documents::kMaxCoverBytes; // the most a cover picture may hold

// The picture the user keeps with a source: NAME.jpg or NAME.png beside it (for NAME.txt),
// else cover.jpg, cover.jpeg or cover.png in its folder (any letter case). Only a regular file
// that really holds a JPEG or PNG picture is taken; empty when there is none.
CoverArt CoverBeside(const QString& source);

// The media type of picture bytes by their signature; empty when they are neither JPEG nor PNG.
QString CoverMimeType(const QByteArray& data);

} // namespace lumivox
