#include "FileList.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/InputFile.h"
#include "base/Interaction.h"
#include "HandlerLocations.h"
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
                file = CollapseDoubledSeparators(file);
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
    if (!refused.isEmpty())
        sayNotAdded(QStringLiteral("These were not added, they are not text files:\r"), refused);
    return kept;
}

void FileList::sayNotAdded(const QString& heading, const QStringList& lines) {
    // One message for the whole action, however many there are; names shown on one line each.
    constexpr qsizetype kShown = 10;
    QStringList shown;
    for (const QString& line : lines.mid(0, kShown))
        shown.append(ShownPath(line));
    QString text = heading + shown.join(u'\r');
    if (lines.size() > kShown)
        text += QStringLiteral("\r... and %1 more").arg(lines.size() - kShown);
    form_.ui().message(text, ApplicationTitle(), MessageButtons::Ok, MessageIcon::Information);
}

void FileList::importFolderTree(const QString& folder, const QString& pattern,
                                std::function<void(std::exception_ptr failure)> done) {
    FolderSource& source = *source_;
    Interaction& ui = form_.ui();
    // Filled on the walk's thread, read once it is over.
    auto unreadable = std::make_shared<QStringList>();
    auto* walk = new BackgroundWork(this);
    ++walks_;
    connect(walk, &BackgroundWork::finished, this,
            [this, walk, unreadable, done = std::move(done)] {
                --walks_;
                walk->deleteLater();
                const std::exception_ptr failure = walk->takeFailure();
                if (!unreadable->isEmpty())
                    sayNotAdded(QStringLiteral("These folders could not be read; their files "
                                               "were not added:\r"),
                                *unreadable);
                if (done)
                    done(failure);
                emit walkFinished();
            });
    walk->start([list = list_, folder, pattern, &source, &ui,
                 unreadable](const PostToCaller& post, const CancelFlag& cancel) {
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
            source, &cancel, report, unreadable.get());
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

bool FileList::keyPress(QKeyEvent* key) {
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key->key()) {
    case Qt::Key_Delete:
        removeSelected();
        return true;
    case Qt::Key_F10:
        if (modifiers != Qt::ShiftModifier)
            return false;
        [[fallthrough]];
    case Qt::Key_Menu: {
        // The context menu by keyboard, at the current item (or the list's corner).
        const QTreeWidgetItem* current = list_->currentItem();
        const QRect place = current ? list_->visualItemRect(current) : QRect();
        emit list_->customContextMenuRequested(place.isValid() ? place.center() : QPoint(4, 4));
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (modifiers == Qt::ControlModifier) {
            moveCurrent(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        [[fallthrough]];
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        // The list moves the selection itself; the file then selected is shown, as a click
        // would show it.
        QTreeWidgetItem* before = list_->currentItem();
        QMetaObject::invokeMethod(
            this,
            [this, before] {
                if (QTreeWidgetItem* now = list_->currentItem(); now && now != before)
                    showItemText(now);
            },
            Qt::QueuedConnection);
        return false;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (modifiers != Qt::NoModifier)
            return false;
        if (QTreeWidgetItem* current = list_->currentItem()) {
            current->setSelected(true);
            showItemText(current);
        }
        return true;
    default:
        return false;
    }
}

void FileList::moveCurrent(int step) {
    if (busy())
        return;
    QTreeWidgetItem* item = list_->currentItem();
    const int row = item ? list_->indexOfTopLevelItem(item) : -1;
    QTreeWidgetItem* neighbour = row >= 0 ? list_->topLevelItem(row + step) : nullptr;
    if (!neighbour)
        return;
    // As a drag step does: the two items swap their files; the selection goes with the file.
    SwapItemPaths(item, neighbour);
    list_->setCurrentItem(neighbour);
    neighbour->setSelected(true);
    list_->scrollToItem(neighbour);
}

void FileList::showItemText(const QTreeWidgetItem* item) {
    // The text is read once the event is over, so no nested wait runs inside it.
    const QString path = ItemPath(item);
    QMetaObject::invokeMethod(
        this, [this, path] { textPanel_.showFileText(path); }, Qt::QueuedConnection);
}

void FileList::itemPressed(QTreeWidgetItem* item) {
    list_->viewport()->setCursor(dragCursor());
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    DragItem = selected.isEmpty() ? item : selected.first();
    showItemText(item);
}

void FileList::dragMoveStep(const QPoint& position) {
    HoverItem = list_->itemAt(position);
    if (HoverItem && DragItem && ItemPath(HoverItem) != ItemPath(DragItem)) {
        // The two items swap files; positions and count stay.
        SwapItemPaths(DragItem, HoverItem);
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
    if (watched == list_)
        return event->type() == QEvent::KeyPress && keyPress(static_cast<QKeyEvent*>(event));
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
