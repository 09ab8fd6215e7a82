// The speech process of an export (see SpeechProcess.h): speaks the chunks its input orders,
// one after another, into WAV segments, and reports each segment and each chunk's end.
#include "base/ChildStart.h"
#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/LineReader.h"
#include "MarkFile.h"
#include "SpeechProcess.h"
#include "SpeechProtocol.h"
#include "SpeechSegments.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <QFile>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivox {

namespace {

namespace protocol = speech_protocol;

constexpr int kWorkerFailed = 3;
// A copy's exit status is the room it had left, at most this; above it, the export is gone.
constexpr int kMostRoom = 200;
constexpr int kExportGone = 255;
constexpr qint64 kMaxChunkBytes = 64 * 1024 * 1024; // chunk files are far smaller

QString readChunkText(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fs::raiseForErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxChunkBytes) {
        ::close(fd);
        throw Failure(FailureKind::Other, QStringLiteral("Path/File access error"));
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return QString::fromUtf8(bytes); // chunk files are written as UTF-8
}

// Reports to the export; a closed output means the export is gone, and so is the work.
void report(const QByteArray& line) {
    if (!WriteAll(1, line.constData(), size_t(line.size())))
        ::_exit(0);
}

// Where the last segments of the run's last chunk begin: about two long segments before the
// end of its speech, found by the engine's marks in the text, or by the samples made against
// those the text's length would make when the engine gives no marks.
class TailWatch {
public:
    TailWatch(const protocol::Order& order, qsizetype textChars)
        : seconds_(order.tailSegmentSeconds), textChars_(textChars) {
        // About six characters a word, spaces included.
        const double charsPerSecond = speech::WordsPerMinute(order.params.rate) * 6.0 / 60.0;
        tailChars_ = qsizetype(charsPerSecond * 2 * order.segmentSeconds);
        expectedSamples_ = qint64(double(textChars) / charsPerSecond * speech::kSampleRate);
        tailSamples_ = qint64(2) * order.segmentSeconds * speech::kSampleRate;
    }
    bool wanted() const { return seconds_ > 0; }
    // True once, when the tail begins.
    qint64 segmentSamples() const { return qint64(seconds_) * speech::kSampleRate; }
    bool reachedByMark(qsizetype position) {
        sawMark_ = true;
        return once(textChars_ - position <= tailChars_);
    }
    bool reachedBySamples(qint64 samples) {
        return !sawMark_ && once(expectedSamples_ - samples <= tailSamples_);
    }

private:
    bool once(bool reached) {
        if (!wanted() || entered_ || !reached)
            return false;
        entered_ = true;
        return true;
    }

    int seconds_;
    qsizetype textChars_;
    qsizetype tailChars_ = 0;
    qint64 expectedSamples_ = 0;
    qint64 tailSamples_ = 0;
    bool sawMark_ = false;
    bool entered_ = false;
};

// The process the export starts waits for orders and speaks each chunk in a copy of itself
// made for that chunk (fork, no new program): the copy starts from the same state every time,
// so a text sounds the same whatever was spoken before it, and costs a few milliseconds
// where a new program would cost ninety. The copy reports on the shared output and takes the
// "room" lines while it speaks; its exit status hands the room it had left back.
class Worker {
public:
    int run() {
        while (const std::optional<QByteArray> line = input_.next()) {
            if (protocol::IsRoomLine(*line)) {
                ++room_;
                continue;
            }
            const std::optional<protocol::Order> order = protocol::ParseOrder(*line);
            if (!order) {
                std::fputs("bad order from the export\n", stderr);
                return kWorkerFailed;
            }
            // The voice is looked up here, once: the copies find it ready.
            try {
                voice(order->params.voiceIndex);
            } catch (const Failure&) {
                // The copy raises the same failure and reports it.
            }
            if (!speakInCopy(*order))
                return kWorkerFailed;
        }
        return 0; // the export closed the input: no more chunks
    }

private:
    bool speakInCopy(const protocol::Order& order) {
        const pid_t self = ::getpid();
        std::fflush(nullptr);
        const pid_t copy = ::fork();
        if (copy < 0) {
            std::fprintf(stderr, "%s\n", ReasonForErrno(errno).toUtf8().constData());
            return false;
        }
        if (copy == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != self)
                ::_exit(0);
            const bool spoken = speak(order);
            std::fflush(nullptr);
            ::_exit(spoken ? std::clamp(room_, 0, kMostRoom) : kExportGone);
        }
        // What this one had read ahead of its input is the copy's now.
        input_.dropBuffered();
        int status = 0;
        while (::waitpid(copy, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) <= kMostRoom) {
            room_ = WEXITSTATUS(status);
            return true;
        }
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "The speech engine stopped unexpectedly (signal %d)\n",
                         WTERMSIG(status));
        return false; // the room the copy took is not known: the export starts a new process
    }

