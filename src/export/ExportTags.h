#pragma once

#include "CoverArt.h"
#include "documents/Document.h"
#include "JobShare.h"
#include "Mp3Tags.h"

#include <QString>
#include <QStringList>

namespace lumivox {

// The voice that speaks a run, as the tags name it.
struct VoiceNaming {
    QString name;                          // its description: the comment of every file
    QString language;                      // the language of a file whose text names none
    EngineSpeed speed = EngineSpeed::Fast; // of its engine against the encoder
};

// The voice of the run's start; nothing when no engine answers (the files then fail with
// their own reason).
VoiceNaming NameVoice(int voiceIndex);

// The encoder and its settings, as the tags record them.
QString EncoderSettings(const QString& encoder);

// A file's tags in the given version: its title (the file's name without extension when the
// text names none), its author, its folder as the album, its place in the whole input, the
// voice, the encoder, the record of its source and the picture kept with it.
Mp3Tags FileTags(const QString& source, const SourceRecord& record, const documents::Metadata& meta,
                 int track, int trackCount, const VoiceNaming& voice, const QString& encoder,
                 Id3Version version);

// The front cover of a source's file: the document's own cover (an EPUB's cover image, an
// FB2's coverpage), else the picture kept beside it (CoverBeside).
CoverArt FileCover(const QString& source, const documents::Metadata& meta);

// A book's tags: its file name as title and album, and what holds for every file of it.
Mp3Tags BookTags(const QString& book, QStringList authors, QStringList languages,
                 const VoiceNaming& voice, const QString& encoder);

} // namespace lumivox
