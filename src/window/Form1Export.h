#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;

namespace lumivox {

class Form1;
class ExportProgressWindow;
class ExportRun;
struct ExportResult;

// "Save Audio As MP3" (PushButton8): exports every listed file through the export engine,
// with a small progress window that can cancel the run. The click starts the run and returns;
// the window stays busy (SaveBusy) until the run's end, when the handler's last steps run.
class ExportController : public QObject {
    Q_OBJECT
public:
    explicit ExportController(Form1& form);

    void PushButton8_Click();
    // "Save all as one audiobook..." on the file list's context menu: every listed file, in
    // list order, into one MP3 file chosen in a save dialog.
    void SaveAudiobook_Click();
    // The file list's context menu: the audiobook action and the synchronised-text choice
    // ("None", "LRC", "SRT"), kept in the settings under "Subtitles".
    QMenu* listMenu() const { return menu_; }
    // The run in progress, if any (tests and the progress window's Cancel use it).
    ExportRun* currentRun() const { return run_; }
    bool isExporting() const { return run_ != nullptr; }

signals:
    void progressed(double fraction); // after each step of a run
    void exportEnded();               // a run has ended and said so

private:
    void runExport(const QString& book);
    void onRunFinished(const ExportResult& result);
    QString subtitleSetting() const;

    Form1& form_;
    ExportRun* run_ = nullptr;      // the run in progress, and its progress window
    ExportRun* endedRun_ = nullptr; // the last run that ended, and its window
    ExportProgressWindow* endedWindow_ = nullptr;
    ExportProgressWindow* progressWindow_ = nullptr;
    QMenu* menu_ = nullptr;
};

} // namespace lumivox