private:
    // Waits for an encoder to take a segment when the export's share of waiting segments is
    // full; false when the export is gone.
    bool waitForRoom() {
        while (room_ <= 0) {
            const std::optional<QByteArray> line = input_.next();
            if (!line || !protocol::IsRoomLine(*line))
                return false;
            ++room_;
        }
        return true;
    }

    const speech::VoiceHandle& voice(int index) {
        auto it = voices_.find(index);
        if (it == voices_.end())
            it = voices_.emplace(index, speech::ResolveVoice(index)).first;
        return it->second;
    }

    bool speak(const protocol::Order& order) {
        bool gone = false;
        std::unique_ptr<SpeechSegments> segments;
        std::optional<Failure> writeFailure;
        try {
            const QString text = readChunkText(order.textPath);
            // The engine's marks of where sentences and words start go to their own file.
            std::unique_ptr<MarkFileWriter> marks;
            if (!order.marksPath.isEmpty())
                marks = std::make_unique<MarkFileWriter>(order.marksPath);
            segments = std::make_unique<SpeechSegments>(
                order.wavBase, qint64(order.segmentSeconds) * speech::kSampleRate,
                [this, &gone] { return (gone = !waitForRoom()), !gone; },
                [this](const QString& wav, qint64 samples, qint64 spokenStart) {
                    --room_;
                    report(protocol::SegmentLine(wav, samples, spokenStart));
                });
            TailWatch tail(order, text.size());
            const auto enterTail = [&](bool reached) {
                if (reached)
                    segments->setSegmentSamples(tail.segmentSamples());
            };
            enterTail(tail.reachedBySamples(0)); // a short chunk is all tail
            speech::SynthesizeWith(
                voice(order.params.voiceIndex), text, order.params.rate, order.params.volume,
                [&](const int16_t* samples, size_t count) {
                    // Nothing is thrown through the engine: a failed write stops it, and
                    // is raised once it has returned.
                    try {
                        if (!segments->add(samples, count))
                            return false;
                        enterTail(tail.reachedBySamples(segments->received()));
                        return true;
                    } catch (const Failure& f) {
                        writeFailure = f;
                        return false;
                    }
                },
                marks || tail.wanted() ? speech::MarkSink([&](const speech::TextMark& m) {
                    if (marks)
                        marks->add(m);
                    enterTail(tail.reachedByMark(m.position));
                })
                                       : speech::MarkSink());
            if (writeFailure)
                throw *writeFailure;
            if (gone || !segments->finish())
                return false;
            if (marks)
                marks->close();
            report(protocol::DoneLine(segments->received()));
        } catch (const std::exception& e) {
            if (gone)
                return false;
            const auto* failure = dynamic_cast<const Failure*>(&e);
            QString reason = failure ? failure->description() : QString::fromLocal8Bit(e.what());
            report(protocol::FailedLine(segments ? segments->received() : 0, reason));
        }
        return true;
    }

    LineReader input_{0};
    int room_ = 0; // segments the export may still take without an encoder having taken one
    std::map<int, speech::VoiceHandle> voices_;
};

} // namespace

std::optional<int> RunSpeechWorkerIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kSpeechWorkerMode) != 0)
        return std::nullopt;
    if (argc != 2) {
        std::fputs("bad worker arguments\n", stderr);
        return kWorkerFailed;
    }
    // A parent that is gone has nobody to speak for; a report to it ends the process.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    return Worker().run();
}

} // namespace lumivox
