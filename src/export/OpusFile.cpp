/*
 * Encodes a job's spoken WAV segments into one mono Ogg Opus file with libopusenc. commentsOf
 * first turns the job's Mp3Tags and chapters into a comments object. EncodeOpus then makes the
 * encoder on the output path with it, sets bitrate and voice mode, feeds it every segment through
 * ReadSegments and drains it. Each libopusenc error checked here becomes a Failure carrying the
 * library's own message.
 */
#include "AudiobookEncoders.h"
#include "AudiobookTags.h"
#include "LanguageCode.h"

#include "base/Failure.h"
#include "speech/WavWriter.h"

#include <functional>
#include <memory>
#include <QFile>

#include <opus/opusenc.h>

// The Opus file: libopusenc writes Ogg Opus with the tags as Vorbis comments, the chapters as
// CHAPTERxxx comments and the cover as a METADATA_BLOCK_PICTURE.
namespace lumivox {

namespace {

constexpr int kOpusBitRate = 16000; // mono speech: wideband voice, about half the MP3

Failure opusFailed(const QString& what, int code) {
    return Failure::engineFailed(
        QStringLiteral("%1 (%2)").arg(what, QString::fromLatin1(ope_strerror(code))));
}

// Deleters for unique_ptr, so the comments and the encoder are freed however encoding ends, thrown
// errors included.
struct CommentsFree {
    void operator()(OggOpusComments* c) const { ope_comments_destroy(c); }
};
struct EncoderFree {
    void operator()(OggOpusEnc* e) const { ope_encoder_destroy(e); }
};

// "HH:MM:SS.mmm", as the chapter comments write a time.
QByteArray chapterTime(qint64 ms) {
    // Negative times clamp to 0; 3723004 ms gives "01:02:03.004".
    ms = std::max<qint64>(0, ms);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QChar(u'0'))
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'))
        .toLatin1();
}

// Empty values give no comment; a failed add throws instead of dropping the field.
void add(OggOpusComments* comments, const char* field, const QString& value) {
    if (value.isEmpty())
        return;
    const int code = ope_comments_add(comments, field, value.toUtf8().constData());
    if (code != OPE_OK)
        throw opusFailed(QStringLiteral("The Opus comments"), code);
}

std::unique_ptr<OggOpusComments, CommentsFree> commentsOf(const AudiobookJob& job) {
    std::unique_ptr<OggOpusComments, CommentsFree> comments(ope_comments_create());
    if (!comments)
        throw std::bad_alloc();
    const Mp3Tags& t = job.tags;
    add(comments.get(), "TITLE", t.title);
    add(comments.get(), "ARTIST", t.artist);
    add(comments.get(), "ALBUM", t.album);
    // Unlike ID3's "3/12", number and total are separate fields, and a total is written even
    // without a track number.
    if (t.track > 0)
        add(comments.get(), "TRACKNUMBER", QString::number(t.track));
    if (t.trackCount > 0)
        add(comments.get(), "TRACKTOTAL", QString::number(t.trackCount));
    add(comments.get(), "LANGUAGE", Iso639_2Code(t.language));
    add(comments.get(), "COMMENT", t.comment);
    if (!t.source.isEmpty())
        add(comments.get(), kOpusSourceField, SourceRecordText(t.source));
    // Chapters count from 1 in three digits: the first gives CHAPTER001 with its start time and
    // CHAPTER001NAME with its title; end times are not written.
    for (qsizetype i = 0; i < job.chapters.size(); ++i) {
        const QByteArray key =
            QByteArray("CHAPTER") + QByteArray::number(i + 1).rightJustified(3, '0');
        add(comments.get(), key.constData(),
            QString::fromLatin1(chapterTime(job.chapters[i].startMs)));
        add(comments.get(), (key + "NAME").constData(), job.chapters[i].title);
    }
    if (!t.cover.isEmpty()) {
        // Picture type 3 is the front cover; no description is given.
        const int code = ope_comments_add_picture_from_memory(
            comments.get(), t.cover.data.constData(), size_t(t.cover.data.size()), 3, nullptr);
        if (code != OPE_OK)
            throw opusFailed(QStringLiteral("The cover picture"), code);
    }
    return comments;
}

} // namespace

QString OpusEncoderSettings() {
    return QStringLiteral("libopusenc %1 kbps").arg(kOpusBitRate / 1000);
}

void EncodeOpus(const AudiobookJob& job) {
    // Comments are built before the file is made, so a bad tag fails with no output created;
    // declared first, they are also destroyed after the encoder.
    const auto comments = commentsOf(job);
    int code = OPE_OK;
    std::unique_ptr<OggOpusEnc, EncoderFree> encoder(
        ope_encoder_create_file(QFile::encodeName(job.output).constData(), comments.get(),
                                speech::kSampleRate, 1, 0, &code));
    if (!encoder)
        throw opusFailed(QStringLiteral("The Opus file cannot be made"), code);
    ope_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(kOpusBitRate));
    ope_encoder_ctl(encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    ReadSegments(job.wavs, [&](const int16_t* samples, int count) {
        const int written = ope_encoder_write(encoder.get(), samples, count);
        if (written != OPE_OK)
            throw opusFailed(QStringLiteral("The Opus encoder failed"), written);
    });
    // Drain flushes buffered audio and finalizes the stream.
    code = ope_encoder_drain(encoder.get());
    if (code != OPE_OK)
        throw opusFailed(QStringLiteral("The Opus file cannot be finished"), code);
}

} // namespace lumivox
