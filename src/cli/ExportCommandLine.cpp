#include "ExportCommandLine.h"

#include "base/HeadlessInteraction.h"

#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/Encoder.h"
#include "export/ExportRun.h"
#include "export/OutputPath.h"
#include "StopSignals.h"

#include <cstdio>
#include <memory>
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
                .arg(QString(filled, u'#'), QString(width - filled, u' '))
                .arg(int(p.fraction * 100), 3)
                .arg(p.file)
                .arg(p.files)
                .arg(p.fileName.left(24))
                .arg(p.chunk)
                .arg(p.chunks)
                .arg(clock(p.elapsedMs),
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
        if (failure.isEmpty())
            std::fprintf(stderr, "saved %s\n", output.toLocal8Bit().constData());
        else
            std::fprintf(stderr, "not saved %s: %s\n", source.toLocal8Bit().constData(),
                         failure.toLocal8Bit().constData());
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

bool wholeNumber(const QString& text, int low, int high, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

int RunExportCommand(int argc, char** argv) {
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
    params.voiceIndex = voice.isEmpty() ? -1 : WholeNumberOf(voice);

    QStringList sources;
    bool out = false, beside = false;
    const QStringList args = QCoreApplication::arguments().mid(2);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--out")) {
            if (!value(v) || v.isEmpty())
                return badArguments(QStringLiteral("--out needs a folder"));
            out = true;
            options = {true, false, QFileInfo(v).absoluteFilePath()};
        } else if (a == QLatin1String("--beside-source")) {
            beside = true;
            options = {false, true, options.folder};
        } else if (a == QLatin1String("--voice")) {
            if (!value(v) || !wholeNumber(v, -1, 100000, params.voiceIndex))
                return badArguments(QStringLiteral("--voice needs a voice number"));
        } else if (a == QLatin1String("--volume")) {
            if (!value(v) || !wholeNumber(v, 0, 100, params.volume))
                return badArguments(QStringLiteral("--volume needs a number from 0 to 100"));
        } else if (a == QLatin1String("--rate")) {
            if (!value(v) || !wholeNumber(v, -10, 10, params.rate))
                return badArguments(QStringLiteral("--rate needs a number from -10 to 10"));
        } else if (a.startsWith(QLatin1String("--"))) {
            return badArguments(QStringLiteral("unknown option %1").arg(a));
        } else {
            sources.append(QFileInfo(a).absoluteFilePath());
        }
    }
    if (sources.isEmpty())
        return badArguments(QStringLiteral("--export needs at least one text file"));
    if (out && beside)
        return badArguments(QStringLiteral("--out and --beside-source exclude each other"));
    if (options.option1 && !options.option2 && !IsFolder(options.folder)) {
        // --out named a folder that is not there: a bad argument. A saved folder that has
        // gone since: the work cannot be done.
        if (out)
            return badArguments(
                QStringLiteral("Folder does not exist. Please select another folder."));
        std::fprintf(stderr, "lumivox: %s: Folder does not exist. Please select another folder.\n",
                     options.folder.toLocal8Bit().constData());
        return 1;
    }

    const EncoderChoice encoder = FindEncoder(settings);
    if (encoder.path.isEmpty()) {
        std::fprintf(
            stderr, "lumivox: %s\n",
            MissingEncoderMessage(encoder.name).replace(u'\r', u'\n').toLocal8Bit().constData());
        return 1;
    }

    ConsoleFrontEnd frontEnd(options, params);
    ExportRun run(frontEnd, encoder.path, sources);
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
