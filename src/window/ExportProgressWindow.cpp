#include "ExportProgressWindow.h"

#include "export/ExportProgress.h"
#include "export/ExportRun.h"
#include "FileListItems.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lumivox {

namespace {
QString clockText(qint64 ms) {
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}
} // namespace

ExportProgressWindow::ExportProgressWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportProgress"));
    setWindowTitle(QStringLiteral("Saving MP3 Files"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName(QStringLiteral("FileLabel"));
    chunkLabel_ = new QLabel(this);
    chunkLabel_->setObjectName(QStringLiteral("ChunkLabel"));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setAccessibleName(QStringLiteral("Saved so far"));
    bar_->setAccessibleDescription(QStringLiteral("How much of the MP3 files is made."));
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName(QStringLiteral("TimeLabel"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    cancel_->setAccessibleDescription(
        QStringLiteral("Stops saving; unfinished files are removed."));
    chunkLabel_->hide();
    for (QWidget* w : {static_cast<QWidget*>(fileLabel_), static_cast<QWidget*>(chunkLabel_),
                       static_cast<QWidget*>(bar_), static_cast<QWidget*>(timeLabel_)})
        layout->addWidget(w);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setMinimumWidth(420);
    connect(cancel_, &QPushButton::clicked, this, &ExportProgressWindow::requestCancel);
    // The elapsed time moves on between steps too.
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &ExportProgressWindow::refreshTimes);
    ticker_->start();
    clock_.start();
    refreshTimes();
}

void ExportProgressWindow::requestCancel() {
    if (!cancel_->isEnabled())
        return; // asked once already
    cancel_->setEnabled(false);
    cancel_->setText(QStringLiteral("Cancelling..."));
    emit cancelRequested();
}

void ExportProgressWindow::reject() {
    // Escape and a close request (the title bar's button) end the run like Cancel. The window
    // stays, saying so, until the run has stopped and its owner closes it.
    requestCancel();
}

void ExportProgressWindow::setSources(const QStringList& sources) {
    sources_ = sources;
    // Until the run reports, the first file is the one it works on.
    ExportProgress start;
    start.file = sources.isEmpty() ? 0 : 1;
    start.files = int(sources.size());
    showProgress(start);
}

void ExportProgressWindow::showProgress(const ExportProgress& p) {
    QString name = p.fileName;
    if (name.isEmpty() && p.file >= 1 && p.file <= sources_.size())
        name = QFileInfo(sources_[p.file - 1]).fileName();
    // A name holding a line break or another control character stays on one line.
    fileLabel_->setText(
        QStringLiteral("File %1 of %2: %3").arg(p.file).arg(p.files).arg(ShownPath(name)));
    chunkLabel_->setText(p.chunks > 0 ? QStringLiteral("Chunk %1 of %2").arg(p.chunk).arg(p.chunks)
                                      : QString());
    // An empty caption would be an empty name to a screen reader.
    chunkLabel_->setVisible(p.chunks > 0);
    bar_->setValue(int(p.fraction * 1000));
    remainingMs_ = p.remainingMs;
    remainingAt_ = clock_.elapsed();
    refreshTimes();
}

void ExportProgressWindow::refreshTimes() {
    QString text = QStringLiteral("Elapsed %1").arg(clockText(clock_.elapsed()));
    if (remainingMs_ >= 0) {
        const qint64 left = std::max<qint64>(0, remainingMs_ - (clock_.elapsed() - remainingAt_));
        text += QStringLiteral(", about %1 left").arg(clockText(left));
    }
    timeLabel_->setText(text);
}

} // namespace lumivox
