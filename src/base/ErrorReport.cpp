/*
 * Builds the text of an "Application Error" box and runs a Procedure's numbered statements. Any
 * exception a statement throws is caught, turned into a description and shown once through the
 * Interaction. The support address is a function-local static made on first use, and
 * SetSupportAddress replaces it for every later report.
 */
#include "ErrorReport.h"

#include "Failure.h"

#include <exception>

namespace lumivox {

namespace {
QString& supportAddressStorage() {
    static QString address = QString::fromLatin1(kDefaultSupportAddress);
    return address;
}

// Rethrows to sort the exception. Failure must be caught before std::exception because it derives
// from runtime_error, or its own description would be lost.
QString descriptionOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.description();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected error");
    }
}
} // namespace

QString SupportAddress() {
    return supportAddressStorage();
}
void SetSupportAddress(const QString& address) {
    supportAddressStorage() = address;
}

QString ErrorReportText(const QString& description, const QString& location, int statement) {
    // The location is joined directly to "at line ", so any space between them has to be part of
    // the location.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(statement) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + SupportAddress();
}

void Procedure::report(int statement, const QString& description) {
    // Counted before the box is shown, so failures() already includes this report while the box is
    // open.
    ++failures_;
    ui_.message(ErrorReportText(description, location_, statement),
                QStringLiteral("Application Error"), MessageButtons::Ok, MessageIcon::Warning);
}

bool Procedure::step(int statement, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (...) {
        report(statement, descriptionOf(std::current_exception()));
        return false;
    }
}

bool Procedure::test(int statement, const std::function<bool()>& condition) {
    try {
        return condition();
    } catch (...) {
        report(statement, descriptionOf(std::current_exception()));
        // A test that throws yields true, so the statements it guards still run.
        return true;
    }
}

} // namespace lumivox
