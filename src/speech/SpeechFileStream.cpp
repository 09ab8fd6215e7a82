#include "SpeechFileStream.h"

#include "base/FileSystem.h"
#include "WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <QFile>
#include <QRandomGenerator>

namespace lumivox::speech {

SpeechFileStream::SpeechFileStream() = default;
SpeechFileStream::~SpeechFileStream() = default;

void SpeechFileStream::open(const QString& path) {
    writer_.reset();
    // Written under a short hidden name beside the file and renamed when complete, so that a
    // file under the final name is always whole.
    path_ = path;
    const qsizetype slash = path.lastIndexOf(u'/');
    temporary_ =
        path.left(slash + 1) + QStringLiteral(".lvx%1.part")
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    writer_ = std::make_unique<WavWriter>(temporary_);
}

void SpeechFileStream::close() {
    if (!writer_)
        return;
    writer_->close(); // raises (and removes the file) when it could not be written whole
    writer_.reset();
    if (std::rename(QFile::encodeName(temporary_).constData(),
                    QFile::encodeName(path_).constData()) != 0) {
        const int err = errno;
        std::remove(QFile::encodeName(temporary_).constData());
        fs::raiseForErrno(err, path_);
    }
}

} // namespace lumivox::speech
