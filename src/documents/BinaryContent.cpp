#include "BinaryContent.h"

#include "base/TextDecoder.h"

#include <array>
#include <string_view>

namespace lumivox::documents {

bool HasBinaryMagic(const QByteArray& head) {
    static constexpr std::array<std::string_view, 27> kMagic{{
        {"\xFF\xD8\xFF", 3},      // JPEG
        {"\x89PNG\r\n\x1A\n", 8}, // PNG
        {"GIF87a", 6},            // GIF
        {"GIF89a", 6},            //
        {"II*\0", 4},             // TIFF
        {"MM\0*", 4},             //
        {"RIFF", 4},              // WAV, AVI, WebP
        {"OggS", 4},              // Ogg audio and video
        {"ID3", 3},               // MP3 with tags
        {"fLaC", 4},              // FLAC
        {"\x1A\x45\xDF\xA3", 4},  // Matroska, WebM
        {"\x1F\x8B", 2},          // gzip
        {"BZh", 3},               // bzip2 (checked below)
        {"\xFD"
         "7zXZ\0",
         6},                       // xz
        {"7z\xBC\xAF\x27\x1C", 6}, // 7-Zip
        {"Rar!\x1A\x07", 6},       // RAR
        {"PK\x05\x06", 4},         // empty zip
        {"\x28\xB5\x2F\xFD", 4},   // zstd
        {"\x7F"
         "ELF",
         4},                                     // programs
        {"\xCA\xFE\xBA\xBE", 4},                 // Java classes
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8}, // old Office files
        {"SQLite format 3\0", 16},               // databases
        {"wOFF", 4},                             // web fonts
        {"wOF2", 4},                             //
        {"OTTO", 4},                             // OpenType fonts
        {"\0\x01\0\0\0", 5},                     // TrueType fonts
        {"\0\0\x01\0", 4},                       // icons
    }};
    for (const std::string_view magic : kMagic) {
        if (!head.startsWith(QByteArrayView(magic.data(), qsizetype(magic.size()))))
            continue;
        if (magic == std::string_view("BZh", 3))
            return head.size() >= 10 && head.mid(4, 6) == QByteArrayView("1AY&SY");
        return true;
    }
    // MPEG audio frames, and MP4, QuickTime, HEIC and M4A by their "ftyp" box.
    const auto byte = [&](qsizetype i) { return i < head.size() ? uchar(head[i]) : 0; };
    if (byte(0) == 0xFF && (byte(1) & 0xE6) == 0xE2 && (byte(2) & 0xF0) != 0xF0)
        return true;
    return head.mid(4, 4) == QByteArrayView("ftyp");
}

QString DecodedStart(const QByteArray& head, bool wholeFile) {
    // A sample cut inside a UTF-8 sequence is still UTF-8: the cut bytes are left out.
    QByteArray checked = head;
    if (!wholeFile) {
        int trail = 0;
        while (trail < 4 && trail < checked.size() &&
               (uchar(checked[checked.size() - 1 - trail]) & 0x80) != 0) {
            const uchar b = uchar(checked[checked.size() - 1 - trail]);
            ++trail;
            if ((b & 0xC0) == 0xC0)
                break;
        }
        checked.chop(trail);
    }
    Utf8Validator validator;
    validator.add(checked);
    const TextEncoding encoding = DetectTextEncoding(head, validator.valid());
    TextDecoderStream decoder(encoding);
    return decoder.decode(head);
}

bool LooksBinary(const QString& decoded) {
    qsizetype odd = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate()) {
            ++i; // a character beyond the first plane (emoji, historic scripts) is text
            continue;
        }
        // Tab, line and page breaks are text; ESC and SUB appear in old terminal and DOS texts.
        const bool control = (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f' &&
                              u != u'\v' && u != 0x1B && u != 0x1A) ||
                             u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0xFFFD;
        // Bytes read as UTF-16 that are none land on unassigned and private code points.
        const QChar::Category category = c.category();
        odd += control || category == QChar::Other_NotAssigned ||
               category == QChar::Other_PrivateUse || category == QChar::Other_Surrogate;
    }
    // A few stray bytes happen in real texts; compressed or machine data has them everywhere.
    return odd > 0 && odd * 100 > decoded.size() * 3;
}

} // namespace lumivox::documents
