#pragma once

#include "support/EventLoop.h"
#include "window/Form1.h"
#include "window/Form1Export.h"

namespace lumivox::test {

// A click on "Save Audio As MP3" starts the run and returns: this runs the event loop until the
// window's export has ended and said so, or a generous bound passes.
inline bool waitForExport(const ExportController& controller, int limitMsecs = 600000) {
    return runUntil([&] { return !controller.isExporting(); }, limitMsecs);
}

// The same for the window's own export controller.
inline bool waitForExport(const Form1& form, int limitMsecs = 600000) {
    const auto* controller = form.findChild<const ExportController*>("ExportController");
    return controller && waitForExport(*controller, limitMsecs);
}

} // namespace lumivox::test
