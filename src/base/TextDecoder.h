#pragma once

#include <memory>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace lumivox {

// The one decoder every text reader uses. The encoding is decided, in this order, by
//  1. a byte-order mark (UTF-8, UTF-16 LE/BE), which is not part of the text;
//  2. the pattern of UTF-16 without a mark (the high byte of every pair nearly constant,
//     typically zero);
//  3. valid UTF-8;
//  4. the detection library (uchardet): Windows-1251, ISO-8859-2, KOI8-R, Shift-JIS, GB18030
//     and the other encodings it knows;
//  5. Windows-1252 when nothing else fits.
struct TextEncoding {
    QByteArray name;        // "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252" or a library name
    qsizetype bomBytes = 0; // bytes of the byte-order mark at the start
};

// How many bytes from the start the detection looks at.
inline constexpr qsizetype kDetectionSampleBytes = 1 << 20;

// The encoding of a text whose first bytes are sample; wholeIsUtf8 tells whether all of the
// text (not only the sample) is valid UTF-8.
TextEncoding DetectTextEncoding(QByteArrayView sample, bool wholeIsUtf8);

// Checks UTF-8 validity block by block, for texts read in pieces.
class Utf8Validator {
public:
    void add(QByteArrayView bytes);
    bool valid() const { return valid_ && pending_ == 0; } // after the last block
private:
    bool valid_ = true;
    int pending_ = 0;       // continuation bytes still expected
    unsigned char low_ = 0; // bounds of the next continuation byte (overlongs, surrogates)
    unsigned char high_ = 0;
};

// Decodes a text in the given encoding block by block: a character split between two blocks
// comes out whole. The byte-order mark is skipped.
class TextDecoderStream {
public:
    explicit TextDecoderStream(const TextEncoding& encoding);
    ~TextDecoderStream();
    QString decode(QByteArrayView bytes);
    QString finish(); // what an incomplete last character leaves: a replacement character
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole text of the bytes, decoded as above.
QString decodeText(const QByteArray& bytes);

// Windows-1252 to Unicode, byte by byte.
QString decodeWindows1252(QByteArrayView bytes);

// Text files are written as UTF-8 without a byte-order mark.
QByteArray encodeText(const QString& text);

} // namespace lumivox
