/*
 * Builds ID3v2 tags for finished MP3 files with TagLib and reads back the source record a tag
 * holds. RenderId3v2 turns an Mp3Tags and a chapter list into tag bytes. WriteMp3Tags writes those
 * bytes, then copies the old file's audio after them, skipping any leading tag it had.
 * ReadSourceRecord hands only the leading tag's bytes to TagLib, or passes M4B and Ogg files to
 * ReadAudiobookSourceRecord. SourceRecordOf makes the record of a source as it is now, which a
 * caller can compare with the one read back.
 */
#include "Mp3Tags.h"

#include "AudiobookTags.h"
#include "base/CommitFile.h"
#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/InputFile.h"
#include "LanguageCode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

namespace lumivox {

namespace {

TagLib::String str(const QString& s) {
    return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8);
}

// ID3v2.3 knows no UTF-8: its Unicode text is UTF-16 with a byte-order mark.
TagLib::String::Type encodingFor(Id3Version version) {
    return version == Id3Version::V23 ? TagLib::String::UTF16 : TagLib::String::UTF8;
}

// TagLib renders a frame by its own header's version (frame sizes are synchsafe only in 2.4);
// it sets that of the tag's own frames when rendering, but not of the frames inside a chapter.
class VersionedTextFrame : public TagLib::ID3v2::TextIdentificationFrame {
public:
    VersionedTextFrame(const char* id, const QString& value, Id3Version version)
        : TextIdentificationFrame(id, encodingFor(version)) {
        setText(str(value));
        header()->setVersion(unsigned(version));
    }
};

TagLib::ID3v2::Frame* textFrame(const char* id, const QString& value, Id3Version version) {
    return new VersionedTextFrame(id, value, version);
}

// Empty values give no frame, so an unset field leaves nothing for players to show.
void addText(TagLib::ID3v2::Tag& tag, const char* id, const QString& value, Id3Version version) {
    if (!value.isEmpty())
        tag.addFrame(textFrame(id, value, version));
}

// The most of a file's leading tag that is read to find the source record.
constexpr qint64 kMaxTagRead = 16 * 1024 * 1024;

constexpr unsigned kNoOffset = 0xFFFFFFFF; // chapters are placed by time only

// The size of the ID3v2 tag at the start of the file's first bytes, 0 when there is none.
qint64 leadingTagSize(const unsigned char* d, qint64 size) {
    if (size < 10 || d[0] != 'I' || d[1] != 'D' || d[2] != '3')
        return 0;
    // Bytes 6 to 9 are a synchsafe size of seven bits each, counting the tag after its ten-byte
    // header: bytes 00 00 02 01 give 2 << 7 | 1 = 257, so the tag takes 267 bytes.
    const qint64 body =
        (d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F);
    // Flag 0x10 in byte 5 marks a ten-byte footer, which the body size leaves out.
    return 10 + body + ((d[5] & 0x10) ? 10 : 0);
}

} // namespace

QString SourceRecordText(const SourceRecord& r) {
    return QStringLiteral("%1\t%2\t%3").arg(r.path).arg(r.size).arg(r.modified);
}

// Splits at the last two tabs, so a path may hold tabs: "/a\tb\t120\t5" gives path "/a\tb", size
// 120, time 5. Fewer tabs, an empty path or a field that is no integer gives an empty record.
SourceRecord ParseSourceRecord(const QString& text) {
    const qsizetype second = text.lastIndexOf(u'\t');
    const qsizetype first = second > 0 ? text.lastIndexOf(u'\t', second - 1) : -1;
    if (first <= 0)
        return {};
    bool sizeOk = false, timeOk = false;
    SourceRecord r{text.left(first), text.mid(first + 1, second - first - 1).toLongLong(&sizeOk),
                   text.mid(second + 1).toLongLong(&timeOk)};
    return sizeOk && timeOk ? r : SourceRecord{};
}

