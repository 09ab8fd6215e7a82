#include "ExportCommandLine.h"
#include "base/CommitFile.h"
#include "SourceList.h"

#include "base/HeadlessInteraction.h"

#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/Encoder.h"
#include "export/ExportRun.h"
#include "export/OutputPath.h"
#include "RulesOption.h"
#include "speech/StoredVoice.h"
#include "speech/Synthesizer.h"
#include "StopSignals.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <QCoreApplication>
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
    QString outputPathFor(const QString& source) override {
        return OutputPathFor(source, options_);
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
        std::fprintf(stderr, "replaced %s\n", ReplacementLine(r).toLocal8Bit().constData());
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

// The MP3 of the source exists and is not older than it: a finished earlier run made it.
bool upToDate(const QString& source, const SaveOptions& options) {
    const QFileInfo in(source);
    const QFileInfo mp3(OutputPathFor(source, options));
    return in.isFile() && mp3.isFile() && mp3.lastModified() >= in.lastModified();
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
        options = {true, false, QFileInfo(v).absoluteFilePath()};
    }
    if (beside)
        options = {false, true, options.folder};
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
    QString book;
    if (args.isSet("book")) {
        book = args.value("book");
        if (book.isEmpty() || QFileInfo(book).isDir())
            return badArguments(QStringLiteral("--book needs the name of an MP3 file"));
        if (args.isSet("skip-existing"))
            return badArguments(QStringLiteral("--book and --skip-existing exclude each other"));
        book = QFileInfo(book).absoluteFilePath();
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
        if (args.isSet("list"))
            given += ReadSourceList(args.value("list"));
        if (args.isSet("shard"))
            shard = ParseShard(args.value("shard"));
    } catch (const BadArguments& e) {
        return badArguments(e.message);
    }
    if (given.isEmpty() && !args.isSet("list"))
        return badArguments(QStringLiteral("--export needs at least one text file"));
    if (out && beside)
        return badArguments(QStringLiteral("--out and --beside-source exclude each other"));
    for (const QString& path : std::as_const(given))
        if (!shard || ShardOf(path, shard->count) == shard->index)
            sources.append(QFileInfo(path).absoluteFilePath());
    if (book.isEmpty() && options.option1 && !options.option2 && !IsFolder(options.folder)) {
        // --out named a folder that is not there: a bad argument. A saved folder that has
        // gone since: the work cannot be done.
        if (out)
            return badArguments(
                QStringLiteral("Folder does not exist. Please select another folder."));
        std::fprintf(stderr, "lumivox: %s: Folder does not exist. Please select another folder.\n",
                     options.folder.toLocal8Bit().constData());
        return 1;
    }

    if (const QString why = UseRulesForCommandLine(rulesPath, settings); !why.isEmpty())
        return badArguments(why);

    const EncoderChoice encoder = FindEncoder(settings);
    if (encoder.path.isEmpty()) {
        std::fprintf(
            stderr, "lumivox: %s\n",
            MissingEncoderMessage(encoder.name).replace(u'\r', u'\n').toLocal8Bit().constData());
        return 1;
    }

    if (args.isSet("skip-existing"))
        sources.removeIf([&](const QString& source) { return upToDate(source, options); });
    if (sources.isEmpty())
        return 0; // an empty list, shard or nothing left to do

    ConsoleFrontEnd frontEnd(options, params);
    ExportRun run(frontEnd, encoder.path, sources);
    run.setEncoderLimit(jobs);
    run.setSubtitles(subtitles);
    if (!book.isEmpty())
        run.setBook(book);
    // SIGINT and SIGTERM stop the run; what it had not finished is removed.
    StopSignals stop([&run] { run.cancel(); });
    const ExportResult result = run.run();
    if (!result.setupFailure.isEmpty()) {
        std::fprintf(stderr, "lumivox: %s\n", result.setupFailure.toLocal8Bit().constData());
        return 1;
    }
    if (stop.received())
        return 128 + stop.received();
    return result.failures.isEmpty() ? 0 : 1;
}

} // namespace lumivox
