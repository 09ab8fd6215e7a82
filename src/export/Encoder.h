#pragma once

#include <optional>
#include <QString>
#include <QStringList>

class QProcess;

namespace lumivox {

class SettingsStore;

// Added to the number of the failure that kept a program from starting.
inline constexpr int kStartFailureBase = -2147221504; // 0x80040000
// The result of a program that does not exist (failure 53, "File not found").
inline constexpr int kProgramNotFound = kStartFailureBase + 53;

// The window style a caller asked for: missing or outside 0..6 becomes 6. On Linux it does
// not change how the program runs.
int EffectiveWindowStyle(std::optional<int> windowStyle);

// Starts the program with the argument list (no shell), its output discarded, as the leader of
// its own process group, and so that it dies with this program however this one ends. The
// one way Lumivox starts the encoder; the end comes as the process's signals.
void StartChild(QProcess& process, const QString& program, const QStringList& arguments);
// Kills the child and whatever it started (a wrapper script's children go with it).
void KillChild(QProcess& process);

// The result of a process that has ended or failed to start: its exit code (-1 when it
// crashed), or the start failure's number plus kStartFailureBase when it could not start: 53
// for a missing program, 70 for one that may not be run.
int ProcessResult(const QProcess& process);

// The encoder's arguments for one WAV file: "-h", the WAV path, the MP3 path.
QStringList EncoderArguments(const QString& wavPath, const QString& mp3Path);

// The encoder a run uses: the program the "Encoder" setting names, else "lame", looked up on
// the PATH. A program inside the temporary folder is never taken.
struct EncoderChoice {
    QString name; // what was looked for
    QString path; // the program found; empty when none was
};
EncoderChoice FindEncoder(const SettingsStore& settings);
// Looks the named program up (a path, or a name searched on the PATH), never in the temporary
// folder. Empty when it is not there.
QString FindProgram(const QString& name);

// What a run says when its encoder is missing.
QString MissingEncoderMessage(const QString& name);

} // namespace lumivox