QByteArray RenderId3v2(const Mp3Tags& tags, const QList<ChapterMark>& chapters) {
    TagLib::ID3v2::Tag tag;
    const Id3Version v = tags.version;
    addText(tag, "TIT2", tags.title, v);
    addText(tag, "TPE1", tags.artist, v);
    addText(tag, "TALB", tags.album, v);
    // Track 3 of 12 gives "3/12"; with no count, just "3". A track of 0 or below writes no TRCK.
    if (tags.track > 0)
        addText(tag, "TRCK",
                tags.trackCount > 0 ? QStringLiteral("%1/%2").arg(tags.track).arg(tags.trackCount)
                                    : QString::number(tags.track),
                v);
    addText(tag, "TLAN", Iso639_2Code(tags.language), v); // ID3 asks for ISO 639-2 codes
    addText(tag, "TSSE", tags.encoderSettings, v);
    if (!tags.source.isEmpty()) {
        // The record goes into a TXXX frame whose description is kSourceRecordFrame;
        // ReadSourceRecord finds it by that description and ParseSourceRecord reads its value.
        auto* record = new TagLib::ID3v2::UserTextIdentificationFrame(encodingFor(v));
        record->setDescription(TagLib::String(kSourceRecordFrame, TagLib::String::Latin1));
        record->setText(str(SourceRecordText(tags.source)));
        tag.addFrame(record);
    }
    if (!tags.comment.isEmpty()) {
        auto* comment = new TagLib::ID3v2::CommentsFrame(encodingFor(v));
        comment->setLanguage("eng");
        comment->setText(str(tags.comment));
        tag.addFrame(comment);
    }
    if (!tags.cover.isEmpty()) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType(str(tags.cover.mimeType));
        picture->setPicture(
            TagLib::ByteVector(tags.cover.data.constData(), unsigned(tags.cover.data.size())));
        tag.addFrame(picture);
    }
    if (!chapters.isEmpty()) {
        auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc");
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        for (qsizetype i = 0; i < chapters.size(); ++i) {
            const ChapterMark& c = chapters[i];
            const QByteArray id = QByteArray("chp") + QByteArray::number(i);
            const TagLib::ByteVector elementId(id.constData(), unsigned(id.size()));
            TagLib::ID3v2::FrameList embedded;
            embedded.append(textFrame("TIT2", c.title, v));
            // A negative start becomes 0, and an end before the start becomes the start, so a
            // chapter never runs backwards: start -5 and end -1 give 0 to 0.
            const qint64 start = std::max<qint64>(0, c.startMs);
            tag.addFrame(new TagLib::ID3v2::ChapterFrame(elementId, unsigned(start),
                                                         unsigned(std::max(start, c.endMs)),
                                                         kNoOffset, kNoOffset, embedded));
            toc->addChildElement(elementId);
        }
        tag.addFrame(toc);
    }
    const TagLib::ByteVector rendered =
        tag.render(v == Id3Version::V23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    return QByteArray(rendered.data(), qsizetype(rendered.size()));
}

void WriteMp3Tags(const QString& path, const Mp3Tags& tags, const QList<ChapterMark>& chapters) {
    const QByteArray tag = RenderId3v2(tags, chapters);
    InputFile in = InputFile::open(path);
    CommitFile out(path); // keeps a read-only file, and the file's permissions
    out.write(tag);
    // The audio starts after the tag the file has now.
    char head[10] = {};
    // The old file's first ten bytes hold an ID3v2 header if it has one; a shorter file gives
    // fewer bytes and then counts as having no tag.
    const qint64 headSize = in.read(head, sizeof head);
    const qint64 audioStart =
        qint64(leadingTagSize(reinterpret_cast<const unsigned char*>(head), headSize));
    // at is the old file's offset of the chunk in hand, and each chunk writes only its bytes past
    // audioStart. With a 267-byte old tag, head (at 0, n 10) skips all 10, the next block (at 10)
    // skips 257, and later blocks skip none.
    char block[1 << 16];
    qint64 at = 0;
    for (qint64 n = headSize; n > 0; at += n, n = in.read(block, sizeof block)) {
        const char* from = at == 0 ? head : block;
        const qint64 skip = std::clamp<qint64>(audioStart - at, 0, n);
        out.write(from + skip, n - skip);
    }
    // The copy takes the file's place only here, once every byte is written.
    out.commit();
}

SourceRecord ReadSourceRecord(const QString& mp3) {
    // O_NONBLOCK keeps the open from waiting on a FIFO or device; fstat below then turns away
    // anything but a regular file.
    const int fd = ::open(QFile::encodeName(mp3).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    unsigned char head[10] = {};
    bool otherFormat = false; // an M4B or Opus file of the run keeps its record in its tags
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head)) {
        otherFormat = std::memcmp(head + 4, "ftyp", 4) == 0 || std::memcmp(head, "OggS", 4) == 0;
        const qint64 size = leadingTagSize(head, sizeof head);
        // A tag over kMaxTagRead, or a short read, leaves bytes empty, which gives an empty record
        // rather than a partial one.
        if (size > 0 && size <= kMaxTagRead) {
            bytes.resize(size);
            if (::pread(fd, bytes.data(), size_t(size), 0) != ssize_t(size))
                bytes.clear();
        }
    }
    ::close(fd);
    if (otherFormat)
        return ReadAudiobookSourceRecord(mp3, head, sizeof head);
    if (bytes.isEmpty())
        return {};
    // TagLib reads the tag from the bytes read, not from the file.
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag() : nullptr;
    if (!tag)
        return {};
    auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(
        tag, TagLib::String(kSourceRecordFrame, TagLib::String::Latin1));
    // TagLib's TXXX field list holds the description first and the value second; a frame with no
    // value counts as no record.
    if (!frame || frame->fieldList().size() < 2)
        return {};
    return ParseSourceRecord(QString::fromStdString(frame->fieldList()[1].to8Bit(true)));
}

// stat follows symlinks, so a link records its own cleaned absolute path with its target's size
// and time; anything but a regular file gives an empty record.
SourceRecord SourceRecordOf(const QString& source) {
    const QFileInfo info(source);
    struct stat st {};
    if (::stat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Only whole seconds are kept, so two records of a file changed within the same second compare
    // equal.
    return {QDir::cleanPath(info.absoluteFilePath()), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec)};
}

} // namespace lumivox
