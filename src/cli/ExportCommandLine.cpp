#include "ExportCommandLine.h"
#include "base/CommitFile.h"
#include "base/StopSignals.h"
#include "SourceList.h"

#include "base/HeadlessInteraction.h"

#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/Encoder.h"
#include "export/ExportRun.h"
#include "export/FilePreparation.h"
#include "export/Mp3Tags.h"
#include "export/OutputPath.h"
#include "RulesOption.h"
#include "speech/StoredVoice.h"
#include "speech/Synthesizer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace lumivox {

namespace {

// Without a window, every message goes to stderr, its line breaks kept.
void printMessage(const QString& text, const QString&, MessageButtons, MessageIcon) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    std::fprintf(stderr, "lumivox: %s\n", shown.toLocal8Bit().constData());
}

// A field of a tab-separated line: backslash, tab, carriage return and line feed escaped
// as \\, \t, \r and \n, so a path never breaks the line.
QByteArray oneField(const QString& text) {
    QByteArray out;
    for (const char c : text.toLocal8Bit()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString clock(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

class ConsoleFrontEnd : public ExportFrontEnd {
public:
    ConsoleFrontEnd(SaveOptions options, speech::SpeechParams params)
        : options_(std::move(options)), params_(params), terminal_(::isatty(2) == 1) {}

    Interaction& ui() override { return ui_; }
    QString outputPathFor(const QString& source) override { return outputPath(source, options_); }
    // Standard input's MP3 is "stdin.mp3", in the output folder or, beside the sources, in
    // the current folder.
    static QString outputPath(const QString& source, const SaveOptions& options) {
        if (!IsStandardInput(source))
            return OutputPathFor(source, options);
        return OutputPathFor(
            QDir::currentPath() + u'/' + StandardInputName() + QStringLiteral(".txt"), options);
    }
    speech::SpeechParams speechParams() override { return params_; }

    void progress(const ExportProgress& p) override {
        if (!terminal_)
            return;
        constexpr int width = 30;
        const int filled = int(p.fraction * width);
        const QString line =
            QStringLiteral("\r[%1%2] %3% file %4/%5 %6, chunk %7/%8, %9 elapsed, %10 left ")
                // One pass: a "%1" in the file's name stays as it is.
                .arg(QString(filled, u'#'), QString(width - filled, u' '),
                     QStringLiteral("%1").arg(int(p.fraction * 100), 3), QString::number(p.file),
                     QString::number(p.files), p.fileName.left(24), QString::number(p.chunk),
                     QString::number(p.chunks), clock(p.elapsedMs),
                     p.remainingMs < 0 ? QStringLiteral("?") : clock(p.remainingMs));
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fputs("\033[K", stderr);
        barShown_ = true;
    }

    void fileFinished(const QString& source, const QString& output,
                      const QString& failure) override {
        if (barShown_)
            std::fputs("\r\033[K", stderr);
        barShown_ = false;
        // One line a file, tab-separated, for scripts that collect them.
        if (failure.isEmpty())
            std::fprintf(stderr, "saved\t%s\n", oneField(output).constData());
        else
            std::fprintf(stderr, "not saved\t%s\t%s\n", oneField(source).constData(),
                         oneField(failure.simplified()).constData());
    }

    void fileReplaced(const ExportReplacement& r) override {
        if (barShown_)
            std::fputs("\r\033[K", stderr);
        barShown_ = false;
        // The earlier source's MP3 was replaced: "replaced<TAB>SOURCE<TAB>MP3<TAB>BY".
        std::fprintf(stderr, "replaced\t%s\t%s\t%s\n", oneField(r.source).constData(),
                     oneField(r.output).constData(), oneField(r.by).constData());
    }

private:
    HeadlessInteraction ui_{printMessage};
    SaveOptions options_;
    speech::SpeechParams params_;
    bool terminal_;
    bool barShown_ = false;
};

int badArguments(const QString& why) {
    std::fprintf(stderr, "lumivox: %s (see --help)\n", why.toLocal8Bit().constData());
    return 2;
}

enum class Existing { Make, Skip, Clash };

// What --skip-existing does with a source. An MP3 records the text it was made from: made
// from this text as it is now, it is skipped; made from another text with the same name, the
// source refused with it (and is not made: that MP3 is another book). An MP3 without a record
// (made before records were kept) is skipped when it is not older than the source.
Existing existingMp3(const QString& source, const QString& output, QString* madeFrom) {
    const QFileInfo in(source);
    const QFileInfo mp3(output);
    if (IsStandardInput(source) || !in.isFile() || !mp3.isFile())
        return Existing::Make;
    const SourceRecord record = ReadSourceRecord(output);
    if (record.isEmpty())
        return mp3.lastModified() >= in.lastModified() ? Existing::Skip : Existing::Make;
    const SourceRecord now = SourceRecordOf(source);
    if (record.path != now.path) {
        *madeFrom = record.path;
        return Existing::Clash;
    }
    return record == now ? Existing::Skip : Existing::Make;
}

// The status when nothing could run at all (no usable TEMP, output folder or encoder).
constexpr int kNothingCouldRun = 3;

// Why files cannot be made in the folder; empty when one can be. Tried for real: a hidden
// file is made and removed, since permission bits do not tell (root, read-only mounts, /proc).
QString folderProblem(const QString& folder) {
    if (!QFileInfo::exists(folder))
        return QStringLiteral("does not exist");
    if (!IsFolder(folder))
        return QStringLiteral("is not a folder");
    const QByteArray probe =
        QFile::encodeName(folder) + "/.lumivox-write-check-" + QByteArray::number(::getpid());
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot be written to: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    ::unlink(probe.constData());
    return {};
}

bool wholeNumber(const QString& text, int low, int high, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

int RunExportCommand(const Arguments& args, int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivox"));
    SettingsStore settings;
    SetSupportAddress(settings.read(QString::fromLatin1(keys::SupportAddress),
                                    QString::fromLatin1(kDefaultSupportAddress)));

    // Defaults from the saved settings, as the window starts with them.
    SaveOptions options;
    speech::SpeechParams params;
    try {
        options.option1 = settings.readBoolean(QString::fromLatin1(keys::Option1), "True");
        options.option2 = settings.readBoolean(QString::fromLatin1(keys::Option2), "False");
    } catch (const std::exception&) {
        options.option1 = true;
        options.option2 = false;
    }
    options.folder = settings.read(QString::fromLatin1(keys::Text3), QString());
    AudioFormat format =
        ParseAudioFormat(settings.read(QString::fromLatin1(keys::AudioFormat), QString()));
    if (options.folder.isEmpty())
        options.folder = GetDesktopFolder();
    params.volume =
        std::clamp(settings.readWhole(QString::fromLatin1(keys::VolumeLevel), 50), 0, 100);
    params.rate =
        std::clamp(settings.readWhole(QString::fromLatin1(keys::SpeechRate), -3), -10, 10);
    const QString voice = settings.read(QString::fromLatin1(keys::Combo1), QString());
    QString voiceProblem; // a stored voice that is not installed: said once, the locale's used
    params.voiceIndex =
        voice.isEmpty() ? -1 : speech::StoredVoiceIndex(WholeNumberOf(voice), &voiceProblem);
    if (!voiceProblem.isEmpty())
        std::fprintf(stderr, "lumivox: %s\n", voiceProblem.toLocal8Bit().constData());

    QStringList sources;
    const QString rulesPath = args.value("rules");
    int jobs = ExportRun::maxEncoders();
    const bool out = args.isSet("out"), beside = args.isSet("beside-source");
    if (out) {
        const QString v = args.value("out");
        if (v.isEmpty())
            return badArguments(QStringLiteral("--out needs a folder"));
        options = {true, false, QFileInfo(v).absoluteFilePath(), format};
    }
    if (beside)
        options = {false, true, options.folder, format};
    if (args.isSet("voice")) {
        if (!wholeNumber(args.value("voice"), -1, 100000, params.voiceIndex))
            return badArguments(QStringLiteral("--voice needs a voice number"));
        // A voice that is not installed would fail every chunk: say so before any work.
        const qsizetype voices = speech::VoiceCatalogue().size();
        if (params.voiceIndex >= voices)
            return badArguments(QStringLiteral("--voice must be from 0 to %1, not %2")
                                    .arg(voices - 1)
                                    .arg(params.voiceIndex));
    }
    if (args.isSet("volume") && !wholeNumber(args.value("volume"), 0, 100, params.volume))
        return badArguments(QStringLiteral("--volume needs a number from 0 to 100"));
    if (args.isSet("rate") && !wholeNumber(args.value("rate"), -10, 10, params.rate))
        return badArguments(QStringLiteral("--rate needs a number from -10 to 10"));
    if (args.isSet("jobs") && !wholeNumber(args.value("jobs"), 1, 1024, jobs))
        return badArguments(QStringLiteral("--jobs needs a number from 1 to 1024"));
    SubtitleFormat subtitles = SubtitleFormat::None;
    if (args.isSet("subtitles")) {
        bool ok = false;
        subtitles = ParseSubtitleFormat(args.value("subtitles"), &ok);
        if (!ok)
            return badArguments(QStringLiteral("--subtitles needs lrc or srt"));
    }
    if (args.isSet("format")) {
        bool ok = false;
        format = ParseAudioFormat(args.value("format"), &ok);
        if (!ok)
            return badArguments(QStringLiteral("--format needs mp3, m4b or opus"));
    }
    Id3Version id3 = Id3Version::V23;
    if (args.isSet("id3")) {
        const QString v = args.value("id3");
        if (v != QLatin1String("2.3") && v != QLatin1String("2.4"))
            return badArguments(QStringLiteral("--id3 needs 2.3 or 2.4"));
        id3 = v == QLatin1String("2.4") ? Id3Version::V24 : Id3Version::V23;
    }
    QString book;
    if (args.isSet("book")) {
        book = args.value("book");
        if (book.isEmpty() || QFileInfo(book).isDir())
            return badArguments(QStringLiteral("--book needs the name of an MP3 file"));
        if (args.isSet("skip-existing"))
            return badArguments(QStringLiteral("--book and --skip-existing exclude each other"));
        // Each machine would write a different book under the same name.
        if (args.isSet("shard"))
            return badArguments(QStringLiteral("--book and --shard exclude each other: a book "
                                               "is made from all its files in one run"));
        book = QFileInfo(book).absoluteFilePath();
        if (format != AudioFormat::Mp3)
            book = WithAudioExtension(book, format);
        // A read-only book in the way is kept: said before any work starts.
        try {
            CommitFile::checkTarget(book);
        } catch (const Failure& f) {
            const QString why = f.kind() == FailureKind::ReadOnly
                                    ? f.description()
                                    : book + QStringLiteral(": ") + f.description();
            std::fprintf(stderr, "lumivox: %s\n", why.toLocal8Bit().constData());
            return 1;
        }
    }
    // The paths as given: a file's shard follows from these, not from where it is found.
    QStringList given = args.positional();
    std::optional<Shard> shard;
    try {
        // The files of a list stand where --list stands among the files named.
        if (args.isSet("list")) {
            const qsizetype at = args.positionalBefore("list");
            given = given.mid(0, at) + ReadSourceList(args.value("list")) + given.mid(at);
        }
        if (args.isSet("shard"))
            shard = ParseShard(args.value("shard"));
    } catch (const BadArguments& e) {
        return badArguments(e.message);
    }
    options.format = format;
    if (given.isEmpty() && !args.isSet("list"))
        return badArguments(QStringLiteral("--export needs at least one text file"));
    if (out && beside)
        return badArguments(QStringLiteral("--out and --beside-source exclude each other"));
    // A file's track number is its place in the whole input, whatever part of it this run
    // makes: the parts of a list and a resumed run tag their files as one run of it does.
    QList<int> tracks;
    if (given.count(QStringLiteral("-")) > 1)
        return badArguments(QStringLiteral("- (standard input) can be read only once"));
    for (qsizetype i = 0; i < given.size(); ++i)
        if (!shard || ShardOf(given[i], shard->count) == shard->index) {
            sources.append(IsStandardInput(given[i]) ? given[i]
                                                     : QFileInfo(given[i]).absoluteFilePath());
            tracks.append(int(i) + 1);
        }
    if (book.isEmpty() && options.option1 && !options.option2) {
        // The one output folder, checked before any work: --out naming a folder that is not
        // there is a bad argument; a saved folder that has gone since, or a folder that cannot
        // be written (a read-only mount, /proc), means nothing can be made.
        const QString why = folderProblem(options.folder);
        if (out && !IsFolder(options.folder))
            return badArguments(QStringLiteral("--out %1: %2").arg(options.folder, why));
        if (!why.isEmpty()) {
            std::fprintf(stderr, "lumivox: The output folder %s %s%s\n",
                         options.folder.toLocal8Bit().constData(), why.toLocal8Bit().constData(),
                         out ? "" : " (the window's saved output folder; --out names another)");
            return kNothingCouldRun;
        }
    }

    if (const QString why = UseRulesForCommandLine(rulesPath, settings); !why.isEmpty())
        return badArguments(why);

    const EncoderChoice encoder = FindEncoder(settings);
    if (encoder.path.isEmpty() && format == AudioFormat::Mp3) { // M4B and Opus need no LAME
        std::fprintf(
            stderr, "lumivox: %s\n",
            MissingEncoderMessage(encoder.name).replace(u'\r', u'\n').toLocal8Bit().constData());
        return kNothingCouldRun;
    }

    ConsoleFrontEnd frontEnd(options, params);
    int refused = 0;
    // A name whose bytes are not valid in the locale's encoding (UTF-8) cannot be named back
    // to the file system: refused as such, not reported as a file that is not there.
    for (qsizetype i = sources.size() - 1; i >= 0; --i)
        if (sources[i].contains(QChar::ReplacementCharacter)) {
            ++refused;
            frontEnd.fileFinished(sources[i], QString(),
                                  QStringLiteral("The file name is not valid in the locale's "
                                                 "encoding (%1)")
                                      .arg(QString::fromLatin1(nl_langinfo(CODESET))));
            sources.removeAt(i);
            tracks.removeAt(i);
        }
    if (args.isSet("skip-existing"))
        for (qsizetype i = sources.size() - 1; i >= 0; --i) {
            QString madeFrom;
            const QString output = ConsoleFrontEnd::outputPath(sources[i], options);
            const Existing existing = existingMp3(sources[i], output, &madeFrom);
            if (existing == Existing::Make)
                continue;
            if (existing == Existing::Clash) {
                ++refused;
                frontEnd.fileFinished(sources[i], output,
                                      QStringLiteral("%1 was made from another text, %2; "
                                                     "--skip-existing leaves it as it is")
                                          .arg(output, madeFrom));
            }
            sources.removeAt(i);
            tracks.removeAt(i);
        }
    if (sources.isEmpty())
        return refused ? 1 : 0; // an empty list, shard or nothing left to do

    ExportRun run(frontEnd, encoder.path, sources);
    run.setJobs(jobs);
    run.setTrackNumbers(tracks, int(given.size()));
    run.setId3Version(id3);
    run.setSubtitles(subtitles);
    run.setFormat(format);
    if (!book.isEmpty())
        run.setBook(book);
    // SIGINT, SIGTERM and SIGHUP (the terminal closed) stop the run; what it had not finished is
    // removed.
    StopSignals stop([&run] { run.cancel(); });
    // The application's event loop runs until the run has ended.
    QObject::connect(&run, &ExportRun::finished, [&stop, refused](const ExportResult& result) {
        int status = result.failures.isEmpty() && refused == 0 ? 0 : 1;
        if (!result.setupFailure.isEmpty()) {
            std::fprintf(stderr, "lumivox: %s\n", result.setupFailure.toLocal8Bit().constData());
            status = kNothingCouldRun;
        } else if (stop.received()) {
            status = 128 + stop.received();
        }
        QCoreApplication::exit(status);
    });
    run.start();
    return QCoreApplication::exec();
}

} // namespace lumivox
