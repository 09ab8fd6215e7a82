#pragma once

#include "Document.h"

#include <QByteArray>

// One reader per format. Each raises DocumentError with the one reason a file fails.
namespace lumivox::documents {

Document ReadEpub(const QString& path);
Document ReadPdf(const QString& path);
Document ReadDocx(const QString& path);
Document ReadOdt(const QString& path);
Document ReadHtml(const QByteArray& bytes);
Document ReadMarkdown(const QByteArray& bytes);
Document ReadFb2(const QByteArray& bytes);
Document ReadPlainText(const QString& path);

// A zip whose relationships name a WordprocessingML main part.
bool IsDocxPackage(const QString& path);

// The chapters of a plain text: lines that stand alone and look like headings
// ("Chapter 12", "CHAPTER XII", "Part Two", "Prologue").
QList<Chapter> PlainTextHeadings(const QString& text);

} // namespace lumivox::documents
