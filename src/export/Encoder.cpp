/*
 * Finds and starts outside programs, the MP3 encoder among them, and turns their outcome into one
 * result code. FindProgram searches only absolute PATH folders and refuses files inside the
 * temporary folder. FindEncoder takes the "Encoder" setting, or "lame" when it is empty.
 * StartChild gives each child its own process group with its output discarded, so KillChild can
 * kill the whole group.
 */
#include "Encoder.h"

#include "base/PathHelpers.h"
#include "base/SettingsStore.h"

#include <csignal>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <sys/prctl.h>
#include <unistd.h>

namespace lumivox {

int EffectiveWindowStyle(std::optional<int> windowStyle) {
    // A missing value or one outside 0 to 6 falls back to 6.
    if (!windowStyle || *windowStyle < 0 || *windowStyle > 6)
        return 6;
    return *windowStyle;
}

namespace {

bool programExists(const QString& program) {
    if (program.contains(u'/'))
        return QFileInfo(program).isFile();
    return !FindProgram(program).isEmpty();
}

// Whether the path lies inside the temporary folder, where anyone may plant files.
bool insideTempFolder(const QString& path) {
    // canonicalFilePath resolves links and is empty for a path that does not exist, so such a path
    // counts as outside.
    const QString temp = QFileInfo(TempFolder()).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (temp.isEmpty() || real.isEmpty())
        return false;
    // The trailing slash keeps a sibling such as "/tmpx" from matching "/tmp".
    return real == temp || real.startsWith(temp + u'/');
}

bool isRunnable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() && !insideTempFolder(path);
}

} // namespace

int ProcessResult(const QProcess& process) {
    if (process.error() == QProcess::FailedToStart) {
        // A start failure is offset from kStartFailureBase: 70 when the program exists but could
        // not start, 53 when it is missing.
        const int number = programExists(process.program()) ? 70 : 53;
        return kStartFailureBase + number;
    }
    // A crash gives -1, apart from any exit code.
    if (process.exitStatus() == QProcess::CrashExit)
        return -1;
    return process.exitCode();
}

void StartChild(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The modifier runs in the child before exec: it makes a new process group and asks for
    // SIGKILL when the parent dies.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start(program, arguments);
}

void KillChild(QProcess& process) {
    const qint64 pid = process.processId();
    // A negative pid signals the whole group, reaching any programs the child started;
    // process.kill still runs so QProcess sees the end.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}

QStringList EncoderArguments(const QString& wavPath, const QString& mp3Path) {
    // "-h" is LAME's higher-quality switch; the input comes before the output.
    return {QStringLiteral("-h"), wavPath, mp3Path};
}

QString FindProgram(const QString& name) {
    if (name.isEmpty())
        return QString();
    if (name.contains(u'/'))
        return isRunnable(name) ? QFileInfo(name).absoluteFilePath() : QString();
    const QStringList folders =
        qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts); // never the current folder
    for (const QString& folder : folders) {
        const QString candidate = QDir(folder).filePath(name);
        // Relative entries, "." among them, are skipped, so the current folder is never searched.
        if (QDir::isAbsolutePath(folder) && isRunnable(candidate))
            return candidate;
    }
    return QString();
}

EncoderChoice FindEncoder(const SettingsStore& settings) {
    EncoderChoice choice;
    choice.name = settings.read(QString::fromLatin1(keys::Encoder), QString()).trimmed();
    if (choice.name.isEmpty())
        choice.name = QStringLiteral("lame");
    choice.path = FindProgram(choice.name);
    return choice;
}

QString MissingEncoderMessage(const QString& name) {
    return QStringLiteral("The MP3 encoder \"%1\" was not found, so no MP3 file can be made.\r\r"
                          "Please install LAME (for example: sudo apt-get install lame), or name "
                          "the encoder program in the \"Encoder\" setting, and try again.")
        .arg(name);
}

} // namespace lumivox
