#include "ProgramVoices.h"

#include "base/Failure.h"
#include "ChildProgram.h"
#include "Resample.h"
#include "SentenceEngine.h"
#include "Synthesizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <glib.h>
#include <vector>

namespace lumivox::speech {

namespace {

constexpr int kQuietMs = 60'000;
constexpr qint64 kMaxSettingsBytes = 1 << 20;
constexpr qint64 kMaxSoundBytes = 256ll << 20; // one sentence's sound, far less in practice

// A small regular file's bytes; empty when it is not one.
QByteArray readSmallFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxSettingsBytes)
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(kMaxSettingsBytes) : QByteArray();
}

// The files with a suffix in the voice folders, by name; a name found in an earlier folder
// (the user's own) hides the same name in a later one.
QStringList voiceFiles(const QString& suffix) {
    QStringList files;
    QSet<QString> seen;
    for (const QString& folder : UserVoiceFolders()) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*") + suffix},
                                                 QDir::Files | QDir::Readable, QDir::Name)) {
            if (seen.contains(name))
                continue;
            seen.insert(name);
            files << dir.filePath(name);
        }
    }
    return files;
}

quint32 le32(const char* p) {
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16 |
           quint32(uchar(p[3])) << 24;
}

// Samples from a program's output: a WAV file (16-bit mono; its data runs to the end, since a
// program writing to a pipe cannot know its length) or raw 16-bit mono samples at `rate`.
std::vector<int16_t> soundOf(const QString& engine, const QByteArray& bytes, int& rate) {
    qsizetype data = 0;
    if (bytes.startsWith("RIFF") && bytes.size() >= 12 && bytes.mid(8, 4) == "WAVE") {
        bool format = false;
        data = -1;
        for (qsizetype at = 12; at + 8 <= bytes.size();) {
            const quint32 size = le32(bytes.constData() + at + 4);
            if (std::memcmp(bytes.constData() + at, "data", 4) == 0) {
                data = at + 8;
                break;
            }
            if (std::memcmp(bytes.constData() + at, "fmt ", 4) == 0 && size >= 16 &&
                at + 8 + 16 <= bytes.size()) {
                const char* f = bytes.constData() + at + 8;
                const int channels = uchar(f[2]) | uchar(f[3]) << 8;
                const int bits = uchar(f[14]) | uchar(f[15]) << 8;
                if (channels != 1 || bits != 16)
                    throw Failure(FailureKind::EngineFailed, engine + QStringLiteral(": its sound is not 16-bit mono"));
                rate = int(le32(f + 4));
                format = true;
            }
            at += 8 + qsizetype(size) + qsizetype(size % 2);
        }
        if (data < 0 || !format)
            throw Failure(FailureKind::EngineFailed, engine + QStringLiteral(": its output is not sound"));
    }
    std::vector<int16_t> samples(size_t(bytes.size() - data) / 2);
    std::memcpy(samples.data(), bytes.constData() + data, samples.size() * 2);
    return samples;
}

// Runs the program once for a sentence: the text on its standard input, its sound from its
// standard output or, when `outputFile` is given, from that file once it has ended.
void speakWithProgram(const QString& engine, const QString& program, const QStringList& args,
                      const QString& sentence, const QString& outputFile, int rate,
                      const SampleSink& sink, bool& stopped) {
    ChildProgram child(engine, program, args, sentence.toUtf8() + '\n');
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const size_t n = child.read(block, sizeof block, kQuietMs);
        if (n == 0)
            break;
        if (outputFile.isEmpty())
            bytes.append(block, qsizetype(n));
        if (bytes.size() > kMaxSoundBytes)
            throw Failure(FailureKind::EngineFailed, engine + QStringLiteral(": the program gave too much sound"));
    }
    const QString reason = child.finish(kQuietMs);
    if (!reason.isEmpty())
        throw Failure(FailureKind::EngineFailed, reason);
    if (!outputFile.isEmpty()) {
        const QFileInfo info(outputFile);
        QFile f(outputFile);
        if (!info.isFile() || info.size() > kMaxSoundBytes || !f.open(QIODevice::ReadOnly))
            throw Failure(FailureKind::EngineFailed, engine + QStringLiteral(": the program made no sound file"));
        bytes = f.readAll();
    }
    const std::vector<int16_t> samples = soundOf(engine, bytes, rate);
    stopped = !SendResampled(rate, samples.data(), samples.size(), sink);
}

