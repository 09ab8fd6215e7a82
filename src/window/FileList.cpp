#include "FileList.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/InputFile.h"
#include "base/Interaction.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "FileListItems.h"
#include "Form1.h"
#include "input/BackgroundWork.h"
#include "input/FolderWalk.h"
#include "OutputFolderOptions.h"
#include "TextPanel.h"

#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace lumivox {

namespace {

// The local files a drag carries; empty when it carries no file list.
QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// Accepts a drag of files as a copy (or a link), never as a move: the list only names the
// files, and a file manager told "moved" would remove the originals.
bool acceptAsReference(QDropEvent* event) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    return false;
}

// Walk results reach the list in batches: at most this many files or this many milliseconds.
constexpr qsizetype kBatchFiles = 512;
constexpr qint64 kBatchMilliseconds = 40;

} // namespace

FileList::FileList(Form1& form, TextPanel& textPanel, QObject* parent)
    : QObject(parent), form_(form), textPanel_(textPanel), list_(form.ListView1),
      source_(&RealFolders()) {
    list_->setUniformRowHeights(true); // keeps tens of thousands of rows fast
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragEnabled(false); // items never leave the list as data
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    // The window's hover rule stays the first thing a mouse move over the list does.
    list_->viewport()->removeEventFilter(&form);
    list_->viewport()->installEventFilter(&form);

    connect(list_, &QTreeWidget::itemPressed, this, &FileList::itemPressed);
    // A removed item can no longer be dragged.
    connect(list_->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (parent.isValid())
                    return;
                for (QTreeWidgetItem** item : {&DragItem, &HoverItem}) {
                    const int row = *item ? list_->indexOfTopLevelItem(*item) : -1;
                    if (row >= first && row <= last)
                        *item = nullptr;
                }
            });
    // Clearing the list deletes every item at once, without the row signals above.
    connect(list_->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        DragItem = nullptr;
        HoverItem = nullptr;
    });
    connect(form.PushButton1, &QPushButton::clicked, this, &FileList::PushButton1_Click);
    connect(form.PushButton3, &QPushButton::clicked, this, &FileList::PushButton3_Click);
    connect(form.PushButton10, &QPushButton::clicked, this, &FileList::PushButton10_Click);
}

bool FileList::busy() const {
    return form_.mousePointer() == PointerHourglass;
}

void FileList::PushButton3_Click() {
    Procedure p(form_.ui(), locations::PushButton3_Click);
    QStringList files;
    p.step(100, [&] {
        files = form_.ui().openFiles(QString::fromLatin1(kAddFilesTitle),
                                     QString::fromLatin1(kAddFilesFilter), true);
    });
    if (p.test(102, [&] { return files.isEmpty(); }))
        return;
    p.step(104, [&] {
        // One file is listed as returned; several are cleaned like every built path.
        if (files.size() > 1)
            for (QString& file : files)
                file = CollapseBackslashes(file);
        AppendPaths(list_, withoutUnreadable(files));
    });
}

void FileList::PushButton1_Click() {
    Procedure p(form_.ui(), locations::PushButton1_Click);
    SettingsStore& settings = form_.settings();
    const QString extensionKey = QString::fromLatin1(keys::Extension);
    const QString lastFolderKey = QString::fromLatin1(keys::LastFolder);
    std::optional<QString> answer;
    QString folder;
    p.step(100, [&] {
        answer = form_.ui().inputText(
            ApplicationTitle(),
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            settings.read(extensionKey, QStringLiteral("txt")));
    });
    if (p.test(102, [&] { return !answer || answer->isEmpty(); }))
        return;
    p.step(104, [&] { settings.write(extensionKey, *answer); });
    p.step(106, [&] {
        folder = FolderBrowser(form_, QStringLiteral("Please select folder:"),
                               settings.read(lastFolderKey, QString()));
    });
    if (p.test(108, [&] { return folder.isEmpty(); }))
        return;
    p.step(333, [&] { settings.write(lastFolderKey, folder); });
    p.step(334, [&] { form_.setMousePointer(PointerHourglass); });
    // The rest runs once the walk is over.
    p.step(110, [&] {
        importFolderTree(folder, QStringLiteral("*.") + *answer,
                         [this](std::exception_ptr failure) {
                             Procedure done(form_.ui(), locations::PushButton1_Click);
                             if (failure)
                                 done.step(110, [&] { std::rethrow_exception(failure); });
                             done.step(112, [&] { form_.setMousePointer(PointerDefault); });
                         });
    });
}

