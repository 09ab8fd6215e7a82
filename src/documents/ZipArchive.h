#pragma once

#include <memory>
#include <QByteArray>
#include <QHash>
#include <QString>

class QuaZip;

namespace lumivox::documents {

// A zip-based document (EPUB, DOCX, ODT) opened for bounded reads: a member is unpacked only
// when its declared and its real size stay under the limits and it does not unpack to far
// more than its packed size (a zip bomb). Failures raise DocumentError naming the format.
class ZipArchive {
public:
    // Opens the archive; a file that is no zip raises "the <format> is damaged: ...".
    ZipArchive(const QString& path, QString formatName);
    ~ZipArchive();

    bool contains(const QString& name) const { return members_.contains(name); }
    // The member's bytes; raises when it is missing, too large, a bomb or unreadable.
    QByteArray read(const QString& name);
    // As read, but an empty array for a missing member.
    QByteArray readIfPresent(const QString& name);

    const QString& formatName() const { return formatName_; }

private:
    struct Member {
        quint64 packed = 0;
        quint64 unpacked = 0;
    };
    std::unique_ptr<QuaZip> zip_;
    QString formatName_;
    QHash<QString, Member> members_;
    qint64 unpackedSoFar_ = 0;
};

// The first bytes of the member "mimetype" if the file is a zip holding one, read with the
// same bounds; empty otherwise. Used to tell EPUB and ODT apart from other zips.
QByteArray ZipMimetype(const QString& path);
// Whether the zip holds a member of that name.
bool ZipContains(const QString& path, const QString& name);

// "2.0 GB", "20 MB", "3 KB"
QString ByteSize(quint64 bytes);

} // namespace lumivox::documents
