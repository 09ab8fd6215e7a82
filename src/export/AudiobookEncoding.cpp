/*
 * Encodes an audiobook job with FFmpeg. ReadSegments streams the run's WAV segments as 16-bit
 * samples. EncodeM4b converts them to floats, cuts them into encoder-sized frames, encodes AAC and
 * muxes it with the job's chapters into an ipod-form MP4, then writes the tags into the closed
 * file. Each FFmpeg object is held by a unique_ptr with its matching free function, so a thrown
 * Failure releases them.
 */
#include "AudiobookEncoders.h"
#include "AudiobookTags.h"
#include "LanguageCode.h"

#include "base/Failure.h"
#include "speech/WavWriter.h"

#include <functional>
#include <memory>
#include <QFile>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

// The M4B file: FFmpeg's AAC encoder and its MP4 muxer in its audiobook ("ipod") form, which
// writes chapters as a chapter text track, the way audiobook players read them.
namespace lumivox {

namespace {

constexpr int kAacBitRate = 32000; // mono speech at 22050 Hz, as the MP3

// Negative codes are FFmpeg errors, so their av_strerror text is appended; the default code of 0
// adds nothing.
Failure encodingFailed(const QString& what, int code = 0) {
    QString reason = what;
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        reason += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(text));
    }
    return Failure::engineFailed(reason);
}

void check(int code, const char* what) {
    if (code < 0)
        throw encodingFailed(QString::fromLatin1(what), code);
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// Closes the output file only if avio_open got that far, so a failure during setup still frees the
// context.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c); // its chapters with it
    }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

} // namespace

void ReadSegments(const QStringList& wavs, const std::function<void(const int16_t*, int)>& sink) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    for (const QString& wav : wavs) {
        AVFormatContext* opened = nullptr;
        const QByteArray name = QFile::encodeName(wav);
        check(avformat_open_input(&opened, name.constData(), av_find_input_format("wav"), nullptr),
              "A spoken segment cannot be read");
        std::unique_ptr<AVFormatContext, FormatCloser> in(opened);
        // Only one stream of mono 16-bit little-endian PCM at speech::kSampleRate is accepted,
        // because the sink treats packet bytes directly as samples.
        const AVCodecParameters* p = in->nb_streams == 1 ? in->streams[0]->codecpar : nullptr;
        if (!p || p->codec_id != AV_CODEC_ID_PCM_S16LE || p->ch_layout.nb_channels != 1 ||
            p->sample_rate != speech::kSampleRate)
            throw encodingFailed(QStringLiteral("A spoken segment is not 16-bit mono PCM"));
        while (av_read_frame(in.get(), packet.get()) >= 0) {
            // A 4096-byte packet gives 2048 samples. The one packet is reused and unreferenced
            // after each call, and reading stops at the first negative return.
            sink(reinterpret_cast<const int16_t*>(packet->data), packet->size / 2);
            av_packet_unref(packet.get());
        }
    }
}

namespace {

// The chapters as the muxer takes them, in milliseconds.
void addChapters(AVFormatContext* out, const QList<ChapterMark>& chapters) {
    if (chapters.isEmpty())
        return;
    // nb_chapters grows as each chapter is stored, so if a later allocation throws, OutputCloser's
    // free releases exactly the chapters made so far.
    out->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!out->chapters)
        throw std::bad_alloc();
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!c)
            throw std::bad_alloc();
        out->chapters[out->nb_chapters++] = c;
        c->id = i + 1;
        // A time base of 1/1000 lets the millisecond marks go in unchanged; an end before its
        // start is raised to the start.
        c->time_base = {1, 1000};
        c->start = chapters[i].startMs;
        c->end = std::max(chapters[i].startMs, chapters[i].endMs);
        av_dict_set(&c->metadata, "title", chapters[i].title.toUtf8().constData(), 0);
    }
}

} // namespace

