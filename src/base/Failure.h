#pragma once

#include <QString>
#include <stdexcept>

namespace lumivox {

// A failure of one statement: a number and the description the error report shows.
class Failure : public std::runtime_error {
public:
    Failure(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number),
          description_(description) {}

    int number() const { return number_; }
    const QString& description() const { return description_; }

private:
    int number_;
    QString description_;
};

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
