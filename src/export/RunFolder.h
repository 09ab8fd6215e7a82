#pragma once

#include <memory>
#include <QString>

namespace lumivox {

// A run's private folder in the temporary folder, "lumivox-export-XXXXXX" (mode 0700). It holds
// a lock file locked by the running process for as long as the run lives, so that a later run
// can tell a folder whose owner was killed and remove it.
class RunFolder {
public:
    // Removes the run folders of this user whose owner is gone, then makes a new one. Raises
    // a Failure whose description says why the temporary folder cannot be used.
    static std::unique_ptr<RunFolder> make(const QString& temp);
    ~RunFolder(); // removes the folder
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const QString& path() const { return path_; }

    // Removes the run folders in temp whose owner is gone; returns how many.
    static int removeAbandoned(const QString& temp);

    static constexpr const char* kPrefix = "lumivox-export-";
    static constexpr const char* kLockName = "owner.lock";

private:
    RunFolder(QString path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
    QString path_;
    int lockFd_;
};

// The message for a temporary folder that cannot be used, naming it and why.
QString TempFolderMessage(const QString& temp, const QString& reason);

} // namespace lumivox
