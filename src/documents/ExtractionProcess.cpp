/*
 * Runs document extraction in a child copy of the program and turns how it ended into either its
 * result or a single reason. ExtractInChild starts /proc/self/exe in worker mode under memory, CPU
 * and core-file limits. It reads the child's standard output through a pipe while checking for
 * cancellation, a deadline and a size bound, then reaps the child and sorts its exit status. In
 * the child, RunExtractionWorkerIfAsked writes the format tag and byte first, and later the result
 * tag and the payload from encodeResult. encodeResult and decodeResult must keep the same field
 * order and stream version.
 */
#include "ExtractionProcess.h"

#include "base/ChildStart.h"
#include "DocumentError.h"
#include "RegularFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumivox::documents {

namespace {

// The child's statuses besides 0 (its result on standard output).
constexpr int kBadArguments = 3;
// Written by the worker before any result, so the parent reports memory without having to guess
// from the child's peak usage.
constexpr int kOutOfMemory = 4;
constexpr int kTooMuchText = 5;

// The child's standard output: the format byte as soon as the file's format is known, then the
// whole result when the reading is over.
constexpr char kFormatTag = 'F';
// The parent expects byte 0 to be kFormatTag, byte 1 the format and byte 2 kResultTag, and decodes
// the payload from byte 3 on.
constexpr char kResultTag = 'R';

// Stays false until RunExtractionWorkerIfAsked runs outside worker mode in this process; it is
// atomic so any thread can read it without a lock.
std::atomic<bool> childAvailable{false};

// The fields are failure, format, text, title, author, language, chapter count, each chapter's
// title, offset and level, then the cover, and decodeResult reads them back in this exact order.
QByteArray encodeResult(const Extraction& e) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << e.failure << qint32(e.document.format) << e.document.text << e.document.metadata.title
        << e.document.metadata.author << e.document.metadata.language
        << qint64(e.document.chapters.size());
    for (const Chapter& c : e.document.chapters)
        out << c.title << qint64(c.offset) << qint32(c.level);
    out << e.document.metadata.cover;
    return bytes;
}

// Fails if a chapter offset lies outside the text (for example offset 101 in a 100-character
// text), if the stream went bad, or if the format lies outside the enum's range. The loop also
// stops at the first failed read, so a large count on truncated data does not keep looping.
bool decodeResult(const QByteArray& bytes, Extraction& e) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    qint32 format = 0;
    qint64 chapters = 0;
    in >> e.failure >> format >> e.document.text >> e.document.metadata.title >>
        e.document.metadata.author >> e.document.metadata.language >> chapters;
    for (qint64 i = 0; i < chapters && in.status() == QDataStream::Ok; ++i) {
        Chapter c;
        qint64 offset = 0;
        qint32 level = 1;
        in >> c.title >> offset >> level;
        if (offset < 0 || offset > e.document.text.size())
            return false;
        e.document.chapters.append({c.title, qsizetype(offset), level});
    }
    // The cover is checked again here: the child's answer is no more trusted than its input.
    in >> e.document.metadata.cover;
    e.document.metadata.cover = CoverPicture(e.document.metadata.cover);
    e.document.format = Format(format);
    return in.status() == QDataStream::Ok && format >= 0 && format <= int(Format::Fb2);
}

// kExtractionMemoryBytes is 1 GiB, so the integer division makes the message read "more than 1
// GB".
QString memoryReason(Format format) {
    return QStringLiteral("the %1 needs more memory than %2 GB to read")
        .arg(FormatName(format))
        .arg(kExtractionMemoryBytes / (1024 * 1024 * 1024));
}

} // namespace

// For a 5 MiB file this gives 30 + 50 = 80 seconds. A file under 1 MiB gets 30 seconds, because
// the division drops the fraction.
qint64 ExtractionCpuSeconds(qint64 fileBytes) {
    // Half a minute for any file, ten seconds more for each of its megabytes.
    return 30 + 10 * (fileBytes / (1024 * 1024));
}

