#include "base/Failure.h"
#include "ChildProgram.h"
#include "Resample.h"
#include "SentenceEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <vector>

namespace lumivox::speech {

namespace {

// Where Debian's festvox packages put the voices: <language>/<voice>/festvox/<voice>.scm.
constexpr const char* kVoiceFolder = "/usr/share/festival/voices";
// The longest Festival may stay silent: starting and loading a voice on a busy machine takes
// seconds, a long sentence a few more.
constexpr int kQuietMs = 60'000;
constexpr quint32 kMaxSentenceBytes = 256u << 20;

struct Language {
    const char* folder;
    const char* tag;
    const char* name;
};
const Language kLanguages[] = {
    {"us", "en-us", "English (America)"},
    {"english", "en", "English"},
    {"british", "en-gb", "English (Great Britain)"},
    {"spanish", "es", "Spanish"},
    {"welsh", "cy", "Welsh"},
    {"finnish", "fi", "Finnish"},
    {"czech", "cs", "Czech"},
    {"italian", "it", "Italian"},
    {"russian", "ru", "Russian"},
    {"catalan", "ca", "Catalan"},
};

// Text as Festival reads it: Latin-1 bytes. Accents are dropped from letters outside Latin-1
// and other characters it cannot read become spaces.
QByteArray festivalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x100) {
            out += c.isPrint() || c == u'\n' ? c : QChar(u' ');
            continue;
        }
        const QString plain = QString(c).normalized(QString::NormalizationForm_KD);
        const QChar base = plain.isEmpty() ? QChar(u' ') : plain[0];
        out += base.unicode() < 0x100 && base.isPrint() ? base : QChar(u' ');
    }
    return out.toLatin1();
}

// A Scheme string literal that holds the bytes as text whatever they are: only the quote and
// the backslash have a meaning inside it, and both are escaped.
QByteArray schemeString(const QByteArray& bytes) {
    QByteArray s;
    s.reserve(bytes.size() + 2);
    s += '"';
    for (const char c : bytes) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    s += '"';
    return s;
}

quint32 le32(const char* p) {
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16 |
           quint32(uchar(p[3])) << 24;
}

class FestivalEngine : public SentenceEngine {
public:
    QString name() const override { return QStringLiteral("festival"); }
    bool inProcess() const override { return false; }

    // Festival not installed, or no voice for it: no voices and nothing to say.
    QList<EngineVoice> voices() override {
        QList<EngineVoice> result;
        if (FindProgram(QStringLiteral("festival")).isEmpty())
            return result;
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
        const QDir root(QString::fromLatin1(kVoiceFolder));
        for (const QString& folder :
             root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            QString tag = folder.toLower(), language = folder;
            language[0] = language[0].toUpper();
            for (const Language& l : kLanguages)
                if (folder == QLatin1String(l.folder)) {
                    tag = QString::fromLatin1(l.tag);
                    language = QString::fromLatin1(l.name);
                }
            const QDir voices(root.filePath(folder));
            for (const QString& voice :
                 voices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                // The name becomes Scheme code: only plain names are taken.
                if (!plainName.match(voice).hasMatch() ||
                    !QFileInfo(voices.filePath(voice + QStringLiteral("/festvox/") + voice +
                                               QStringLiteral(".scm")))
                         .isFile())
                    continue;
                QStringList tags{tag};
                if (tag.contains(u'-'))
                    tags << tag.section(u'-', 0, 0);
                result.append({QStringLiteral("Festival %1 (%2)").arg(voice, language),
                               voice.toLatin1(), tags, QList<int>(tags.size(), 5)});
            }
        }
        return result;
    }

protected:
    void speakSentences(const QByteArray& voiceId, const QStringList& sentences, int wordsPerMinute,
                        const SampleSink& sink, const SentenceStart& start) override {
        // Festival runs as a program of its own (its library is not thread-safe and keeps one
        // interpreter) reading a script from its standard input: the voice, the speed, then
        // one call per sentence, each writing a WAV file of that sentence to standard output.
        const double stretch = DurationStretch(wordsPerMinute);
        QByteArray script = "(load (path-append datadir \"init.scm\"))\n(gc-status nil)\n(voice_" +
                            voiceId + ")\n(Parameter.set 'Duration_Stretch " +
                            QByteArray::number(stretch, 'f', 4) +
                            ")\n"
                            // HTS voices ignore Duration_Stretch: their engine takes a speed.
                            "(if (symbol-bound? 'hts_engine_params) (set! hts_engine_params "
                            "(append hts_engine_params (list (list \"-r\" " +
                            QByteArray::number(1.0 / stretch, 'f', 4) +
                            ")))))\n"
                            "(define (lumivox-say text) (utt.save.wave (utt.synth (eval (list "
                            "'Utterance 'Text text))) \"-\" 'riff))\n";
        for (const QString& sentence : sentences)
            script += "(lumivox-say " + schemeString(festivalText(sentence)) + ")\n";

        ChildProgram festival(QStringLiteral("Festival"), QStringLiteral("festival"),
                              {QStringLiteral("--script"), QStringLiteral("/dev/stdin")}, script);
        std::vector<int16_t> samples;
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            int rate = 0;
            if (!readSentence(festival, samples, rate))
                throw failed(festival, voiceId);
            start(i);
            if (!SendResampled(rate, samples.data(), samples.size(), sink)) {
                festival.kill();
                return;
            }
        }
        const QString reason = festival.finish(kQuietMs);
        if (!reason.isEmpty())
            throw Failure(FailureKind::EngineFailed, reason);
    }

