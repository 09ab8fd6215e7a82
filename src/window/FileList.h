#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <QCursor>
#include <QObject>
#include <QStringList>

class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumivox {

class Form1;
class FolderSource;
class TextPanel;

// The file list ListView1: "Add Text Files", "Add All Text Files In Folder", "Clear List",
// drops from file managers, reordering by dragging, removal by Delete and double-click, and
// showing a clicked file's text in Text2.
class FileList : public QObject {
    Q_OBJECT
public:
    FileList(Form1& form, TextPanel& textPanel, QObject* parent = nullptr);

    void PushButton1_Click();  // "Add All Text Files In Folder"
    void PushButton3_Click();  // "Add Text Files"
    void PushButton10_Click(); // "Clear List"

    // Appends every accepted file of the folder tree matching the pattern, as the walk finds
    // them; the walk runs on a worker thread and this returns at once. `done` runs when the
    // walk is over, with what it threw, if anything.
    void importFolderTree(const QString& folder, const QString& pattern,
                          std::function<void(std::exception_ptr failure)> done = {});
    // True while a folder walk runs.
    bool walking() const { return walks_ > 0; }

    // Paths named when the program started: added as dropped ones are.
    void openPaths(const QStringList& paths) {
        if (!paths.isEmpty())
            addDropped(paths);
    }

    // Dropped paths are added in order once the drop event has returned (a folder walk must
    // not run inside the drop). For tests: runs what is pending now and returns when it is
    // done.
    void finishDrops();

    // The item a drag in the list moves, if any.
    const QTreeWidgetItem* draggedItem() const { return DragItem; }

    // The walk's file system (tests put a failing one here).
    void setFolderSource(FolderSource* source) { source_ = source; }

signals:
    void dropsFinished();
    // A walk started by importFolderTree() is over.
    void walkFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool busy() const;
    void removeSelected();
    void itemPressed(QTreeWidgetItem* item);
    // The list's keys: Delete, the context menu (Shift+F10, Menu), Ctrl+Up/Down moving the
    // current file, Return/Space and selection moves showing the file's text. True when used.
    bool keyPress(QKeyEvent* key);
    void moveCurrent(int step);
    void showItemText(const QTreeWidgetItem* item);
    void dragMoveStep(const QPoint& position);
    void addDropped(const QStringList& paths);
    void processDrops();
    void continueDrops();
    // The paths that can be listed; those that exist but are no regular file (a pipe, a
    // device) are named in one message and left out.
    QStringList withoutUnreadable(const QStringList& paths);
    // One message naming what was left out of the list (the first ten, then a count).
    void sayNotAdded(const QString& heading, const QStringList& lines);
    QCursor dragCursor();

    Form1& form_;
    TextPanel& textPanel_;
    QTreeWidget* list_;
    FolderSource* source_;

    bool ListMouseDown = false;
    QTreeWidgetItem* DragItem = nullptr;
    QTreeWidgetItem* HoverItem = nullptr;

    std::deque<QString> pendingDrops_;
    bool processingDrops_ = false;
    int walks_ = 0; // folder walks in progress
    std::optional<QCursor> dragCursor_;
};

// The title and filter of the "Add Text Files" dialog.
inline constexpr const char* kAddFilesTitle =
    "Add File(s) - Use Ctrl & Shift to select multiple files";
// Text files and the documents whose text can be read (EPUB, PDF, DOCX, ODT, HTML, Markdown, FB2).
inline constexpr const char* kAddFilesFilter =
    "Text Files and Documents (*.txt *.epub *.pdf *.docx *.odt *.html *.htm *.xhtml *.md "
    "*.markdown "
    "*.fb2)|*.txt;*.epub;*.pdf;*.docx;*.odt;*.html;*.htm;*.xhtml;*.md;*.markdown;*.fb2|Text Files "
    "(*.txt)|*.txt|All Files (*.*)|*.*";

} // namespace lumivox