void FileList::PushButton10_Click() {
    Procedure p(form_.ui(), locations::PushButton10_Click);
    p.step(100, [&] {
        if (!busy())
            list_->clear();
    });
}

QStringList FileList::withoutUnreadable(const QStringList& paths) {
    QStringList kept, refused;
    for (const QString& path : paths) {
        if (ExistsButIsNotRegular(path))
            refused.append(path + u' ' + InputFileProblem(path));
        else
            kept.append(path);
    }
    if (!refused.isEmpty()) {
        // One message for the whole action, however many were refused.
        constexpr qsizetype kShown = 10;
        QString text = QStringLiteral("These were not added, they are not text files:\r") +
                       QStringList(refused.mid(0, kShown)).join(u'\r');
        if (refused.size() > kShown)
            text += QStringLiteral("\r... and %1 more").arg(refused.size() - kShown);
        form_.ui().message(text, ApplicationTitle(), MessageButtons::Ok, MessageIcon::Information);
    }
    return kept;
}

void FileList::importFolderTree(const QString& folder, const QString& pattern,
                                std::function<void(std::exception_ptr failure)> done) {
    FolderSource& source = *source_;
    Interaction& ui = form_.ui();
    auto* walk = new BackgroundWork(this);
    ++walks_;
    connect(walk, &BackgroundWork::finished, this, [this, walk, done = std::move(done)] {
        --walks_;
        walk->deleteLater();
        const std::exception_ptr failure = walk->takeFailure();
        if (done)
            done(failure);
        emit walkFinished();
    });
    walk->start([list = list_, folder, pattern, &source, &ui](const PostToCaller& post,
                                                              const CancelFlag& cancel) {
        // The walk's reports are shown on the window's thread, in order, under its location.
        const WalkReport report = [&post, &ui](int statement, const QString& description) {
            post([&ui, statement, description] {
                Procedure(ui, locations::GetSubDirectories2016).report(statement, description);
            });
        };
        QStringList batch;
        QElapsedTimer sinceFlush;
        sinceFlush.start();
        const auto flush = [&] {
            if (batch.isEmpty())
                return;
            post([list, files = std::move(batch)] { AppendPaths(list, files); });
            batch = QStringList();
            sinceFlush.restart();
        };
        ImportFolderTree(
            folder, pattern,
            [&](const QString& path) {
                batch.append(path);
                if (batch.size() >= kBatchFiles || sinceFlush.elapsed() >= kBatchMilliseconds)
                    flush();
            },
            source, &cancel, report);
        flush();
    });
}

void FileList::removeSelected() {
    if (busy() || list_->topLevelItemCount() == 0)
        return;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    delete list_->takeTopLevelItem(list_->indexOfTopLevelItem(selected.first()));
}

QCursor FileList::dragCursor() {
    if (!dragCursor_) {
        const QPixmap picture(DataFolder() + QStringLiteral("/drag.ico"));
        dragCursor_ = picture.isNull() ? QCursor(Qt::DragMoveCursor) : QCursor(picture);
    }
    return *dragCursor_;
}

void FileList::itemPressed(QTreeWidgetItem* item) {
    list_->viewport()->setCursor(dragCursor());
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    DragItem = selected.isEmpty() ? item : selected.first();
    // The text is read once the press is over, so no nested wait runs inside the press.
    const QString path = item->text(0);
    QMetaObject::invokeMethod(
        this, [this, path] { textPanel_.showFileText(path); }, Qt::QueuedConnection);
}