private:
    // Festival's own reason (its last error line), or that of its end, in one sentence.
    static Failure failed(ChildProgram& festival, const QByteArray& voiceId) {
        QString reason = festival.finish(kQuietMs);
        if (reason.isEmpty())
            reason = QStringLiteral("Festival: the voice %1 stopped before the end of the text")
                         .arg(QString::fromLatin1(voiceId));
        return Failure(FailureKind::EngineFailed, reason);
    }

    // One sentence's WAV file from Festival's output; false when the output ended.
    static bool readSentence(ChildProgram& festival, std::vector<int16_t>& samples, int& rate) {
        char header[12];
        if (!festival.readExactly(header, sizeof header, kQuietMs))
            return false;
        if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
            throw Failure(FailureKind::EngineFailed, QStringLiteral("Festival: its output is not sound"));
        bool format = false;
        for (;;) {
            char chunk[8];
            if (!festival.readExactly(chunk, sizeof chunk, kQuietMs))
                return false;
            const quint32 size = le32(chunk + 4);
            if (size > kMaxSentenceBytes)
                throw Failure(FailureKind::EngineFailed, QStringLiteral("Festival: its output is not sound"));
            if (std::memcmp(chunk, "data", 4) == 0) {
                if (!format)
                    throw Failure(FailureKind::EngineFailed, QStringLiteral("Festival: its output is not sound"));
                samples.resize(size / 2);
                if (!festival.readExactly(reinterpret_cast<char*>(samples.data()),
                                          samples.size() * 2, kQuietMs))
                    return false;
                if (size % 2) {
                    char odd;
                    festival.readExactly(&odd, 1, kQuietMs);
                }
                return true;
            }
            std::vector<char> body(size + (size % 2));
            if (!festival.readExactly(body.data(), body.size(), kQuietMs))
                return false;
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                const int channels = uchar(body[2]) | uchar(body[3]) << 8;
                const int bits = uchar(body[14]) | uchar(body[15]) << 8;
                rate = int(le32(body.data() + 4));
                if (channels != 1 || bits != 16 || rate <= 0)
                    throw Failure(FailureKind::EngineFailed, QStringLiteral("Festival: its sound is not 16-bit mono"));
                format = true;
            }
        }
    }
};

} // namespace

std::shared_ptr<Engine> MakeFestivalEngine() {
    return std::make_shared<FestivalEngine>();
}

} // namespace lumivox::speech