// The rate position (-10..10) that gives a speed in words per minute.
int ratePosition(int wordsPerMinute) {
    for (int rate = -10; rate <= 10; ++rate)
        if (WordsPerMinute(rate) >= wordsPerMinute)
            return rate;
    return 10;
}

// Language tags for a code such as "en_US": "en-us" and "en".
QStringList languageTags(const QString& code) {
    const QString tag = code.toLower().replace(u'_', u'-');
    QStringList tags{tag};
    if (tag.contains(u'-'))
        tags << tag.section(u'-', 0, 0);
    return tags;
}

class PiperEngine : public SentenceEngine {
public:
    QString name() const override { return QStringLiteral("piper"); }
    bool inProcess() const override { return false; }

    // No piper program, or no voice for it: no voices and nothing to say.
    QList<EngineVoice> voices() override {
        QList<EngineVoice> result;
        if (FindProgram(QStringLiteral("piper")).isEmpty())
            return result;
        for (const QString& model : voiceFiles(QStringLiteral(".onnx"))) {
            const QJsonObject settings =
                QJsonDocument::fromJson(readSmallFile(model + QStringLiteral(".json"))).object();
            if (settings.isEmpty())
                continue; // a model without its settings cannot be spoken
            const QJsonObject language = settings[QStringLiteral("language")].toObject();
            QString code = language[QStringLiteral("code")].toString();
            if (code.isEmpty())
                code = settings[QStringLiteral("espeak")]
                           .toObject()[QStringLiteral("voice")]
                           .toString();
            QString languageName = language[QStringLiteral("name_english")].toString();
            const QString country = language[QStringLiteral("country_english")].toString();
            if (languageName.isEmpty())
                languageName = code;
            else if (!country.isEmpty())
                languageName += QStringLiteral(" (") + country + u')';
            const QStringList tags = languageTags(code);
            result.append({QStringLiteral("Piper %1 (%2)")
                               .arg(QFileInfo(model).completeBaseName(), languageName),
                           QFile::encodeName(model), tags, QList<int>(tags.size(), 5)});
        }
        return result;
    }

protected:
    void speakSentences(const QByteArray& voiceId, const QStringList& sentences, int wordsPerMinute,
                        const SampleSink& sink, const SentenceStart& start) override {
        const QString model = QFile::decodeName(voiceId);
        const QJsonObject settings =
            QJsonDocument::fromJson(readSmallFile(model + QStringLiteral(".json"))).object();
        const int rate =
            settings[QStringLiteral("audio")].toObject()[QStringLiteral("sample_rate")].toInt();
        if (rate <= 0)
            throw Failure(FailureKind::EngineFailed, QStringLiteral("Piper: the voice's settings (%1.json) name no "
                                            "sample rate")
                                 .arg(model));
        const QStringList args{QStringLiteral("--model"), model, QStringLiteral("--output_raw"),
                               QStringLiteral("--length_scale"),
                               QString::number(DurationStretch(wordsPerMinute), 'f', 4)};
        // One run per sentence: its raw output has no marks of where a sentence ends.
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            start(i);
            bool stopped = false;
            speakWithProgram(QStringLiteral("Piper"), QStringLiteral("piper"), args, sentences[i],
                             QString(), rate, sink, stopped);
            if (stopped)
                return;
        }
    }
};

// A voice file: [Voice] Name, Language, LanguageName, Program, Arguments, SampleRate.
struct CommandVoice {
    QString name, language, languageName, program;
    QStringList arguments;
    int sampleRate = 22050;
};

// A value of the voice file's [Voice] group; empty when it has none.
QString keyValue(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, "Voice", key, nullptr);
    const QString text = QString::fromUtf8(value).trimmed();
    g_free(value);
    return text;
}

