#include "TextDecoder.h"

#include <algorithm>
#include <array>
#include <QStringDecoder>
#include <uchardet/uchardet.h>

namespace lumivox {

namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252. The five bytes the code page leaves
// undefined map to the C1 control with the same value, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const QByteArray kUtf8 = QByteArrayLiteral("UTF-8");
const QByteArray kUtf16Le = QByteArrayLiteral("UTF-16LE");
const QByteArray kUtf16Be = QByteArrayLiteral("UTF-16BE");
const QByteArray kWindows1252 = QByteArrayLiteral("windows-1252");

// A control character that no text file holds (tab, line feed, form feed and carriage return
// are text).
bool isStrayControl(char16_t unit) {
    return unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\f' && unit != u'\r';
}

// UTF-16 without a mark in one byte order: the high byte of nearly every pair is one of very
// few values (zero for Latin text, the script's block otherwise), the low byte varies, and the
// units decode to text without stray control characters or broken surrogate pairs.
bool looksLikeUtf16(QByteArrayView sample, bool bigEndian) {
    const qsizetype pairs = sample.size() / 2;
    if (pairs < 4)
        return false;
    std::array<qsizetype, 256> highCounts{};
    qsizetype lowZeros = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    for (qsizetype i = 0; i < pairs; ++i) {
        const unsigned char high = bigEndian ? p[2 * i] : p[2 * i + 1];
        const unsigned char low = bigEndian ? p[2 * i + 1] : p[2 * i];
        ++highCounts[high];
        lowZeros += low == 0;
    }
    if (lowZeros * 50 > pairs)
        return false; // NULs in the low bytes: not this byte order
    std::array<qsizetype, 256> sorted = highCounts;
    std::partial_sort(sorted.begin(), sorted.begin() + 2, sorted.end(), std::greater<>());
    const auto dominant =
        std::max_element(highCounts.begin(), highCounts.end()) - highCounts.begin();
    std::array<bool, 256> lowSeen{};
    int lowDistinct = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        const unsigned char low = bigEndian ? p[2 * i + 1] : p[2 * i];
        lowDistinct += !lowSeen[low];
        lowSeen[low] = true;
    }
    const bool latin = highCounts[0] * 5 >= pairs; // a fifth of the pairs have a zero high byte
    // One non-Latin script: its block's high byte (below 0x20) dominates while the low bytes
    // vary. A line of one repeated ASCII character is not this.
    const bool oneScript =
        (sorted[0] + sorted[1]) * 10 >= pairs * 9 && dominant < 0x20 && lowDistinct >= 8;
    if (!latin && !oneScript)
        return false;
    bool expectLow = false;
    for (qsizetype i = 0; i < pairs; ++i) {
        const char16_t unit = bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1])
                                        : char16_t(p[2 * i + 1] << 8 | p[2 * i]);
        if (isStrayControl(unit))
            return false;
        const bool high = QChar::isHighSurrogate(unit), low = QChar::isLowSurrogate(unit);
        if ((expectLow && !low) || (!expectLow && low))
            return false;
        expectLow = high;
    }
    return true;
}

// What the detection library says of a text that is not UTF-8, as a name our decoders take.
QByteArray detectedLegacyEncoding(QByteArrayView sample) {
    uchardet_t detector = uchardet_new();
    QByteArray name;
    if (uchardet_handle_data(detector, sample.data(), size_t(sample.size())) == 0) {
        uchardet_data_end(detector);
        name = QByteArray(uchardet_get_charset(detector)).toUpper();
    }
    uchardet_delete(detector);
    // Western European text, and what the library cannot name, reads as Windows-1252 (its
    // superset of ISO-8859-1 keeps the curly quotes in 0x80..0x9F).
    if (name.isEmpty() || name == "ASCII" || name == "UTF-8" || name == "ISO-8859-1" ||
        name == "WINDOWS-1252" || name.startsWith("UTF-16") || name.startsWith("UTF-32"))
        return kWindows1252;
    if (!QStringDecoder(name.constData()).isValid())
        return kWindows1252;
    return name;
}

} // namespace

void Utf8Validator::add(QByteArrayView bytes) {
    if (!valid_)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (pending_ > 0) {
            if (b < low_ || b > high_) {
                valid_ = false;
                return;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        if (b < 0x80)
            continue;
        low_ = 0x80;
        high_ = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = 2;
            if (b == 0xE0)
                low_ = 0xA0; // no overlong forms
            else if (b == 0xED)
                high_ = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = 3;
            if (b == 0xF0)
                low_ = 0x90;
            else if (b == 0xF4)
                high_ = 0x8F; // nothing beyond U+10FFFF
        } else {
            valid_ = false;
            return;
        }
    }
}

TextEncoding DetectTextEncoding(QByteArrayView sample, bool wholeIsUtf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    const qsizetype n = sample.size();
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return {kUtf8, 3};
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return {kUtf16Le, 2};
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return {kUtf16Be, 2};
    // Before the UTF-8 test: Latin text in UTF-16 is valid UTF-8 full of NULs.
    if (looksLikeUtf16(sample, false))
        return {kUtf16Le, 0};
    if (looksLikeUtf16(sample, true))
        return {kUtf16Be, 0};
    if (wholeIsUtf8)
        return {kUtf8, 0};
    return {detectedLegacyEncoding(sample), 0};
}

struct TextDecoderStream::Impl {
    bool windows1252 = false;
    QStringDecoder decoder;
    qsizetype skip = 0;
    bool utf16 = false;
    qint64 decodedBytes = 0;
};

TextDecoderStream::TextDecoderStream(const TextEncoding& encoding)
    : impl_(std::make_unique<Impl>()) {
    impl_->skip = encoding.bomBytes;
    impl_->utf16 = encoding.name.startsWith("UTF-16");
    if (encoding.name == kWindows1252) {
        impl_->windows1252 = true;
        return;
    }
    // The mark was skipped above; a U+FEFF after it is text and stays.
    impl_->decoder =
        QStringDecoder(encoding.name.constData(), QStringDecoder::Flag::ConvertInitialBom);
    if (!impl_->decoder.isValid())
        impl_->windows1252 = true;
}

TextDecoderStream::~TextDecoderStream() = default;

QString TextDecoderStream::decode(QByteArrayView bytes) {
    if (impl_->skip > 0) {
        const qsizetype skipped = std::min(impl_->skip, bytes.size());
        bytes = bytes.sliced(skipped);
        impl_->skip -= skipped;
    }
    impl_->decodedBytes += bytes.size();
    if (impl_->windows1252)
        return decodeWindows1252(bytes);
    return impl_->decoder.decode(bytes);
}

QString TextDecoderStream::finish() {
    // An odd trailing byte cannot form a UTF-16 unit; it is shown as a replacement character.
    if (impl_->utf16 && impl_->decodedBytes % 2)
        return QString(QChar::ReplacementCharacter);
    return QString();
}

QString decodeWindows1252(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = p[i];
        out[i] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

QString decodeText(const QByteArray& bytes) {
    Utf8Validator utf8;
    utf8.add(bytes);
    TextDecoderStream decoder(DetectTextEncoding(
        QByteArrayView(bytes).first(std::min(bytes.size(), kDetectionSampleBytes)), utf8.valid()));
    return decoder.decode(bytes) + decoder.finish();
}

QByteArray encodeText(const QString& text) {
    return text.toUtf8();
}

} // namespace lumivox