// For a 1 MiB file this gives 200 × 1048576 + 10485760 = 220200960 characters. Files above roughly
// 2.5 MiB all reach the cap of 536870911.
qint64 ExtractionMaxChars(qint64 fileBytes) {
    constexpr qint64 kLimit = std::numeric_limits<int>::max() / 4; // what one text can hold
    return std::min(kLimit, 200 * fileBytes + 10 * 1024 * 1024);
}

bool ExtractionChildAvailable() {
    return childAvailable.load();
}

// Returns nullopt in a normal run. In worker mode, argv[2] is the file and argv[3] the character
// bound, and it returns the exit status: 0 only when both writes succeeded.
std::optional<int> RunExtractionWorkerIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kExtractionWorkerMode) != 0) {
        childAvailable = true; // this program knows the mode: its extractions run in children
        return std::nullopt;
    }
    if (argc != 4) {
        std::fputs("bad worker arguments\n", stderr);
        return kBadArguments;
    }
    // Nothing to read for once the program is gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QString path = QFile::decodeName(argv[2]);
    const qint64 maxChars = std::atoll(argv[3]);
    const Detection detection = DetectFormat(path);
    // The format goes out before extraction starts, so the parent can still name the format if the
    // child is later killed or crashes.
    const char tag[2] = {kFormatTag, char(detection.format)};
    WriteAll(1, tag, 2);
    Extraction result;
    result.document.format = detection.format;
    result.failure = detection.failure;
    // When detection already failed, no reading is done and the failure itself is sent back as the
    // result.
    if (result.failure.isEmpty()) {
        try {
            ExtractDetected(path, detection.format, result);
        } catch (const std::bad_alloc&) {
            // Under RLIMIT_AS an allocation can fail and raise this; the worker exits before
            // writing any result tag.
            return kOutOfMemory;
        }
    }
    // When the text is over the bound, the worker writes no result; the parent turns status 5 into
    // the too-much-text reason.
    if (result.document.text.size() > maxChars)
        return kTooMuchText;
    const QByteArray bytes = encodeResult(result);
    const char resultTag = kResultTag;
    return WriteAll(1, &resultTag, 1) && WriteAll(1, bytes.constData(), size_t(bytes.size()))
               ? 0
               : kBadArguments;
}

