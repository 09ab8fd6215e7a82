#include "Mp3Tags.h"

#include "base/CommitFile.h"
#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <QFile>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

namespace lumivox {

namespace {

TagLib::String str(const QString& s) {
    return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8);
}

void addText(TagLib::ID3v2::Tag& tag, const char* id, const QString& value) {
    if (value.isEmpty())
        return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(str(value));
    tag.addFrame(frame);
}

constexpr unsigned kNoOffset = 0xFFFFFFFF; // chapters are placed by time only

// The size of the ID3v2 tag at the start of the file's first bytes, 0 when there is none.
qint64 leadingTagSize(const unsigned char* d, qint64 size) {
    if (size < 10 || d[0] != 'I' || d[1] != 'D' || d[2] != '3')
        return 0;
    const qint64 body =
        (d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F);
    return 10 + body + ((d[5] & 0x10) ? 10 : 0);
}

} // namespace

QByteArray RenderId3v2(const Mp3Tags& tags, const QList<ChapterMark>& chapters) {
    TagLib::ID3v2::Tag tag;
    addText(tag, "TIT2", tags.title);
    addText(tag, "TPE1", tags.artist);
    addText(tag, "TALB", tags.album);
    if (tags.track > 0)
        addText(tag, "TRCK",
                tags.trackCount > 0 ? QStringLiteral("%1/%2").arg(tags.track).arg(tags.trackCount)
                                    : QString::number(tags.track));
    addText(tag, "TLAN", tags.language);
    addText(tag, "TSSE", tags.encoderSettings);
    if (!tags.comment.isEmpty()) {
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("eng");
        comment->setText(str(tags.comment));
        tag.addFrame(comment);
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
            auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            title->setText(str(c.title));
            embedded.append(title);
            const qint64 start = std::max<qint64>(0, c.startMs);
            tag.addFrame(new TagLib::ID3v2::ChapterFrame(elementId, unsigned(start),
                                                         unsigned(std::max(start, c.endMs)),
                                                         kNoOffset, kNoOffset, embedded));
            toc->addChildElement(elementId);
        }
        tag.addFrame(toc);
    }
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v4);
    return QByteArray(rendered.data(), qsizetype(rendered.size()));
}

void WriteMp3Tags(const QString& path, const Mp3Tags& tags, const QList<ChapterMark>& chapters) {
    const QByteArray tag = RenderId3v2(tags, chapters);
    InputFile in = InputFile::open(path);
    CommitFile out(path); // keeps a read-only file, and the file's permissions
    out.write(tag);
    // The audio starts after the tag the file has now.
    char head[10] = {};
    const qint64 headSize = in.read(head, sizeof head);
    const qint64 audioStart =
        qint64(leadingTagSize(reinterpret_cast<const unsigned char*>(head), headSize));
    char block[1 << 16];
    qint64 at = 0;
    for (qint64 n = headSize; n > 0; at += n, n = in.read(block, sizeof block)) {
        const char* from = at == 0 ? head : block;
        const qint64 skip = std::clamp<qint64>(audioStart - at, 0, n);
        out.write(from + skip, n - skip);
    }
    out.commit();
}

} // namespace lumivox
