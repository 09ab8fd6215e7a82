/*
 * Sets up and tears down a test's private temporary folder. The constructor makes a temp subfolder
 * and a settings store in the folder and points TEMP there, remembering TEMP's prior state; the
 * destructor puts TEMP back.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace lumivox::test {

TestEnv::TestEnv() {
    // Without a temporary folder there is no private world, so construction fails.
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    QDir(dir_.path()).mkpath(QStringLiteral("temp"));
    settings_ = std::make_unique<SettingsStore>(settingsFile());
    hadTemp_ = qEnvironmentVariableIsSet("TEMP");
    oldTemp_ = qgetenv("TEMP");
    qputenv("TEMP", QFile::encodeName(tempFolder()));
}

// A TEMP that was unset before is unset again rather than left empty.
TestEnv::~TestEnv() {
    if (hadTemp_)
        qputenv("TEMP", oldTemp_);
    else
        qunsetenv("TEMP");
}

QString TestEnv::path(const QString& relative) const {
    // An empty relative path gives the folder itself; otherwise "a/b" becomes "<folder>/a/b".
    return relative.isEmpty() ? dir_.path() : dir_.path() + u'/' + relative;
}

QString TestEnv::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString full = path(relative);
    // Parent folders are made first, so a nested relative path works; a failed open or a short
    // write throws.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
    return full;
}

QString TestEnv::makeFolder(const QString& relative) const {
    const QString full = path(relative);
    QDir().mkpath(full);
    return full;
}

QString BuildFolder() {
    return QStringLiteral(LUMIVOX_BUILD_DIR);
}

QString SourceFolder() {
    return QStringLiteral(LUMIVOX_SOURCE_DIR);
}

} // namespace lumivox::test
