// SPDX-License-Identifier: GPL-3.0-or-later
// eSpeak NG 1.51 (Debian 12) opens a sound-server client (through pcaudiolib) whenever it is
// initialised, even for synchronous synthesis into memory, which is all Lumivox asks of it: it
// plays the samples itself, and only when reading aloud. That client connection creates
// ~/.config/pulse and prints foreign lines on stderr in modes that play nothing (export, WAV
// files, the voice list). This definition, in the program itself, comes before pcaudiolib's
// when eSpeak NG looks the function up, and gives it no audio device; in synchronous mode
// eSpeak NG never uses one.
struct audio_object;

extern "C" __attribute__((visibility("default"))) audio_object*
create_audio_device_object(const char* /*device*/, const char* /*application*/,
                           const char* /*description*/) {
    return nullptr;
}
