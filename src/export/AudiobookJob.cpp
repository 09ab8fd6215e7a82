/*
 * Serializes an AudiobookJob to compact JSON through a scratch commit file, reads it back with a
 * size cap and sanity checks, and runs the hidden worker mode that encodes a job.
 * WriteAudiobookJob and ReadAudiobookJob must agree on the keys: the tags sit under "tags", the
 * cover is stored as base64, and each chapter is a [title, startMs, endMs] array. The worker
 * checks argv, arms a kill on parent death, then reads the job and encodes it. On a Failure it
 * also writes the reason to JOBFILE.failure. It exits 0 when done, 1 when it failed and 2 on bad
 * arguments.
 */
#include "AudiobookJob.h"

#include "base/CommitFile.h"
#include "base/Failure.h"
#include "base/InputFile.h"
#include "CoverArt.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/prctl.h>

namespace lumivox {

namespace {

// A job holds paths, tags, chapter titles and at most one cover picture.
constexpr qint64 kMaxJobBytes = 4 * kMaxCoverBytes + 64 * 1024 * 1024;

Failure badJob(const QString& path) {
    return {FailureKind::BadFormat, QStringLiteral("%1 is not an audiobook job").arg(path), path};
}

} // namespace

void WriteAudiobookJob(const QString& path, const AudiobookJob& job) {
    QJsonObject tags{{QStringLiteral("title"), job.tags.title},
                     {QStringLiteral("artist"), job.tags.artist},
                     {QStringLiteral("album"), job.tags.album},
                     {QStringLiteral("track"), job.tags.track},
                     {QStringLiteral("trackCount"), job.tags.trackCount},
                     {QStringLiteral("language"), job.tags.language},
                     {QStringLiteral("comment"), job.tags.comment},
                     {QStringLiteral("encoder"), job.tags.encoderSettings},
                     {QStringLiteral("coverType"), job.tags.cover.mimeType},
                     {QStringLiteral("cover"), QString::fromLatin1(job.tags.cover.data.toBase64())},
                     {QStringLiteral("source"),
                      job.tags.source.isEmpty() ? QString() : SourceRecordText(job.tags.source)}};
    QJsonArray chapters;
    // Times are written as JSON doubles, which keep whole milliseconds exact up to 2^53.
    for (const ChapterMark& c : job.chapters)
        chapters.append(QJsonArray{c.title, double(c.startMs), double(c.endMs)});
    const QJsonObject root{{QStringLiteral("format"), AudioFormatName(job.format)},
                           {QStringLiteral("wavs"), QJsonArray::fromStringList(job.wavs)},
                           {QStringLiteral("output"), job.output},
                           {QStringLiteral("tags"), tags},
                           {QStringLiteral("chapters"), chapters}};
    CommitFile out(path, CommitFile::Durability::Scratch);
    out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    out.commit();
}

AudiobookJob ReadAudiobookJob(const QString& path) {
    InputFile in = InputFile::open(path);
    const QByteArray bytes = in.readAll(kMaxJobBytes, QStringLiteral("is too large for a job"));
    // Malformed JSON or a non-object root gives an empty object, so every field reads as empty and
    // the format check below throws.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    bool known = false;
    AudiobookJob job;
    // A missing "format" key reads as an empty string, which ParseAudioFormat treats like any
    // other name, reporting through known.
    job.format = ParseAudioFormat(root.value(QStringLiteral("format")).toString(), &known);
    // The worker encodes only M4B and Opus, so a job naming MP3 is rejected like an unknown
    // format.
    if (!known || job.format == AudioFormat::Mp3)
        throw badJob(path);
    for (const QJsonValue& wav : root.value(QStringLiteral("wavs")).toArray())
        job.wavs.append(wav.toString());
    job.output = root.value(QStringLiteral("output")).toString();
    const QJsonObject tags = root.value(QStringLiteral("tags")).toObject();
    const auto text = [&](const char* key) { return tags.value(QLatin1String(key)).toString(); };
    job.tags.title = text("title");
    job.tags.artist = text("artist");
    job.tags.album = text("album");
    job.tags.track = tags.value(QStringLiteral("track")).toInt();
    job.tags.trackCount = tags.value(QStringLiteral("trackCount")).toInt();
    job.tags.language = text("language");
    job.tags.comment = text("comment");
    job.tags.encoderSettings = text("encoder");
    job.tags.cover.data = QByteArray::fromBase64(text("cover").toLatin1());
    // The stored "coverType" is ignored; the media type comes from the decoded bytes, so a type
    // that disagrees with the data cannot reach the tags.
    job.tags.cover.mimeType = CoverMimeType(job.tags.cover.data); // the bytes decide
    job.tags.source = ParseSourceRecord(text("source"));
    for (const QJsonValue& v : root.value(QStringLiteral("chapters")).toArray()) {
        // An entry that is not an array gives an empty array, and an index past its end reads as
        // undefined, so that chapter becomes an empty title at 0 to 0 ms.
        const QJsonArray c = v.toArray();
        job.chapters.append(
            {c.at(0).toString(), qint64(c.at(1).toDouble()), qint64(c.at(2).toDouble())});
    }
    // This check runs only after the whole parse, so a job with no output or no segments still
    // fails with the same badJob reason.
    if (job.output.isEmpty() || job.wavs.isEmpty())
        throw badJob(path);
    return job;
}

std::optional<int> RunAudiobookWorkerIfAsked(int argc, char** argv) {
    // Any first argument other than the worker flag returns nullopt, so the caller goes on with
    // its normal start-up.
    if (argc < 2 || std::strcmp(argv[1], kAudiobookWorkerMode) != 0)
        return std::nullopt;
    if (argc != 3) {
        std::fputs("bad worker arguments\n", stderr);
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a run that is gone wants no file
    // decodeName turns the raw local 8-bit argument into a QString, reversing the encodeName the
    // run would use for the path.
    const QString jobPath = QFile::decodeName(argv[2]);
    try {
        EncodeAudiobook(ReadAudiobookJob(jobPath));
        return 0;
    } catch (const Failure& f) {
        // The run reads the reason from beside the job: the worker's output is not kept.
        std::fprintf(stderr, "%s\n", f.description().toUtf8().constData());
        try {
            // The reason goes through a scratch commit, so the run finds either the whole
            // description beside the job or no file.
            CommitFile reason(jobPath + QStringLiteral(".failure"),
                              CommitFile::Durability::Scratch);
            reason.write(f.description().toUtf8());
            reason.commit();
        } catch (const Failure&) {
            // The run names the exit code instead.
        }
    } catch (const std::bad_alloc&) {
        // After bad_alloc, only stderr gets a message and no failure file is made, so the run sees
        // just exit code 1.
        std::fputs("out of memory\n", stderr);
    }
    return 1;
}

} // namespace lumivox