void EncodeM4b(const AudiobookJob& job) {
    AVFormatContext* made = nullptr;
    const QByteArray path = QFile::encodeName(job.output);
    check(avformat_alloc_output_context2(&made, av_guess_format("ipod", nullptr, nullptr), nullptr,
                                         path.constData()),
          "The M4B writer cannot be set up");
    std::unique_ptr<AVFormatContext, OutputCloser> out(made);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        throw encodingFailed(QStringLiteral("FFmpeg has no AAC encoder"));
    std::unique_ptr<AVCodecContext, CodecFree> aac(avcodec_alloc_context3(codec));
    aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    aac->sample_rate = speech::kSampleRate;
    av_channel_layout_default(&aac->ch_layout, 1);
    aac->bit_rate = kAacBitRate;
    // One tick per sample, so a frame's pts is the number of samples sent before it.
    aac->time_base = {1, speech::kSampleRate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(aac.get(), codec, nullptr), "The AAC encoder cannot be opened");
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream)
        throw std::bad_alloc();
    check(avcodec_parameters_from_context(stream->codecpar, aac.get()), "The AAC stream");
    stream->time_base = aac->time_base;
    const QString language = Iso639_2Code(job.tags.language);
    if (!language.isEmpty())
        av_dict_set(&stream->metadata, "language", language.toLatin1().constData(), 0);
    addChapters(out.get(), job.chapters);
    check(avio_open(&out->pb, path.constData(), AVIO_FLAG_WRITE), "The M4B file cannot be made");
    check(avformat_write_header(out.get(), nullptr), "The M4B file cannot be started");

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    const auto drain = [&] {
        int got = 0;
        while ((got = avcodec_receive_packet(aac.get(), packet.get())) >= 0) {
            // avformat_write_header may change the stream's time base, so each packet is rescaled
            // from the encoder's sample ticks to the stream's.
            av_packet_rescale_ts(packet.get(), aac->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(out.get(), packet.get()), "Writing the M4B file");
        }
        // EAGAIN means the encoder wants more input and EOF means it is flushed; any other
        // negative code is an error.
        if (got != AVERROR(EAGAIN) && got != AVERROR_EOF)
            check(got, "The AAC encoder failed");
    };
    std::vector<float> pending;
    qint64 pts = 0;
    const auto send = [&](int count) {
        // Dropping the previous reference lets av_frame_get_buffer allocate a fresh buffer for
        // count samples; the frame is planar and mono, so data[0] is its only plane.
        av_frame_unref(frame.get());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = aac->sample_rate;
        frame->nb_samples = count;
        check(av_channel_layout_copy(&frame->ch_layout, &aac->ch_layout), "The AAC frame");
        check(av_frame_get_buffer(frame.get(), 0), "The AAC frame");
        std::copy_n(pending.begin(), count, reinterpret_cast<float*>(frame->data[0]));
        pending.erase(pending.begin(), pending.begin() + count);
        frame->pts = pts;
        pts += count;
        check(avcodec_send_frame(aac.get(), frame.get()), "The AAC encoder failed");
        drain();
    };
    // Samples gather in pending until a full encoder frame is ready; an encoder that reports no
    // frame size gets 1024-sample frames.
    const int frameSize = aac->frame_size > 0 ? aac->frame_size : 1024;
    ReadSegments(job.wavs, [&](const int16_t* samples, int count) {
        // Scales to [-1, 1): -32768 becomes -1.0 and 32767 about 0.99997.
        for (int i = 0; i < count; ++i)
            pending.push_back(float(samples[i]) / 32768.0f);
        while (qsizetype(pending.size()) >= frameSize)
            send(frameSize);
    });
    if (!pending.empty())
        send(int(pending.size())); // the encoder takes a short last frame
    // A null frame starts the flush, and the last drain collects the delayed packets before the
    // trailer.
    check(avcodec_send_frame(aac.get(), nullptr), "The AAC encoder failed");
    drain();
    check(av_write_trailer(out.get()), "The M4B file cannot be finished");
    // The file is closed before WriteM4bTags reaches it again by path.
    avio_closep(&out->pb);
    WriteM4bTags(job.output, job.tags);
}

QString AudiobookEncoderSettings(AudioFormat format) {
    return format == AudioFormat::Opus
               ? OpusEncoderSettings()
               : QStringLiteral("FFmpeg AAC %1 kbps").arg(kAacBitRate / 1000);
}

// Anything but Opus, Mp3 included, is encoded as M4B here.
void EncodeAudiobook(const AudiobookJob& job) {
    if (job.format == AudioFormat::Opus)
        EncodeOpus(job);
    else
        EncodeM4b(job);
}

} // namespace lumivox
