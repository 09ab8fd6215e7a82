#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;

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
    // "Save all as one audiobook..." on the file list's context menu: every listed file, in
    // list order, into one MP3 file chosen in a save dialog.
    void SaveAudiobook_Click();
    // The file list's context menu: the audiobook action and the synchronised-text choice
    // ("None", "LRC", "SRT"), kept in the settings under "Subtitles".
    QMenu* listMenu() const { return menu_; }
    // The run in progress, if any (tests and the progress window's Cancel use it).
    ExportRun* currentRun() const { return run_; }

signals:
    void progressed(double fraction); // after each step of a run

private:
    void runExport(const QString& book);
    QString subtitleSetting() const;

    Form1& form_;
    ExportRun* run_ = nullptr;
    QMenu* menu_ = nullptr;
};

} // namespace lumivox
