#pragma once

#include "Interaction.h"

#include <functional>
#include <QString>

namespace lumivox {

// The text of an "Application Error" box, byte for byte.
QString ErrorReportText(const QString& description, const QString& location, int statement);

// The support address named at the end of every report; a setting with a default.
QString SupportAddress();
void SetSupportAddress(const QString& address);
inline constexpr const char* kDefaultSupportAddress = "support@lumivox.app";

// A procedure under the error report. Its numbered statements run through step() and test();
// a statement that throws shows one "Application Error" box naming the location and the
// statement number, and the procedure goes on with the next statement.
class Procedure {
public:
    Procedure(Interaction& ui, const char* location)
        : ui_(ui), location_(QString::fromUtf8(location)) {}

    // Runs a statement; returns false when it failed (and was reported).
    bool step(int statement, const std::function<void()>& body);

    // Runs the test of a conditional statement. A failing test is reported and counts as
    // true, so the guarded statements run, as the report's rule says.
    bool test(int statement, const std::function<bool()>& condition);

    // Reports a failure of the given statement without running anything.
    void report(int statement, const QString& description);

    int failures() const { return failures_; }
    const QString& location() const { return location_; }

private:
    Interaction& ui_;
    QString location_;
    int failures_ = 0;
};

} // namespace lumivox
