#pragma once

#include "Engine.h"

#include <QStringList>

// Voices the user installs in a "lumivox/voices" folder of the data folders: Piper voices
// (NAME.onnx with NAME.onnx.json, spoken by the `piper` program) and command voices (NAME.ini
// naming any program that speaks text from its standard input).
namespace lumivox::speech {

// $XDG_DATA_HOME/lumivox/voices, then each $XDG_DATA_DIRS entry's lumivox/voices.
QStringList UserVoiceFolders();

std::shared_ptr<Engine> MakePiperEngine();
std::shared_ptr<Engine> MakeCommandEngine();

} // namespace lumivox::speech
