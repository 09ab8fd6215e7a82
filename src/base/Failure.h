#pragma once

#include <QString>
#include <stdexcept>

namespace lumivox {

// What went wrong, independent of the words that tell the user. Front ends and callers decide
// on the kind; the legacy number is only what the error report prints beside it.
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

// A failure of one statement: its kind, a number for the error report and the description
// the user reads.
class Failure : public std::runtime_error {
public:
    // The classic form: the kind follows from the number.
    Failure(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number),
          kind_(kindOfNumber(number)), description_(description) {}
    Failure(FailureKind kind, const QString& description, const QString& path = QString())
        : std::runtime_error(description.toStdString()), number_(numberOfKind(kind)), kind_(kind),
          description_(description), path_(path) {}

    int number() const { return number_; }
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
    static constexpr FailureKind kindOfNumber(int number) {
        switch (number) {
        case 5:
            return FailureKind::InvalidCall;
        case 7:
            return FailureKind::TooLarge;
        case 13:
            return FailureKind::TypeMismatch;
        case 18:
            return FailureKind::Cancelled;
        case 52:
            return FailureKind::NameTooLong;
        case 53:
            return FailureKind::NotFound;
        case 61:
            return FailureKind::DiskFull;
        case 70:
            return FailureKind::AccessDenied;
        case 76:
            return FailureKind::PathNotFound;
        case 321:
            return FailureKind::BadFormat;
        case 424:
            return FailureKind::ObjectRequired;
        case -2147221164:
            return FailureKind::ClassNotRegistered;
        default:
            return FailureKind::Other;
        }
    }

private:
    int number_;
    FailureKind kind_;
    QString description_;
    QString path_;
};

// The user's reason for a failed system call: "Disk full", "File name too long", "Permission
// denied", else the system's own text. The one mapping every writer uses.
QString ReasonForErrno(int err);
// The same as a Failure of the matching kind, concerning path.
Failure FailureForErrno(int err, const QString& path);

// The failures the program raises itself, with their classic numbers.
namespace failures {
inline constexpr int TypeMismatchNumber = 13;
inline constexpr int FileNotFoundNumber = 53;
inline constexpr int PermissionDeniedNumber = 70;
inline constexpr int PathNotFoundNumber = 76;
inline constexpr int ObjectRequiredNumber = 424;
inline constexpr int ClassNotRegisteredNumber = -2147221164; // 0x80040154

inline Failure typeMismatch() {
    return {TypeMismatchNumber, QStringLiteral("Type mismatch")};
}
inline Failure fileNotFound() {
    return {FileNotFoundNumber, QStringLiteral("File not found")};
}
inline Failure permissionDenied() {
    return {PermissionDeniedNumber, QStringLiteral("Permission denied")};
}
inline Failure pathNotFound() {
    return {PathNotFoundNumber, QStringLiteral("Path not found")};
}
inline Failure objectRequired() {
    return {ObjectRequiredNumber, QStringLiteral("Object required")};
}
inline Failure classNotRegistered() {
    return {ClassNotRegisteredNumber, QStringLiteral("Class not registered")};
}
} // namespace failures

// Dereferences an object the caller expects to exist; a missing one is "Object required".
template <class Ptr> auto& requireObject(const Ptr& p) {
    if (!p)
        throw failures::objectRequired();
    return *p;
}

} // namespace lumivox
