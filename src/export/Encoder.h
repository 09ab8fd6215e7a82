#pragma once

#include <optional>
#include <QString>
#include <QStringList>

class QProcess;

namespace lumivox {

class Interaction;
class SettingsStore;

// Added to the number of the failure that kept a program from starting.
inline constexpr int kStartFailureBase = -2147221504; // 0x80040000
// ShellAndWait's result for a program that does not exist (failure 53, "File not found").
inline constexpr int kProgramNotFound = kStartFailureBase + 53;

// The window style a caller asked for: missing or outside 0..6 becomes 6. On Linux it does
// not change how the program runs.
int EffectiveWindowStyle(std::optional<int> windowStyle);

// Runs the program with the argument list (no shell) and waits for its end in a nested event
// loop that ends on the process's signals. Returns its exit code (-1 when it crashed), or the
// start failure's number plus kStartFailureBase when it could not start: 53 for a missing
// program, 70 for one that may not be run.
int ShellAndWait(const QString& program, const QStringList& arguments,
                 std::optional<int> windowStyle = std::nullopt);

// The result of a process that has ended or failed to start, by the rules of ShellAndWait.
int ProcessResult(const QProcess& process);

// The encoder's arguments for one WAV file: "-h", the WAV path, the MP3 path.
QStringList EncoderArguments(const QString& wavPath, const QString& mp3Path);

// Encodes one WAV file with the encoder and waits for it; reported under WAVToMP3. Returns
// the result of ShellAndWait. The WAV file stays.
int WAVToMP3(Interaction& ui, const QString& encoder, const QString& wavPath,
             const QString& mp3Path);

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
