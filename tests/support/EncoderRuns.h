#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace lumivox {

class Interaction;

// Blocking forms of the encoder's operations for tests, over the program's one way to run a
// child (StartChild) and to encode (EncoderPool); they wait in a local event loop.

// Runs the program with the argument list (no shell) and waits for its end. Returns its exit
// code (-1 when it crashed), or the start failure's number plus kStartFailureBase when it
// could not start: 53 for a missing program, 70 for one that may not be run.
int ShellAndWait(const QString& program, const QStringList& arguments,
                 std::optional<int> windowStyle = std::nullopt);

// Encodes one WAV file with the encoder through an encoder pool of one and waits for it;
// reported under WAVToMP3. Returns the result by the rules of ShellAndWait. The WAV file stays.
int WAVToMP3(Interaction& ui, const QString& encoder, const QString& wavPath,
             const QString& mp3Path);

} // namespace lumivox
