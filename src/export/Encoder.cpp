#include "Encoder.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

namespace lumivox {

int EffectiveWindowStyle(std::optional<int> windowStyle) {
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
    const QString temp = QFileInfo(TempFolder()).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (temp.isEmpty() || real.isEmpty())
        return false;
    return real == temp || real.startsWith(temp + u'/');
}

bool isRunnable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() && !insideTempFolder(path);
}

} // namespace

int ProcessResult(const QProcess& process) {
    if (process.error() == QProcess::FailedToStart) {
        const int number = programExists(process.program()) ? 70 : 53;
        return kStartFailureBase + number;
    }
    if (process.exitStatus() == QProcess::CrashExit)
        return -1;
    return process.exitCode();
}

int ShellAndWait(const QString& program, const QStringList& arguments,
                 std::optional<int> windowStyle) {
    (void)EffectiveWindowStyle(windowStyle); // no windows to show or hide here
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QEventLoop loop;
    bool ended = false;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    QObject::connect(&process, &QProcess::finished, &loop, end);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            end();
    });
    process.start(program, arguments);
    if (!ended && process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        // The loop was ended from outside (the program is closing): do not leave a child.
        process.kill();
        process.waitForFinished(-1);
    }
    return ProcessResult(process);
}

QStringList EncoderArguments(const QString& wavPath, const QString& mp3Path) {
    return {QStringLiteral("-h"), wavPath, mp3Path};
}

int WAVToMP3(Interaction& ui, const QString& encoder, const QString& wavPath,
             const QString& mp3Path) {
    Procedure p(ui, locations::WAVToMP3);
    QString program;
    QStringList arguments;
    int result = 0;
    p.step(100, [&] { program = encoder; });
    p.step(102, [&] { arguments = EncoderArguments(wavPath, mp3Path); });
    p.step(104, [&] {
        if (program.isEmpty())
            throw Failure(53, QStringLiteral("File not found"));
    });
    p.step(106, [&] { result = ShellAndWait(program, arguments, 0); });
    return result;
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
