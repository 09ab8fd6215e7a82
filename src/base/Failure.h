#pragma once

#include <QString>
#include <stdexcept>

namespace lumivox {

// What went wrong, independent of the words that tell the user. Callers decide by the kind;
// the classic number is only a mapping kept for reports that name one.
enum class FailureKind {
    Other,
    InvalidCall,        // 5 "Invalid procedure call or argument"
    TooLarge,           // 7 "Out of memory" and files over a limit
    TypeMismatch,       // 13
    Cancelled,          // 18 "User interrupt occurred"
    NotFound,           // 53 "File not found"
    DiskFull,           // 61 "Disk full"
    NameTooLong,        // 52 "File name too long"
    AccessDenied,       // 70 "Permission denied"
    ReadOnly,           // 70 a read-only file in the way, kept as it is
    NotRegularFile,     // 75 a folder, a pipe or a device where a file was expected
    PathNotFound,       // 76 "Path not found"
    BadFormat,          // 321 "Bad file format"
    ObjectRequired,     // 424
    NoAudio,            // nothing to speak, or no audio output
    EngineFailed,       // a speech engine or the encoder failed
    ClassNotRegistered, // a speech engine could not be loaded
};

// A failure: its kind, the description the user reads and the file it concerns.
class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, const QString& description, const QString& path = QString())
        : std::runtime_error(description.toStdString()), kind_(kind), description_(description),
          path_(path) {}

    int number() const { return numberOfKind(kind_); }
    FailureKind kind() const { return kind_; }
    const QString& description() const { return description_; }
    const QString& path() const { return path_; } // the file it concerns, when one is known

    // Named constructors for the usual reasons, with the file they concern.
    static Failure diskFull(const QString& path = QString()) {
        return {FailureKind::DiskFull, QStringLiteral("Disk full"), path};
    }
    static Failure nameTooLong(const QString& path = QString()) {
        return {FailureKind::NameTooLong, QStringLiteral("File name too long"), path};
    }
    static Failure accessDenied(const QString& path = QString()) {
        return {FailureKind::AccessDenied, QStringLiteral("Permission denied"), path};
    }
    static Failure readOnly(const QString& path) {
        return {FailureKind::ReadOnly,
                QStringLiteral("not saved: ") + path + QStringLiteral(" is read-only"), path};
    }
    static Failure notFound(const QString& path = QString()) {
        return {FailureKind::NotFound, QStringLiteral("File not found"), path};
    }
    static Failure pathNotFound(const QString& path = QString()) {
        return {FailureKind::PathNotFound, QStringLiteral("Path not found"), path};
    }
    static Failure badFormat(const QString& path = QString()) {
        return {FailureKind::BadFormat, QStringLiteral("Bad file format"), path};
    }
    static Failure cancelled() {
        return {FailureKind::Cancelled, QStringLiteral("User interrupt occurred")};
    }
    static Failure engineFailed(const QString& reason) {
        return {FailureKind::EngineFailed, reason};
    }
    static Failure noAudio(const QString& reason) { return {FailureKind::NoAudio, reason}; }

    static constexpr int numberOfKind(FailureKind kind) {
        switch (kind) {
        case FailureKind::InvalidCall:
            return 5;
        case FailureKind::TooLarge:
            return 7;
        case FailureKind::TypeMismatch:
            return 13;
        case FailureKind::Cancelled:
            return 18;
        case FailureKind::NameTooLong:
            return 52;
        case FailureKind::NotFound:
            return 53;
        case FailureKind::DiskFull:
            return 61;
        case FailureKind::AccessDenied:
        case FailureKind::ReadOnly:
            return 70;
        case FailureKind::PathNotFound:
            return 76;
        case FailureKind::BadFormat:
            return 321;
        case FailureKind::ObjectRequired:
            return 424;
        case FailureKind::ClassNotRegistered:
            return -2147221164; // 0x80040154
        case FailureKind::Other:
        case FailureKind::NotRegularFile:
        case FailureKind::NoAudio:
        case FailureKind::EngineFailed:
            break;
        }
        return 75; // "Path/File access error"
    }

private:
    FailureKind kind_;
    QString description_;
    QString path_;
};

// The user's reason for a failed system call: "Disk full", "File name too long", "Permission
// denied", else the system's own text. The one mapping every writer uses.
QString ReasonForErrno(int err);
// The same as a Failure of the matching kind, concerning path.
Failure FailureForErrno(int err, const QString& path);

// The failures the program raises itself with their classic descriptions.
namespace failures {
inline Failure typeMismatch() {
    return {FailureKind::TypeMismatch, QStringLiteral("Type mismatch")};
}
inline Failure fileNotFound() {
    return {FailureKind::NotFound, QStringLiteral("File not found")};
}
inline Failure permissionDenied() {
    return {FailureKind::AccessDenied, QStringLiteral("Permission denied")};
}
inline Failure pathNotFound() {
    return {FailureKind::PathNotFound, QStringLiteral("Path not found")};
}
inline Failure objectRequired() {
    return {FailureKind::ObjectRequired, QStringLiteral("Object required")};
}
inline Failure classNotRegistered() {
    return {FailureKind::ClassNotRegistered, QStringLiteral("Class not registered")};
}
} // namespace failures

// Dereferences an object the caller expects to exist; a missing one is "Object required".
template <class Ptr> auto& requireObject(const Ptr& p) {
    if (!p)
        throw failures::objectRequired();
    return *p;
}

} // namespace lumivox
