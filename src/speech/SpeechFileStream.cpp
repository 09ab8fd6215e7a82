#include "SpeechFileStream.h"

#include "WavWriter.h"

namespace lumivox::speech {

SpeechFileStream::SpeechFileStream() = default;
SpeechFileStream::~SpeechFileStream() = default;

void SpeechFileStream::open(const QString& path) {
    writer_.reset();
    // The writer commits the file whole at close(); until then it has no name, so a kill
    // leaves nothing, and a read-only file in its place is kept and refused here.
    path_ = path;
    writer_ = std::make_unique<WavWriter>(path);
}

void SpeechFileStream::close() {
    if (!writer_)
        return;
    const std::unique_ptr<WavWriter> writer = std::move(writer_);
    writer->close(); // raises (and leaves nothing) when it could not be written whole
}

} // namespace lumivox::speech
