#include "SpeechCommandLine.h"

#include "base/HeadlessInteraction.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/InputFile.h"
#include "base/Interaction.h"
#include "base/SettingsStore.h"
#include "documents/Document.h"
#include "RulesOption.h"
#include "speech/SplitStringByNumber.h"
#include "speech/StoredVoice.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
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

int listVoices() {
    const QList<speech::VoiceInfo> voices = catalogue();
    for (qsizetype i = 0; i < voices.size(); ++i)
        std::printf("%lld\t%s\n", static_cast<long long>(i),
                    voices[i].description.toUtf8().constData());
    return 0;
}

// Characters of a file read and spoken at a time.
constexpr qsizetype kReadPiece = 1 << 16;

// Hands out a text in pieces of about kReadPiece characters that end between words (a word
// cut in two would be spoken as two words): what follows a piece's last space goes with the
// next one. read gives the text's next characters, empty at its end.
class TextPieces {
public:
    explicit TextPieces(std::function<QString()> read) : read_(std::move(read)) {}
    QString next() {
        while (!ended_ && buffer_.size() < kReadPiece) {
            const QString more = read_();
            ended_ = more.isEmpty();
            buffer_ += more;
        }
        if (ended_)
            return std::exchange(buffer_, QString());
        qsizetype cut = kReadPiece;
        while (cut > 0 && !buffer_[cut - 1].isSpace())
            --cut;
        if (cut == 0)
            cut = kReadPiece; // one word longer than a piece: cut where it is
        QString piece = buffer_.left(cut);
        buffer_.remove(0, cut);
        return piece;
    }

private:
    std::function<QString()> read_;
    QString buffer_;
    bool ended_ = false;
};

struct ReadRequest {
    bool fromFile = false;
    QString source; // the path or the text
    QString wavPath;
    QString rulesPath;
    std::optional<int> voice, volume, rate;
};

ReadRequest parseRead(const Arguments& args) {
    ReadRequest r;
    r.fromFile = args.mode() == Mode::ReadFile;
    r.source = args.value(r.fromFile ? "read-file" : "read-text");
    r.wavPath = args.value("wav");
    if (args.isSet("voice"))
        r.voice = parseNumber(QStringLiteral("--voice"), args.value("voice"), 0,
                              std::numeric_limits<int>::max());
    if (args.isSet("volume"))
        r.volume = parseNumber(QStringLiteral("--volume"), args.value("volume"), 0, 100);
    if (args.isSet("rate"))
        r.rate = parseNumber(QStringLiteral("--rate"), args.value("rate"), -10, 10);
    r.rulesPath = args.value("rules");
    return r;
}

int readAloud(const Arguments& args) {
    ReadRequest r = parseRead(args);
    const QList<speech::VoiceInfo> voices = catalogue();
    if (r.voice && *r.voice >= voices.size())
        throw BadArguments{QStringLiteral("--voice must be from 0 to %1, not %2")
                               .arg(voices.size() - 1)
                               .arg(*r.voice)};
    // Defaults: what the window would use now. A stored voice that is not installed is said
    // once, and the locale's voice speaks.
    const SettingsStore settings;
    if (const QString why = UseRulesForCommandLine(r.rulesPath, settings); !why.isEmpty())
        throw BadArguments{why};
    int voiceIndex = -1;
    if (r.voice) {
        voiceIndex = *r.voice;
    } else {
        QString problem;
        voiceIndex = speech::StoredVoiceIndex(
            settings.readWhole(QString::fromLatin1(keys::Combo1), 0), &problem);
        if (!problem.isEmpty())
            std::fprintf(stderr, "lumivox: %s\n", qPrintable(problem));
    }
    const int volume = std::clamp(
        r.volume.value_or(settings.readWhole(QString::fromLatin1(keys::VolumeLevel), 50)), 0, 100);
    const int rate = std::clamp(
        r.rate.value_or(settings.readWhole(QString::fromLatin1(keys::SpeechRate), -3)), -10, 10);

    // The text comes in pieces: a file is read as it is spoken, never held whole. A document
    // is read as its extracted text.
    std::unique_ptr<fs::TextReader> reader;
    QString given = r.source;
    if (r.fromFile) {
        try {
            if (documents::IsDocumentFile(r.source)) {
                documents::Extraction extraction = documents::ExtractDocument(r.source);
                if (!extraction.ok())
                    throw Failed{QStringLiteral("cannot read ") + r.source + QStringLiteral(": ") +
                                 extraction.failure};
                given = std::move(extraction.document.text);
            } else {
                reader = fs::TextReader::open(r.source);
            }
        } catch (const InputRefused& refused) {
            throw Failed{refused.description()};
        } catch (const Failure& f) {
            throw Failed{QStringLiteral("cannot read ") + r.source + QStringLiteral(": ") +
                         f.description()};
        }
    }
    TextPieces pieces([&]() -> QString {
        if (!reader)
            return std::exchange(given, QString());
        return reader->atEndOfStream() ? QString() : reader->read(kReadPiece);
    });

    try {
        speech::Voice voice;
        voice.setVoice(voiceIndex);
        voice.setVolume(volume);
        voice.setRate(rate);
        if (!r.wavPath.isEmpty()) {
            speech::SpeechFileStream stream;
            stream.open(r.wavPath);
            voice.setAudioOutputStream(&stream);
            for (QString piece = pieces.next(); !piece.isEmpty(); piece = pieces.next())
                voice.speak(piece);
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
        // One piece of the file at a time: it is queued in the window's way and spoken
        // before the next is read.
        for (QString text = pieces.next(); !text.isEmpty(); text = pieces.next()) {
            QStringList parts = speech::SplitStringByNumber(ui, text, speech::PieceSize);
            text.clear();
            for (QString& part : parts)
                voice.speakAsync(std::exchange(part, QString()));
            if (voice.runningState() != speech::Voice::SRSEDone) {
                QEventLoop loop;
                QObject::connect(&voice, &speech::Voice::done, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        // A voice that failed, or a sound server that went away, while speaking.
        if (const std::exception_ptr failure = voice.takeFailure())
            std::rethrow_exception(failure);
        return 0;
    } catch (const Failure& f) {
        // A file that could not be written is named with its reason.
        if (!f.path().isEmpty() && f.kind() != FailureKind::ReadOnly)
            throw Failed{f.path() + QStringLiteral(": ") + f.description()};
        throw Failed{f.description()};
    }
}

} // namespace

int RunSpeechCommandLine(const Arguments& args, int argc, char** argv) {
    // Errors are reported as one line of our own; the libraries' warnings would only add noise.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivox"));
    try {
        if (args.mode() == Mode::ListVoices)
            return listVoices();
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