void FileList::dragMoveStep(const QPoint& position) {
    HoverItem = list_->itemAt(position);
    if (HoverItem && DragItem && HoverItem->text(0) != DragItem->text(0)) {
        // The two items swap texts; positions and count stay.
        const QString dragged = DragItem->text(0);
        DragItem->setText(0, HoverItem->text(0));
        HoverItem->setText(0, dragged);
        list_->setCurrentItem(HoverItem);
        DragItem = HoverItem;
        // Near the list's own top or bottom edge, the neighbour comes into view.
        const int row = list_->indexOfTopLevelItem(HoverItem);
        const int edge = std::max(list_->visualItemRect(HoverItem).height(), 1);
        if (position.y() < edge && row >= 1)
            list_->scrollToItem(list_->topLevelItem(row - 1));
        else if (position.y() >= list_->viewport()->height() - edge &&
                 row + 1 < list_->topLevelItemCount())
            list_->scrollToItem(list_->topLevelItem(row + 1));
    }
    HoverItem = nullptr;
}

void FileList::addDropped(const QStringList& paths) {
    pendingDrops_.insert(pendingDrops_.end(), paths.begin(), paths.end());
    if (!processingDrops_)
        QMetaObject::invokeMethod(this, &FileList::processDrops, Qt::QueuedConnection);
}

void FileList::processDrops() {
    if (processingDrops_)
        return; // the running pass takes the new paths too
    processingDrops_ = true;
    continueDrops();
}

// Lists the dropped paths in order; a folder's walk runs off the window's thread and the
// paths after it are taken when it is over.
void FileList::continueDrops() {
    QStringList files;
    while (!pendingDrops_.empty()) {
        const QString path = pendingDrops_.front();
        pendingDrops_.pop_front();
        // A folder is imported as a tree with all its files; anything else is listed as is,
        // unless it is a pipe, a device or the like.
        if (IsFolder(path)) {
            AppendPaths(list_, withoutUnreadable(files));
            importFolderTree(path, QStringLiteral("*.*"), [this](std::exception_ptr failure) {
                if (failure) {
                    // What the walk could not handle itself; the next dropped path goes on.
                    Procedure p(form_.ui(), locations::GetSubDirectories2016);
                    try {
                        std::rethrow_exception(failure);
                    } catch (const Failure& f) {
                        p.report(kWalkExamineStatement, f.description());
                    } catch (const std::exception& e) {
                        p.report(kWalkExamineStatement, QString::fromLocal8Bit(e.what()));
                    }
                }
                continueDrops();
            });
            return;
        }
        files.append(path);
    }
    AppendPaths(list_, withoutUnreadable(files));
    processingDrops_ = false;
    emit dropsFinished();
}

void FileList::finishDrops() {
    if (!processingDrops_)
        processDrops();
    if (processingDrops_) {
        QEventLoop loop;
        connect(this, &FileList::dropsFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool FileList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            removeSelected();
            return true;
        }
        return false;
    }
    if (watched != list_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedPaths(drag->mimeData()).isEmpty() || !acceptAsReference(drag))
            drag->ignore(); // no file list: the no-drop pointer
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedPaths(drop->mimeData());
        if (paths.isEmpty() || !acceptAsReference(drop)) {
            drop->ignore();
            return true;
        }
        addDropped(paths);
        return true;
    }
    case QEvent::MouseButtonPress:
        ListMouseDown = true;
        return false;
    case QEvent::MouseMove:
        if (!ListMouseDown)
            return false;
        dragMoveStep(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true; // the list's own drag selection would move the selection too
    case QEvent::MouseButtonRelease:
        ListMouseDown = false;
        list_->viewport()->setCursor(Qt::ArrowCursor);
        return false;
    case QEvent::MouseButtonDblClick:
        removeSelected();
        return true;
    default:
        return false;
    }
}

} // namespace lumivox
