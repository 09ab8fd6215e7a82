#pragma once

#include "base/TextDecoder.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QString>

namespace lumivox {

// A text file read piece by piece, so that a file of any size or shape is cut into chunks
// with bounded memory. A file of up to kWholeFileLimit bytes is decoded whole by the one text
// decoder; a larger one block by block in the encoding the same decoder detects.
class SourceText {
public:
    static constexpr qint64 kWholeFileLimit = 16 * 1024 * 1024;

    // Raises a Failure for a file that cannot be read or is not a regular file. keepGoing,
    // when given, is asked between blocks of the check of a large file's encoding; when it
    // says false, open raises "Cancelled".
    static std::unique_ptr<SourceText> open(const QString& path,
                                            const std::function<bool()>& keepGoing = {});
    // Standard input, read once as it comes: its encoding is decided on its first bytes (up to
    // kDetectionSampleBytes). Reads wait for data at most a fraction of a second at a time and
    // ask keepGoing in between, so a stopped run never hangs on a quiet pipe.
    static std::unique_ptr<SourceText> openStandardInput(std::function<bool()> keepGoing);
    ~SourceText();

    // The next piece of the current line, at most maxChars characters (a long line is cut
    // after a space near the limit where it has one, never inside a surrogate pair). lineEnded
    // tells whether the piece ends its line (its terminator, LF, CR LF or CR, is dropped).
    // Returns false at the end of the text.
    bool next(QString& piece, bool& lineEnded, qsizetype maxChars);
    // The bytes of the source read so far.
    qint64 bytesRead() const { return bytesRead_; }

private:
    SourceText(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    bool refill(); // decodes more of the file into text_; false at its end
    void compact();
    qint64 readBlock(char* into, qint64 size);

    std::function<bool()> keepGoing_; // set for standard input only
    int fd_;
    QString path_;
    std::unique_ptr<TextDecoderStream> decoder_; // none when the file was decoded whole
    QString text_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    bool ownsFd_ = true;
    QByteArray head_; // bytes read for the detection and not yet decoded
    qint64 bytesRead_ = 0;
};

// Copies a regular file byte for byte in blocks, every write checked: raises "Disk full",
// "Permission denied", "File not found", "... is not a regular file" and the like, and leaves
// no partial copy behind.
void CopyTextFile(const QString& source, const QString& destination);

} // namespace lumivox