// Voice files use the format of desktop entries (GLib's key files): "key=value" lines, comments
// after "#", the arguments split into words as a shell would, without running one.
CommandVoice readCommandVoice(const QString& path) {
    CommandVoice v;
    const QByteArray bytes = readSmallFile(path);
    GKeyFile* file = g_key_file_new();
    if (bytes.isEmpty() || !g_key_file_load_from_data(file, bytes.constData(), gsize(bytes.size()),
                                                      G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(file);
        return v;
    }
    v.name = keyValue(file, "Name").simplified();
    if (v.name.isEmpty())
        v.name = QFileInfo(path).completeBaseName();
    v.language = keyValue(file, "Language");
    v.languageName = keyValue(file, "LanguageName").simplified();
    if (v.languageName.isEmpty())
        v.languageName = v.language;
    v.program = keyValue(file, "Program");
    const QByteArray arguments = keyValue(file, "Arguments").toUtf8();
    const QString rate = keyValue(file, "SampleRate");
    v.sampleRate = rate.isEmpty() ? 22050 : rate.toInt();
    g_key_file_free(file);
    gchar** words = nullptr;
    gint count = 0;
    if (!arguments.isEmpty()) {
        if (!g_shell_parse_argv(arguments.constData(), &count, &words, nullptr)) {
            v.program.clear(); // unbalanced quotes: the voice cannot be run as it is written
            return v;
        }
        for (gint i = 0; i < count; ++i)
            v.arguments << QString::fromUtf8(words[i]);
        g_strfreev(words);
    }
    return v;
}

class CommandEngine : public SentenceEngine {
public:
    QString name() const override { return QStringLiteral("command"); }
    bool inProcess() const override { return false; }

    // Every voice file that names a program, whether or not it is installed: speaking says so.
    QList<EngineVoice> voices() override {
        QList<EngineVoice> result;
        for (const QString& path : voiceFiles(QStringLiteral(".ini"))) {
            const CommandVoice v = readCommandVoice(path);
            if (v.program.isEmpty() || v.language.isEmpty())
                continue;
            const QStringList tags = languageTags(v.language);
            result.append({QStringLiteral("%1 (%2)").arg(v.name, v.languageName),
                           QFile::encodeName(path), tags, QList<int>(tags.size(), 5)});
        }
        return result;
    }

protected:
    void speakSentences(const QByteArray& voiceId, const QStringList& sentences, int wordsPerMinute,
                        const SampleSink& sink, const SentenceStart& start) override {
        const CommandVoice v = readCommandVoice(QFile::decodeName(voiceId));
        if (v.program.isEmpty())
            throw Failure(FailureKind::EngineFailed, QStringLiteral("The voice file %1 names no program")
                                 .arg(QFile::decodeName(voiceId)));
        if (v.sampleRate < 4000 || v.sampleRate > 384000)
            throw Failure(FailureKind::EngineFailed, QStringLiteral("%1: its sample rate %2 is not one a voice has")
                                 .arg(v.name)
                                 .arg(v.sampleRate));
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("speech.wav"));
        bool toFile = false;
        QStringList args;
        for (QString a : v.arguments) {
            toFile = toFile || a.contains(QLatin1String("{output}"));
            a.replace(QLatin1String("{output}"), output);
            a.replace(QLatin1String("{rate}"), QString::number(ratePosition(wordsPerMinute)));
            a.replace(QLatin1String("{wpm}"), QString::number(wordsPerMinute));
            a.replace(QLatin1String("{stretch}"),
                      QString::number(DurationStretch(wordsPerMinute), 'f', 4));
            a.replace(QLatin1String("{samplerate}"), QString::number(v.sampleRate));
            args << a;
        }
        if (toFile && !folder.isValid())
            throw Failure(FailureKind::EngineFailed, v.name + QStringLiteral(": no temporary folder for its sound"));
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            start(i);
            QFile::remove(output);
            bool stopped = false;
            speakWithProgram(v.name, v.program, args, sentences[i], toFile ? output : QString(),
                             v.sampleRate, sink, stopped);
            if (stopped)
                return;
        }
    }
};

} // namespace

QStringList UserVoiceFolders() {
    QStringList folders;
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("lumivox/voices"));
    folders.removeDuplicates();
    return folders;
}

std::shared_ptr<Engine> MakePiperEngine() {
    return std::make_shared<PiperEngine>();
}

std::shared_ptr<Engine> MakeCommandEngine() {
    return std::make_shared<CommandEngine>();
}

} // namespace lumivox::speech
