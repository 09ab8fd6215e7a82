#include "SpeechCommandLine.h"

#include "base/HeadlessInteraction.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/Interaction.h"
#include "base/SettingsStore.h"
#include "RulesOption.h"
#include "speech/SplitStringByNumber.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"

#include <cstdio>
#include <limits>
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>

namespace lumivox {

const char* const kSpeechUsage =
    "  --list-voices          list the voices: index, a tab, description\n"
    "  --read-file IN.txt [--wav OUT.wav] [--voice K] [--volume V] [--rate R]\n"
    "                         read a text file aloud on the default audio output, or into\n"
    "                         OUT.wav (22050 Hz, 16-bit, mono) with --wav\n"
    "  --read-text \"TEXT\" [same options]\n"
    "                         read the given text the same way\n"
    "      --voice K          voice index of --list-voices (default: the saved choice)\n"
    "      --volume V         0 to 100 (default: the saved volume)\n"
    "      --rate R           -10 (slow) to 10 (fast) (default: the saved rate)\n"
    "      --rules FILE       pronunciation rules (default: the saved ones)\n";

namespace {

struct BadArguments {
    QString message;
};
struct Failed {
    QString message;
};

int parseNumber(const QString& option, const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw BadArguments{option + QStringLiteral(" needs a whole number, not \"") + text + u'"'};
    if (value < low || value > high)
        throw BadArguments{
            option +
            QStringLiteral(" must be from %1 to %2, not %3").arg(low).arg(high).arg(value)};
    return value;
}

QList<speech::VoiceInfo> catalogue() {
    try {
        return speech::VoiceCatalogue();
    } catch (const Failure& f) {
        throw Failed{QStringLiteral("no speech engine could be loaded: ") + f.description()};
    }
}

int listVoices(const QStringList& args) {
    if (args.size() > 1)
        throw BadArguments{QStringLiteral("unexpected argument ") + args[1]};
    const QList<speech::VoiceInfo> voices = catalogue();
    for (qsizetype i = 0; i < voices.size(); ++i)
        std::printf("%lld\t%s\n", static_cast<long long>(i),
                    voices[i].description.toUtf8().constData());
    return 0;
}

struct ReadRequest {
    bool fromFile = false;
    QString source; // the path or the text
    QString wavPath;
    QString rulesPath;
    std::optional<int> voice, volume, rate;
};

ReadRequest parseRead(const QStringList& args) {
    ReadRequest r;
    r.fromFile = args[0] == QLatin1String("--read-file");
    if (args.size() < 2)
        throw BadArguments{args[0] + QStringLiteral(" needs ") +
                           (r.fromFile ? QStringLiteral("a file") : QStringLiteral("a text"))};
    r.source = args[1];
    for (qsizetype i = 2; i < args.size(); i += 2) {
        const QString& option = args[i];
        const bool known = option == QLatin1String("--wav") || option == QLatin1String("--voice") ||
                           option == QLatin1String("--volume") ||
                           option == QLatin1String("--rate") || option == QLatin1String("--rules");
        if (!known)
            throw BadArguments{QStringLiteral("unknown option ") + option};
        if (i + 1 >= args.size())
            throw BadArguments{option + QStringLiteral(" needs a value")};
        const QString& value = args[i + 1];
        if (option == QLatin1String("--wav"))
            r.wavPath = value;
        else if (option == QLatin1String("--rules"))
            r.rulesPath = value;
        else if (option == QLatin1String("--voice"))
            r.voice = parseNumber(option, value, 0, std::numeric_limits<int>::max());
        else if (option == QLatin1String("--volume"))
            r.volume = parseNumber(option, value, 0, 100);
        else
            r.rate = parseNumber(option, value, -10, 10);
    }
    return r;
}

int readAloud(const QStringList& args) {
    ReadRequest r = parseRead(args);
    const QList<speech::VoiceInfo> voices = catalogue();
    if (r.voice && *r.voice >= voices.size())
        throw BadArguments{QStringLiteral("--voice must be from 0 to %1, not %2")
                               .arg(voices.size() - 1)
                               .arg(*r.voice)};
    // Defaults: what the window would use now.
    const SettingsStore settings;
    if (const QString why = UseRulesForCommandLine(r.rulesPath, settings); !why.isEmpty())
        throw BadArguments{why};
    const int saved = settings.readWhole(QString::fromLatin1(keys::Combo1), 0);
    const int voiceIndex = r.voice.value_or(saved >= 0 && saved < voices.size() ? saved : -1);
    const int volume = std::clamp(
        r.volume.value_or(settings.readWhole(QString::fromLatin1(keys::VolumeLevel), 50)), 0, 100);
    const int rate = std::clamp(
        r.rate.value_or(settings.readWhole(QString::fromLatin1(keys::SpeechRate), -3)), -10, 10);

    QString text = r.source;
    if (r.fromFile) {
        try {
            text = fs::TextReader::open(r.source)->read(std::numeric_limits<qsizetype>::max() / 4);
        } catch (const Failure& f) {
            throw Failed{QStringLiteral("cannot read ") + r.source + QStringLiteral(": ") +
                         f.description()};
        }
    }

    try {
        speech::Voice voice;
        voice.setVoice(voiceIndex);
        voice.setVolume(volume);
        voice.setRate(rate);
        if (!r.wavPath.isEmpty()) {
            speech::SpeechFileStream stream;
            stream.open(r.wavPath);
            voice.setAudioOutputStream(&stream);
            voice.speak(text);
            stream.close();
            return 0;
        }
        if (!speech::AudioOutputAvailable())
            throw Failed{speech::NoAudioDeviceText()};
        // Like the window: pieces queued one after another, then wait until all is spoken.
        // Without a window, a message goes to stderr as one line.
        HeadlessInteraction ui(
            [](const QString& text, const QString&, MessageButtons, MessageIcon) {
                std::fprintf(stderr, "lumivox: %s\n", qPrintable(text.simplified()));
            });
        QStringList pieces = speech::SplitStringByNumber(ui, text, speech::PieceSize);
        text.clear();
        for (QString& piece : pieces)
            voice.speakAsync(std::exchange(piece, QString()));
        if (voice.runningState() != speech::Voice::SRSEDone) {
            QEventLoop loop;
            QObject::connect(&voice, &speech::Voice::done, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return 0;
    } catch (const Failure& f) {
        throw Failed{f.description()};
    }
}

} // namespace

std::optional<int> RunSpeechCommandLine(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString& mode = args[0];
    if (mode != QLatin1String("--list-voices") && mode != QLatin1String("--read-file") &&
        mode != QLatin1String("--read-text"))
        return std::nullopt;

    // Errors are reported as one line of our own; the libraries' warnings would only add noise.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivox"));
    try {
        if (mode == QLatin1String("--list-voices"))
            return listVoices(args);
        return readAloud(args);
    } catch (const BadArguments& e) {
        std::fprintf(stderr, "lumivox: %s (see --help)\n", qPrintable(e.message));
        return 2;
    } catch (const Failed& e) {
        std::fprintf(stderr, "lumivox: %s\n", qPrintable(e.message));
        return 1;
    }
}

} // namespace lumivox
