/*
 * Blocking forms of running a child program and encoding one WAV file, for tests: each starts the
 * work, then spins a local QEventLoop until a signal reports the end. A flag set in the end
 * handler covers an end that arrives before the loop starts, when exec() would otherwise wait for
 * a quit that already happened.
 */
#include "EncoderRuns.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "export/Encoder.h"
#include "export/EncoderPool.h"

#include <QEventLoop>
#include <QProcess>

namespace lumivox {

int ShellAndWait(const QString& program, const QStringList& arguments,
                 std::optional<int> windowStyle) {
    (void)EffectiveWindowStyle(windowStyle); // no windows to show or hide here
    QProcess process;
    QEventLoop loop;
    bool ended = false;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    QObject::connect(&process, &QProcess::finished, &loop, end);
    // Only FailedToStart ends the wait here, since no finished signal follows a start that failed;
    // other errors leave the wait to finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            end();
    });
    StartChild(process, program, arguments);
    // Skipped when the child already ended or never ran.
    if (!ended && process.state() != QProcess::NotRunning)
        loop.exec();
    return ProcessResult(process);
}

int WAVToMP3(Interaction& ui, const QString& encoder, const QString& wavPath,
             const QString& mp3Path) {
    Procedure p(ui, locations::WAVToMP3);
    QString program;
    int result = 0;
    p.step(100, [&] { program = encoder; });
    p.step(102, [&] {}); // the encoder's arguments are the pool's
    // An empty encoder path fails as NotFound before any pool is made.
    p.step(104, [&] {
        if (program.isEmpty())
            throw Failure(FailureKind::NotFound, QStringLiteral("File not found"));
    });
    // A pool of one runs the single job, and the result code comes from its encoded signal; this
    // step owns the pool and the loop, so it must not return before that signal.
    p.step(106, [&] {
        EncoderPool pool(program, 1, EncoderPool::stallSecondsFromEnvironment());
        QEventLoop loop;
        bool ended = false; // a failed start can end the job inside submit()
        QObject::connect(&pool, &EncoderPool::encoded, &loop,
                         [&](const EncodeJob&, const EncodeResult& r) {
                             result = r.code;
                             ended = true;
                             loop.quit();
                         });
        pool.submit({0, 0, wavPath, mp3Path, {}});
        if (!ended)
            loop.exec();
    });
    return result;
}

} // namespace lumivox
