#pragma once

#include <memory>
#include <QString>

namespace lumivox::speech {

class WavWriter;

// A WAV file that a voice speaks into: 22050 Hz, 16-bit, mono PCM, created or replaced by
// open() and complete after close().
class SpeechFileStream {
public:
    SpeechFileStream();
    ~SpeechFileStream();
    void open(const QString& path); // raises a Failure when the file cannot be made
    void close();
    WavWriter* writer() const { return writer_.get(); }

private:
    std::unique_ptr<WavWriter> writer_;
    QString path_;
};

} // namespace lumivox::speech
