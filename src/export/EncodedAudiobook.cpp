/*
 * Plans the encoding of a whole file or book as a single worker job, then copies the worker's
 * result to its final path. Both planners lay the WAV segments end to end and count samples to
 * place chapters and subtitle lines. They then call writeJob, which fixes the job and encoded file
 * names inside the folder. CommitEncoded is meant to run after the worker has finished the encoded
 * file.
 */
#include "EncodedAudiobook.h"

#include "AudiobookJob.h"
#include "base/CommitFile.h"
#include "base/FileHelpers.h"
#include "base/InputFile.h"
#include "JoinedFileCommit.h"
#include "speech/WavWriter.h"

#include <algorithm>

namespace lumivox {

namespace {

// The names are fixed, so each job needs its own folder.
EncodedOutput writeJob(AudiobookJob job, const QString& folder, EncodedOutput made) {
    made.job = folder + QStringLiteral("/audiobook.job");
    made.encoded = folder + QStringLiteral("/encoded") + AudioExtension(job.format);
    // The worker writes to the scratch file in the folder, not to the final path; CommitEncoded
    // copies it there later.
    job.output = made.encoded;
    job.tags.encoderSettings = AudiobookEncoderSettings(job.format);
    WriteAudiobookJob(made.job, job);
    return made;
}

} // namespace

EncodedOutput PlanEncodedFile(QList<SpokenPart> parts, const SpokenMarks& marks,
                              const FileAssembly& assembly, AudioFormat format,
                              const QString& folder, PlacedSpeech& placed) {
    // Chunks spoken at once end in any order; their segments keep their order.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const SpokenPart& a, const SpokenPart& b) { return a.chunk < b.chunk; });
    EncodedOutput made;
    mp3::JoinLayout layout;
    layout.sampleRate = speech::kSampleRate;
    for (const SpokenPart& part : std::as_const(parts)) {
        // Segment starts add up: segments of 100 and 250 samples start at 0 and 100, for a total
        // of 350.
        layout.partStarts.append(made.samples);
        made.samples += part.samples;
        made.wavs.append(part.wav);
    }
    layout.totalSamples = made.samples;
    placed = marks.place(parts, layout, assembly.chapters, assembly.tags.title, assembly.inBook);
    made.output = assembly.output;
    // A file that is part of a book gets no sidecar of its own.
    made.subtitles = assembly.inBook ? SubtitleFormat::None : assembly.subtitles;
    made.title = assembly.tags.title;
    made.lines = placed.lines;
    made.totalMs = placed.totalMs;
    // No job is written; its segments and placed marks go into the book's job instead.
    if (assembly.inBook)
        return made; // encoded with the whole book
    return writeJob({format, made.wavs, {}, assembly.tags, placed.chapters}, folder, made);
}

EncodedOutput PlanEncodedBook(const BookOrder& order, const QList<BookFile>& files,
                              AudioFormat format, const QString& folder) {
    EncodedOutput made;
    QList<BookPart> parts;
    QList<qint64> starts;
    for (const BookFile& f : files) {
        parts.append(f.part);
        // Each file starts, in ms, at the samples of all files before it.
        starts.append(SamplesToMs(made.samples, speech::kSampleRate));
        made.samples += f.samples;
        // All of the file's segments are appended, keeping their order.
        made.wavs += f.wavs;
    }
    const BookResult book =
        PlaceBookParts(parts, starts, SamplesToMs(made.samples, speech::kSampleRate));
    const Mp3Tags tags = BookFileTags(order, files);
    made.output = order.path;
    made.subtitles = order.subtitles;
    made.title = tags.title;
    made.lines = book.lines;
    made.totalMs = book.totalMs;
    return writeJob({format, made.wavs, {}, tags, book.chapters}, folder, made);
}

void CommitEncoded(const EncodedOutput& made) {
    InputFile in = InputFile::open(made.encoded);
    CommitFile out(made.output); // named only when whole; a read-only file is kept
    char block[1 << 16];
    // Copies in 64 KiB blocks until read returns zero or less.
    for (qint64 n = in.read(block, sizeof block); n > 0; n = in.read(block, sizeof block))
        out.write(block, n);
    CommitWithSidecar(out, {made.subtitles, made.lines, made.title, made.totalMs});
}

} // namespace lumivox
