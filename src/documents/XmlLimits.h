#pragma once

#include "Document.h"
#include "DocumentError.h"

#include <QXmlStreamReader>

namespace lumivox::documents {

// The most text one entity of a document's own DTD may stand for. A reference is at least
// three characters ("&a;"), so no file grows more than about eighty times by its entities:
// one long entity referenced a hundred thousand times is refused, not held.
inline constexpr qint64 kMaxEntityExpansion = 256;

inline void BoundEntities(QXmlStreamReader& xml) {
    xml.setEntityExpansionLimit(int(kMaxEntityExpansion));
}

// The reason a part failed to parse: amplification by entities is refused as too much text,
// anything else is damage. part names the member of a package ("word/document.xml"), if any.
inline DocumentError XmlFailure(const QXmlStreamReader& xml, Format format, const QString& part) {
    if (xml.errorString().contains(QStringLiteral("expansion limit"), Qt::CaseInsensitive))
        return DocumentError(TooMuchTextReason(format));
    const QString where = part.isEmpty() ? QStringLiteral("it") : part;
    return damaged(FormatName(format), QStringLiteral("%1 is not well-formed XML (%2, line %3)")
                                           .arg(where, xml.errorString())
                                           .arg(xml.lineNumber()));
}

} // namespace lumivox::documents
