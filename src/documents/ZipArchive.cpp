/*
 * Wraps a QuaZip archive for bounded reads. The constructor opens it, refuses too many entries,
 * and records each member's packed and unpacked sizes into members_. read checks those declared
 * sizes, the bomb ratio and the running total unpackedSoFar_ before unpacking, then holds the real
 * bytes to the declaration. The free functions open a throwaway archive and turn any DocumentError
 * into an empty or false answer.
 */
#include "ZipArchive.h"

#include "DocumentError.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace lumivox::documents {

// Binary units: 1536 bytes give (1536 + 1023) / 1024 = 2 KB, so any non-empty size shows at least
// 1 KB. MB is truncated, so 25 MB plus a byte shows 25 MB, and GB keeps one decimal.
QString ByteSize(quint64 bytes) {
    if (bytes >= 1024ULL * 1024 * 1024)
        return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 1);
    if (bytes >= 1024ULL * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}

ZipArchive::ZipArchive(const QString& path, QString formatName)
    : zip_(std::make_unique<QuaZip>(path)), formatName_(std::move(formatName)) {
    if (!zip_->open(QuaZip::mdUnzip))
        throw damaged(formatName_, QStringLiteral("it is not a readable zip archive"));
    // Counted before the file list is loaded, so an archive with more than kMaxMembers entries is
    // refused before that list is built.
    if (zip_->getEntriesCount() > kMaxMembers)
        throw DocumentError(QStringLiteral("the %1 is refused: it holds %2 files, more than %3")
                                .arg(formatName_)
                                .arg(zip_->getEntriesCount())
                                .arg(kMaxMembers));
    const QList<QuaZipFileInfo64> infos = zip_->getFileInfoList64();
    if (zip_->getZipError() != 0)
        throw damaged(formatName_, QStringLiteral("its list of files cannot be read"));
    for (const QuaZipFileInfo64& info : infos)
        members_.insert(info.name, {info.compressedSize, info.uncompressedSize});
}

ZipArchive::~ZipArchive() = default;

QByteArray ZipArchive::readIfPresent(const QString& name) {
    return contains(name) ? read(name) : QByteArray();
}

QByteArray ZipArchive::read(const QString& name) {
    const auto found = members_.constFind(name);
    if (found == members_.constEnd())
        throw damaged(formatName_, QStringLiteral("%1 is missing").arg(name));
    const Member member = *found;
    // The declared sizes are checked before anything is unpacked ...
    if (member.unpacked > quint64(kMaxMemberBytes))
        throw DocumentError(
            QStringLiteral("the %1 is refused: %2 unpacks to %3, more than %4")
                .arg(formatName_, name, ByteSize(member.unpacked), ByteSize(kMaxMemberBytes)));
    // With a packed size of 0 taken as 1, a member is a bomb when it unpacks to at least
    // kBombMinimum and to more than kBombRatio times its packed bytes; members smaller than
    // kBombMinimum pass whatever their ratio.
    const auto bomb = [&](quint64 unpacked) {
        return unpacked >= quint64(kBombMinimum) &&
               unpacked > quint64(kBombRatio) * std::max<quint64>(member.packed, 1);
    };
    const auto refuseBomb = [&] {
        return DocumentError(
            QStringLiteral("the %1 is refused as a zip bomb: %2 unpacks to more than %3 times "
                           "its packed size")
                .arg(formatName_, name, QString::number(kBombRatio)));
    };
    if (bomb(member.unpacked))
        throw refuseBomb();
    // unpackedSoFar_ counts only members already read, so this limit spans every read call on the
    // same object.
    if (unpackedSoFar_ + qint64(member.unpacked) > kMaxUnpackedBytes)
        throw DocumentError(QStringLiteral("the %1 is refused: its files unpack to more than %2")
                                .arg(formatName_, ByteSize(kMaxUnpackedBytes)));
    if (!zip_->setCurrentFile(name))
        throw damaged(formatName_, QStringLiteral("%1 cannot be found").arg(name));
    QuaZipFile file(zip_.get());
    if (!file.open(QIODevice::ReadOnly))
        throw damaged(formatName_, QStringLiteral("%1 cannot be opened").arg(name));
    // ... and the real size while unpacking: a member never grows past what it declared.
    QByteArray bytes;
    bytes.reserve(qsizetype(member.unpacked));
    char buffer[65536];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got < 0)
            throw damaged(formatName_, QStringLiteral("%1 cannot be unpacked").arg(name));
        if (got == 0)
            break;
        // Checked before appending, so bytes never holds more than the declared size.
        if (quint64(bytes.size() + got) > member.unpacked)
            throw damaged(formatName_,
                          QStringLiteral("%1 unpacks to more than it declares").arg(name));
        bytes.append(buffer, got);
    }
    file.close();
    if (file.getZipError() != 0)
        throw damaged(formatName_, QStringLiteral("%1 fails its checksum").arg(name));
    // A member shorter than declared is damage too, so a successful read returns exactly
    // member.unpacked bytes.
    if (quint64(bytes.size()) != member.unpacked)
        throw damaged(formatName_, QStringLiteral("%1 is cut short").arg(name));
    unpackedSoFar_ += bytes.size();
    return bytes;
}

QByteArray ZipMimetype(const QString& path) {
    try {
        ZipArchive zip(path, QStringLiteral("zip"));
        if (!zip.contains(QStringLiteral("mimetype")))
            return QByteArray();
        // At most 256 bytes are kept and surrounding white space is trimmed, so a trailing newline
        // does not change the answer.
        return zip.read(QStringLiteral("mimetype")).left(256).trimmed();
    } catch (const DocumentError&) {
        return QByteArray();
    }
}

bool ZipContains(const QString& path, const QString& name) {
    try {
        return ZipArchive(path, QStringLiteral("zip")).contains(name);
    } catch (const DocumentError&) {
        return false;
    }
}

} // namespace lumivox::documents
