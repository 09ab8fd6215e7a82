#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace lumivox {

struct ExportProgress;

// A small modeless window beside the main window while an export runs: the file (i of n)
// and its name, the chunk (j of m), the overall fraction, elapsed time, an estimate of the
// time left, and a Cancel button. Escape and closing the window cancel too.
class ExportProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ExportProgressWindow(QWidget* parent);
    // The files of the run, in order: a file's name is shown also in a phase whose progress
    // does not name it (encoding, joining, tagging after its speech).
    void setSources(const QStringList& sources);
    void showProgress(const ExportProgress& progress);

signals:
    void cancelRequested();

protected:
    void reject() override;

private:
    void requestCancel();
    void refreshTimes();

    QLabel* fileLabel_;
    QLabel* chunkLabel_;
    QLabel* timeLabel_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QTimer* ticker_;
    QElapsedTimer clock_;
    qint64 remainingMs_ = -1;
    qint64 remainingAt_ = 0;
    QStringList sources_;
};

} // namespace lumivox
