#pragma once

#include <QString>

namespace lumivox {

class Form1;

namespace speech {
class Voice;
}

// Speaks with the voice, volume and rate chosen in the window, synchronously. With a file name,
// `text` is the path of a text file whose content is spoken into a new WAV file (22050 Hz,
// 16-bit, mono) at fileName; with an empty file name, `text` itself is spoken on the default
// audio output. A voice whose engine cannot be loaded shows "Class not registered" and advice;
// other speech failures pass silently (the WAV file is then missing).
void SaveToWAV(Form1& form, const QString& text, const QString& fileName);

// The voice of the rendering in progress (none between calls).
speech::Voice* RenderVoice();

} // namespace lumivox