Extraction ExtractInChild(const QString& path, Format likely, qint64 maxChars,
                          const std::function<bool()>& cancelled) {
    Extraction result;
    // The file size sets the CPU bound; a size of 0 gives the minimum of 30 seconds.
    const qint64 fileBytes = QFileInfo(path).size();
    const qint64 cpuSeconds = ExtractionCpuSeconds(fileBytes);
    const std::vector<QByteArray> args{"/proc/self/exe", kExtractionWorkerMode,
                                       QFile::encodeName(path), QByteArray::number(maxChars)};
    const rlimit memory{rlim_t(kExtractionMemoryBytes), rlim_t(kExtractionMemoryBytes)};
    // At the soft limit Linux sends SIGXCPU, and two seconds later the hard limit ends the child
    // with SIGKILL; both cases are recognised after the wait.
    const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds + 2)};
    const rlimit noCore{0, 0}; // a reader that crashes leaves no core file behind

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {Document(), QStringLiteral("Out of memory")};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {Document(), QStringLiteral("Out of memory")};
    }
    const ChildSetup setup{
        .output = out[1],
        .errors = err[1],
        .limits = {{RLIMIT_AS, memory}, {RLIMIT_CPU, cpu}, {RLIMIT_CORE, noCore}}};
    // The parent closes its copies of the write ends right after the start. Otherwise reading
    // would never see end-of-file when the child exits.
    const pid_t pid = StartTiedChild(args, setup);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return {Document(), QStringLiteral("Out of memory")};
    }

    // Reads until the child closes its output, within the output bound and the time bound.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(2 * cpuSeconds + 10);
    // UTF-16 text, chapters, metadata and a cover picture
    const qint64 maxBytes = 2 * maxChars + 4 * 1024 * 1024 + kMaxCoverBytes;
    QByteArray received, errors;
    Format format = likely;
    QString stopped; // why the parent ended the child
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen && stopped.isEmpty()) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], errOpen ? short(POLLIN) : short(0), 0}};
        // The 100 ms timeout keeps the cancellation and deadline checks running even while the
        // child is silent. EINTR simply leads to the next round; any other poll error leaves the
        // loop with no stop reason, so the child is judged by its exit status.
        const int ready = ::poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (cancelled && cancelled()) {
            stopped = QStringLiteral("Cancelled");
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stopped = QStringLiteral("the %1 takes more than %2 seconds to read: refused")
                          .arg(FormatName(format))
                          .arg(cpuSeconds);
            break;
        }
        // Only the last 4096 bytes of standard error are kept; they serve only to look for
        // out-of-memory messages.
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n > 0)
                errors = (errors + QByteArray(buffer, n)).right(4096);
            else if (n == 0)
                errOpen = false;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, n);
                // The format is updated as soon as two bytes have arrived, so later messages name
                // the detected format rather than the likely one.
                if (received.size() >= 2 && received[0] == kFormatTag)
                    format = Format(received[1]);
                if (received.size() > maxBytes)
                    stopped = TooMuchTextReason(format);
            } else if (n == 0 || errno != EINTR) {
                outOpen = false;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    // The child has closed its output or is no longer wanted: it ends now or is ended.
    if (!stopped.isEmpty())
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    // Polls every 10 ms. After 50 tries (about half a second) it sends SIGKILL, then keeps waiting
    // until the child is reaped. wait4 supplies the peak memory and CPU times used below.
    for (int waited = 0;; ++waited) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (waited == 50) // half a second after its output closed: it hangs
            ::kill(pid, SIGKILL);
        ::usleep(10000);
    }
    // A reason decided by the parent wins over whatever status the killed child left.
    if (!stopped.isEmpty())
        return {Document(), stopped};

    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : 0;
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Success needs exit code 0 plus the tag layout. A zero exit with an incomplete payload ends
    // up as the cut-short message.
    if (exited && code == 0 && received.size() > 3 && received[0] == kFormatTag &&
        received[2] == kResultTag) {
        if (decodeResult(received.mid(3), result))
            return result;
        return {Document(), QStringLiteral("the %1 cannot be read: the reader's answer was cut "
                                           "short")
                                .arg(FormatName(format))};
    }
    // A reader that ran out of memory may abort or crash instead of raising: its peak tells.
    const bool memoryFull = (exited && code == kOutOfMemory) || errors.contains("Out of memory") ||
                            errors.contains("bad_alloc") ||
                            (signal != 0 && signal != SIGXCPU &&
                             qint64(usage.ru_maxrss) * 1024 * 2 > kExtractionMemoryBytes);
    if (memoryFull)
        return {Document(), memoryReason(format)};
    if (exited && code == kTooMuchText)
        return {Document(), TooMuchTextReason(format)};
    // SIGKILL counts as the time bound only when the child's user plus system seconds reached
    // cpuSeconds, as happens at the hard limit.
    if (signal == SIGXCPU ||
        (signal == SIGKILL && usage.ru_utime.tv_sec + usage.ru_stime.tv_sec >= cpuSeconds))
        return {Document(), QStringLiteral("the %1 takes more than %2 seconds to read: refused")
                                .arg(FormatName(format))
                                .arg(cpuSeconds)};
    if (signal != 0)
        return {Document(), QStringLiteral("the %1 cannot be read: its reader stopped unexpectedly "
                                           "(signal %2)")
                                .arg(FormatName(format))
                                .arg(signal)};
    // The remaining case is a non-zero exit code other than the memory and text statuses, such as
    // kBadArguments.
    return {Document(), QStringLiteral("the %1 cannot be read: its reader failed (exit code %2)")
                            .arg(FormatName(format))
                            .arg(code)};
}

} // namespace lumivox::documents
