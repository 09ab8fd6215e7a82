#pragma once

#include <QString>
#include <stdexcept>

namespace lumivox::documents {

// Raised inside the readers with the one reason a document cannot be read; ExtractDocument
// turns it into Extraction::failure.
class DocumentError : public std::runtime_error {
public:
    explicit DocumentError(const QString& reason)
        : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// "the EPUB is damaged: <detail>"
inline DocumentError damaged(const QString& formatName, const QString& detail) {
    return DocumentError(QStringLiteral("the %1 is damaged: %2").arg(formatName, detail));
}

// Bounds of every read.
inline constexpr qint64 kMaxMarkupBytes = 256LL * 1024 * 1024;    // an HTML, Markdown or FB2 file
inline constexpr qint64 kMaxDocumentBytes = 2047LL * 1024 * 1024; // any document file
inline constexpr qint64 kMaxMemberBytes = 256LL * 1024 * 1024;    // one unpacked zip member
inline constexpr qint64 kMaxUnpackedBytes = 1024LL * 1024 * 1024; // all members of one file
inline constexpr qint64 kBombRatio = 100;               // unpacked / packed beyond this ...
inline constexpr qint64 kBombMinimum = 8 * 1024 * 1024; // ... for a member at least this big
inline constexpr int kMaxMembers = 50000;

} // namespace lumivox::documents
