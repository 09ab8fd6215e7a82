/*
 * Gives finished M4B files their iTunes tags through TagLib and reads the source record back from
 * M4B or Opus files. Strings cross between Qt and TagLib as UTF-8 through the two helpers. Writing
 * opens the file without its audio properties, sets the fields and saves. Reading picks the
 * container from the caller's first bytes, looks up the source key and hands its first value to
 * ParseSourceRecord.
 */
#include "AudiobookTags.h"

#include "base/Failure.h"

#include <cstring>
#include <QFile>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

namespace lumivox {

namespace {

TagLib::String str(const QString& s) {
    return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8);
}

QString qstr(const TagLib::String& s) {
    // to8Bit(true) yields UTF-8, which fromStdString decodes, so the text round-trips with str.
    return QString::fromStdString(s.to8Bit(true));
}

} // namespace

void WriteM4bTags(const QString& path, const Mp3Tags& tags) {
    // The false argument skips reading audio properties: only the tag atoms are needed.
    TagLib::MP4::File file(QFile::encodeName(path).constData(), false);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag)
        throw Failure(FailureKind::BadFormat,
                      QStringLiteral("The M4B file %1 cannot be tagged").arg(path), path);
    tag->setTitle(str(tags.title));
    tag->setArtist(str(tags.artist));
    tag->setAlbum(str(tags.album));
    tag->setComment(str(tags.comment));
    // A track of 0 or less sets no "trkn" item, leaving any item already in the file as it is.
    if (tags.track > 0)
        tag->setItem("trkn", TagLib::MP4::Item(tags.track, tags.trackCount));
    if (!tags.encoderSettings.isEmpty())
        tag->setItem("\251too", TagLib::StringList(str(tags.encoderSettings)));
    if (!tags.source.isEmpty())
        tag->setItem(kM4bSourceItem, TagLib::StringList(str(SourceRecordText(tags.source))));
    if (!tags.cover.isEmpty()) {
        // Any type other than exactly "image/png", an empty one included, is tagged as JPEG.
        const auto kind = tags.cover.mimeType == u"image/png" ? TagLib::MP4::CoverArt::PNG
                                                              : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(
            TagLib::MP4::CoverArt(kind, TagLib::ByteVector(tags.cover.data.constData(),
                                                           unsigned(tags.cover.data.size()))));
        tag->setItem("covr", covers);
    }
    // A failed save is reported as a full disk, the likeliest cause once the file opened and took
    // tags.
    if (!file.save())
        throw Failure(FailureKind::DiskFull,
                      QStringLiteral("The tags of %1 could not be written").arg(path), path);
}

SourceRecord ReadAudiobookSourceRecord(const QString& path, const unsigned char* head,
                                       qint64 headSize) {
    const QByteArray name = QFile::encodeName(path);
    QString text;
    // An MP4 file begins with a 4-byte box size followed by the box type "ftyp", so bytes 4 to 7
    // are compared and at least 8 are needed.
    if (headSize >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) {
        TagLib::MP4::File file(name.constData(), false);
        TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
        if (tag && tag->contains(kM4bSourceItem)) {
            const TagLib::StringList values = tag->item(kM4bSourceItem).toStringList();
            if (!values.isEmpty())
                text = qstr(values.front());
        }
    } else if (headSize >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        TagLib::Ogg::Opus::File file(name.constData(), false);
        TagLib::Ogg::XiphComment* tag = file.isValid() ? file.tag() : nullptr;
        if (tag) {
            const TagLib::Ogg::FieldListMap fields = tag->fieldListMap();
            const auto it = fields.find(kOpusSourceField);
            // Only the first value of the field is used; an empty list is treated as absent.
            if (it != fields.end() && !it->second.isEmpty())
                text = qstr(it->second.front());
        }
    }
    // The text stays empty when neither signature matches or the key is absent, and
    // ParseSourceRecord gets that empty text.
    return ParseSourceRecord(text);
}

} // namespace lumivox
