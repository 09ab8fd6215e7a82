/*
 * Builds the tags of exported files and of a book. NameVoice reads the run's voice from the speech
 * catalogue, and FileTags and BookTags combine it with document metadata and the encoder's
 * settings. A file also takes its cover from FileCover. A file's title comes from its text, or
 * else from its file name. A book keeps an author or a language only when the given list holds one
 * distinct value.
 */
#include "ExportTags.h"

#include "CoverArt.h"

#include "base/Failure.h"
#include "base/PathHelpers.h"
#include "Encoder.h"
#include "speech/Synthesizer.h"

#include <QDir>
#include <QFileInfo>

namespace lumivox {

VoiceNaming NameVoice(int voiceIndex) {
    VoiceNaming voice;
    try {
        const QList<speech::VoiceInfo> voices = speech::VoiceCatalogue();
        // A negative index takes the catalogue's first voice. An index past its end leaves the
        // naming empty, with the default Fast speed.
        const qsizetype at = voiceIndex < 0 ? 0 : voiceIndex;
        if (at < voices.size()) {
            voice.name = voices[at].description;
            voice.language = voices[at].language;
            const QString& engine = voices[at].engine;
            voice.speed = engine == QLatin1String("espeak-ng") ? EngineSpeed::Fast
                          : engine == QLatin1String("flite")   ? EngineSpeed::Even
                                                               : EngineSpeed::Slow;
        }
    } catch (const Failure&) {
        // No engine: the files fail with their own reason.
    }
    return voice;
}

QString EncoderSettings(const QString& encoder) {
    // Records the encoder's file name followed by the first argument that EncoderArguments gives
    // for empty inputs.
    return QStringLiteral("%1 %2").arg(FileNameOf(encoder), EncoderArguments({}, {}).value(0));
}

Mp3Tags FileTags(const QString& source, const SourceRecord& record, const documents::Metadata& meta,
                 int track, int trackCount, const VoiceNaming& voice, const QString& encoder,
                 Id3Version version) {
    Mp3Tags tags;
    tags.title = meta.title.simplified();
    if (tags.title.isEmpty())
        tags.title = StripExtension(FileNameOf(source));
    tags.artist = meta.author.simplified();
    tags.album = QFileInfo(source).absoluteDir().dirName();
    tags.track = track;
    tags.trackCount = trackCount;
    // The text's own language wins; a text that names none takes the voice's language.
    tags.language = meta.language.isEmpty() ? voice.language : meta.language;
    tags.comment = voice.name;
    tags.encoderSettings = EncoderSettings(encoder);
    tags.cover = FileCover(source, meta);
    tags.source = record;
    tags.version = version;
    return tags;
}

CoverArt FileCover(const QString& source, const documents::Metadata& meta) {
    // The document's own cover comes first: it is the book's; a picture beside the source
    // stands in for texts that have none.
    const QString type = CoverMimeType(meta.cover);
    // An embedded cover counts only when its type is recognised and it fits within kMaxCoverBytes;
    // otherwise the picture beside the source is used.
    if (!type.isEmpty() && meta.cover.size() <= kMaxCoverBytes)
        return {meta.cover, type};
    return CoverBeside(source);
}

Mp3Tags BookTags(const QString& book, QStringList authors, QStringList languages,
                 const VoiceNaming& voice, const QString& encoder) {
    Mp3Tags tags;
    tags.title = StripExtension(FileNameOf(book));
    tags.album = tags.title;
    authors.removeDuplicates();
    languages.removeDuplicates();
    // Tags that hold for every file hold for the book.
    if (authors.size() == 1)
        tags.artist = authors.front();
    // For example, authors {"A","A"} reduce to one and set the artist, while {"A","B"} leave it
    // empty. A single empty language falls back to the voice's.
    tags.language =
        languages.size() == 1 && !languages.front().isEmpty() ? languages.front() : voice.language;
    tags.comment = voice.name;
    tags.encoderSettings = EncoderSettings(encoder);
    return tags;
}

} // namespace lumivox
