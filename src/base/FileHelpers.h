#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumivox {

class Interaction;

// The most the text box takes; larger files are refused with TextBoxTooLargeReason().
inline constexpr qint64 kTextBoxLimitBytes = qint64(64) << 20;
QString TextBoxTooLargeReason(); // follows the path in a message

// The whole file as text: empty text when it does not exist, "empty file" when it has no
// bytes. Read failures rise to the caller, as do a folder, a pipe or a device (InputRefused)
// and a file larger than kTextBoxLimitBytes.
QString ReadFileText(const QString& path);
// Replaces the file with the text (UTF-8). The old file stays until the new one is complete.
void WriteFileText(const QString& text, const QString& path);
// Creates the file with the bytes unless a file is there already.
void WriteBytesIfMissing(const QByteArray& bytes, const QString& path);
void DeleteFileSafe(const QString& path);                             // never raises
void CopyFileSafe(const QString& source, const QString& destination); // never raises

inline constexpr qsizetype kPieceSize = 65536;
// The file's text in pieces of 65536 characters, under its own error report. What is not a
// regular file, or larger than kTextBoxLimitBytes, is refused at its first statement.
QStringList ReadFileToStringFSO(Interaction& ui, const QString& path);

} // namespace lumivox
