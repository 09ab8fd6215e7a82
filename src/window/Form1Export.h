#pragma once

#include <QObject>

namespace lumivox {

class Form1;
class ExportRun;

// "Save Audio As MP3" (PushButton8): exports every listed file through the export engine,
// with a small progress window that can cancel the run.
class ExportController : public QObject {
    Q_OBJECT
public:
    explicit ExportController(Form1& form);

    void PushButton8_Click();
    // The run in progress, if any (tests and the progress window's Cancel use it).
    ExportRun* currentRun() const { return run_; }

signals:
    void progressed(double fraction); // after each step of a run

private:
    Form1& form_;
    ExportRun* run_ = nullptr;
};

} // namespace lumivox
