#pragma once

#include "base/Failure.h"
#include "input/FolderWalk.h"

#include <QMap>

namespace lumivox::test {

// Fails chosen folders the way an unreadable or vanished folder fails.
struct FailingFolders : FolderSource {
    QMap<QString, Failure> failing; // folder path (with trailing "/") -> failure
    QList<SubFolder> subFolders(const QString& path) override {
        const auto it = failing.find(path);
        if (it != failing.end())
            throw it.value();
        return FolderSource::subFolders(path);
    }
    QStringList fileNames(const QString& folder, const QString& pattern) override {
        // An unreadable or vanished folder lists no files either.
        const auto it = failing.find(folder);
        if (it != failing.end() && it.value().kind() != FailureKind::Other)
            return {};
        return FolderSource::fileNames(folder, pattern);
    }
};

} // namespace lumivox::test
