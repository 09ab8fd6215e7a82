#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumivox {

class Interaction;

// The whole file as text: empty text when it does not exist, "empty file" when it has no
// bytes. Read failures rise to the caller.
QString ReadFileText(const QString& path);
// Replaces the file with the text (UTF-8). The old file stays until the new one is complete.
void WriteFileText(const QString& text, const QString& path);
// Creates the file with the bytes unless a file is there already.
void WriteBytesIfMissing(const QByteArray& bytes, const QString& path);
void DeleteFileSafe(const QString& path);                             // never raises
void CopyFileSafe(const QString& source, const QString& destination); // never raises

inline constexpr qsizetype kPieceSize = 65536;
// The file's text in pieces of 65536 characters, under its own error report.
QStringList ReadFileToStringFSO(Interaction& ui, const QString& path);

} // namespace lumivox
