#pragma once

#include "base/SettingsStore.h"

#include <memory>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace lumivox::test {

// A private world for one test: a temporary folder, a private settings file inside it, and
// "TEMP" pointing into it. Everything is removed when the test ends.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString path(const QString& relative = QString()) const; // inside the temporary folder
    QString settingsFile() const { return path(QStringLiteral("settings.ini")); }
    SettingsStore& settings() { return *settings_; }
    QString tempFolder() const { return path(QStringLiteral("temp")); }

    // Writes bytes to a file inside the folder (folders made as needed); returns its path.
    QString writeFile(const QString& relative, const QByteArray& bytes) const;
    QString makeFolder(const QString& relative) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> settings_;
    QByteArray oldTemp_;
    bool hadTemp_ = false;
};

// The build folder (where the lumivox executable and its files are).
QString BuildFolder();
// The source folder (README.md, scripts/).
QString SourceFolder();

} // namespace lumivox::test
