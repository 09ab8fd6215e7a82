#include "SpeechCommandLine.h"

#include "base/HeadlessInteraction.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/InputFile.h"
#include "base/Interaction.h"
#include "base/SettingsStore.h"
#include "documents/Document.h"
#include "RulesOption.h"
#include "speech/PronunciationRules.h"
#include "speech/SplitStringByNumber.h"
#include "speech/StoredVoice.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"
#include "speech/WavWriter.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>

namespace lumivox {

const char* const kSpeechUsage =
    "  --list-voices          list the voices: index, a tab, description\n"
    "  --read-file IN.txt [--wav OUT.wav] [--voice K] [--volume V] [--rate R]\n"
    "                         read a text file aloud on the default audio output, or into\n"
    "                         OUT.wav (22050 Hz, 16-bit, mono) with --wav; IN.txt - reads\n"
    "                         standard input (UTF-8), --wav - writes standard output\n"
    "  --read-text \"TEXT\" [same options]\n"
    "                         read the given text the same way (a TEXT starting with a\n"
    "                         dash: --read-text=TEXT)\n"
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

// Speaks the pieces into a WAV stream on standard output: the header's sizes say "until the
// end" (0xFFFFFFFF), since a pipe cannot be rewound to fill them in. A write error stops the
// speech; the caller reports it.
void writeWavToStdout(TextPieces& pieces, int voiceIndex, int volume, int rate) {
    const speech::VoiceHandle voice = speech::ResolveVoice(voiceIndex);
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                           'f', 'm', 't', ' ', 16,   0,    0,    0,    1,   0,   1,   0};
    const uint32_t rateHz = speech::kSampleRate, bytesPerSecond = rateHz * 2;
    for (int i = 0; i < 4; ++i) {
        h[24 + i] = (rateHz >> (8 * i)) & 0xFF;
        h[28 + i] = (bytesPerSecond >> (8 * i)) & 0xFF;
    }
    h[32] = 2, h[34] = 16;
    std::memcpy(h + 36, "data\xFF\xFF\xFF\xFF", 8);
    if (std::fwrite(h, 1, sizeof h, stdout) != sizeof h)
        return;
    const auto sink = [](const int16_t* samples, size_t count) {
        return std::fwrite(samples, sizeof(int16_t), count, stdout) == count;
    };
    for (QString piece = pieces.next(); !piece.isEmpty() && !std::ferror(stdout);
         piece = pieces.next())
        speech::SynthesizeWith(
            voice, speech::ActiveRules()->forLanguages(voice.languages).applyToText(piece), rate,
            volume, sink);
}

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
    // "-": standard input, read once as it is spoken, in UTF-8.
    const bool fromStdin = r.fromFile && r.source == QLatin1String("-");
    QFile in;
    QStringDecoder utf8(QStringDecoder::Utf8);
    if (fromStdin && !in.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw Failed{QStringLiteral("cannot read standard input: ") + in.errorString()};
    if (r.fromFile && !fromStdin) {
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
        if (fromStdin) {
            const QByteArray bytes = in.read(kReadPiece);
            return bytes.isEmpty() ? QString() : QString(utf8.decode(bytes));
        }
        if (!reader)
            return std::exchange(given, QString());
        return reader->atEndOfStream() ? QString() : reader->read(kReadPiece);
    });

    try {
        if (r.wavPath == QLatin1String("-")) {
            writeWavToStdout(pieces, voiceIndex, volume, rate);
            return 0;
        }
        speech::Voice voice;
        voice.setVoice(voiceIndex);
        voice.setVolume(volume);
        voice.setRate(rate);
        std::optional<speech::SpeechFileStream> stream;
        if (!r.wavPath.isEmpty()) {
            stream.emplace();
            stream->open(r.wavPath);
            voice.setAudioOutputStream(&*stream);
        } else if (!speech::AudioOutputAvailable()) {
            throw Failed{speech::NoAudioDeviceText()};
        }
        // Like the window: pieces queued one after another. Without a window, a message goes
        // to stderr as one line.
        HeadlessInteraction ui(
            [](const QString& text, const QString&, MessageButtons, MessageIcon) {
                std::fprintf(stderr, "lumivox: %s\n", qPrintable(text.simplified()));
            });
        // One piece of the file at a time: it is queued and spoken before the next is read.
        // The application's loop runs until the last piece is spoken or something failed.
        std::exception_ptr failure;
        const auto fail = [&](std::exception_ptr f) {
            failure = std::move(f);
            QCoreApplication::exit(1);
        };
        const auto speakNext = [&] {
            try {
                QString text = pieces.next();
                if (text.isEmpty()) {
                    if (stream)
                        stream->close();
                    QCoreApplication::exit(0);
                    return;
                }
                if (stream) {
                    voice.speakAsync(text);
                    return;
                }
                QStringList parts = speech::SplitStringByNumber(ui, text, speech::PieceSize);
                text.clear();
                for (QString& part : parts)
                    voice.speakAsync(std::exchange(part, QString()));
            } catch (...) {
                fail(std::current_exception());
            }
        };
        // A voice that failed, or a sound server that went away, ends the reading.
        QObject::connect(&voice, &speech::Voice::done, &voice, [&] {
            if (std::exception_ptr f = voice.takeFailure())
                fail(f);
            else
                speakNext();
        });
        QTimer::singleShot(0, &voice, speakNext);
        QCoreApplication::exec();
        if (failure)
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
