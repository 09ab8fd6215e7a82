#include "TextPanel.h"

#include "base/ErrorReport.h"
#include "base/FileHelpers.h"
#include "base/InputFile.h"
#include "base/Interaction.h"
#include "HandlerLocations.h"
#include "base/PathHelpers.h"
#include "Form1.h"
#include "input/BackgroundWork.h"
#include "input/FolderWalk.h"
#include "input/SampleList.h"
#include "input/TextLoading.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace lumivox {

namespace {

// The pieces of a large file are freed one by one while the document grows; handing their
// memory back every few pieces keeps the peak near one copy of the text instead of two.
constexpr qsizetype kTrimEvery = 8;
void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

namespace {

// Lines of a large text are kept together in paragraphs of this many lines, joined by line
// separators: a paragraph per line costs the document hundreds of bytes and much time each.
constexpr int kLinesPerParagraph = 64;
constexpr qsizetype kGroupFromLines = 100000;

// The piece with its line breaks made line separators, every kLinesPerParagraph-th a
// paragraph break. lines counts the lines so far, across pieces.
QString groupLines(const QString& text, qsizetype& lines) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') {
            o[n++] = c;
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        o[n++] = ++lines % kLinesPerParagraph == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
    }
    out.truncate(n);
    return out;
}

} // namespace

std::unique_ptr<QTextDocument> BuildPlainTextDocument(QStringList& pieces, LoadedText* loaded) {
    LineBreakCount breaks;
    bool hasLineSeparators = false;
    for (const QString& piece : std::as_const(pieces)) {
        breaks.add(piece);
        hasLineSeparators = hasLineSeparators || piece.contains(QChar::LineSeparator);
    }
    // A text's own line separators must stay apart from the ones grouping would add.
    const bool group = !hasLineSeparators && breaks.lf + breaks.crlf + breaks.cr >= kGroupFromLines;
    if (loaded)
        *loaded = {breaks.style(), group};
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    QString carried;
    qsizetype inserted = 0, lines = 0;
    for (QString& piece : pieces) {
        QString text = carried + piece;
        piece = QString();
        carried.clear();
        // A line break split between two pieces ("\r" | "\n") stays one line break.
        if (text.endsWith(u'\r')) {
            carried = QStringLiteral("\r");
            text.chop(1);
        }
        cursor.insertText(group ? groupLines(text, lines) : text);
        if (++inserted % kTrimEvery == 0)
            ReturnFreedMemory();
    }
    if (!carried.isEmpty())
        cursor.insertText(group ? groupLines(carried, lines) : carried);
    document->setUndoRedoEnabled(true);
    return document;
}

void LineBreakCount::add(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            ++lf;
        } else if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        }
    }
}

QString LineBreakCount::style() const {
    if (crlf > 0 && lf == 0 && cr == 0)
        return QStringLiteral("\r\n");
    if (cr > 0 && lf == 0 && crlf == 0)
        return QStringLiteral("\r");
    return QStringLiteral("\n");
}

void OfferToOpenSamplesFolder(Form1& form) {
    const QString question = QStringLiteral(
        "Would you like this software to open the folder where these sample files are stored "
        "(so that you can view them before working with them)?");
    if (form.ui().message(question, ApplicationTitle(), MessageButtons::YesNo, MessageIcon::None) ==
        MessageAnswer::Yes)
        form.ui().openInDesktop(QUrl::fromLocalFile(SamplesFolder() + kSeparator));
}

TextPanel::TextPanel(Form1& form, QObject* parent) : QObject(parent), form_(form) {
    form.Text2->installEventFilter(this);
    connect(form.PushButton4, &QPushButton::clicked, this, &TextPanel::PushButton4_Click);
    connect(form.PushButton5, &QPushButton::clicked, this, &TextPanel::PushButton5_Click);
    connect(form.PushButton6, &QPushButton::clicked, this, &TextPanel::PushButton6_Click);
    connect(form.PushButton7, &QPushButton::clicked, this, &TextPanel::PushButton7_Click);
}

bool TextPanel::refusedForTextBox(const QString& path) {
    QString reason;
    if (ExistsButIsNotRegular(path))
        reason = InputFileProblem(path);
    else if (QFileInfo(path).size() > kTextBoxLimitBytes)
        reason = TextBoxTooLargeReason();
    if (reason.isEmpty())
        return false;
    form_.ui().message(path + u' ' + reason, ApplicationTitle(), MessageButtons::Ok,
                       MessageIcon::Information);
    return true;
}

void TextPanel::showFileText(const QString& path,
                             std::function<void(std::exception_ptr failure)> done) {
    const quint64 generation = ++loadGeneration_;
    // A folder, a pipe, a device or a file too large for the box: one message, nothing read,
    // an empty box (undoable like every replacement).
    if (refusedForTextBox(path)) {
        replaceText(std::make_unique<QTextDocument>(), LoadedText());
        if (done)
            done(nullptr);
        return;
    }
    // A load that replaces an untouched earlier load lets that one go first, so the two are
    // not held at once.
    dropUntouchedLoad();
    // The document is built on the worker, piece by piece (each piece freed once inserted);
    // the window's thread only takes it over when the read has finished.
    struct Loaded {
        std::unique_ptr<QTextDocument> document;
        LoadedText text;
    };
    QThread* windowThread = QThread::currentThread();
    auto loaded = std::make_shared<Loaded>();
    BackgroundWork* work = StartFileRead(
        form_.ui(), path,
        [loaded, windowThread](QStringList& pieces) {
            loaded->document = BuildPlainTextDocument(pieces, &loaded->text);
            loaded->document->moveToThread(windowThread);
        },
        this);
    ++loads_;
    connect(work, &BackgroundWork::finished, this,
            [this, work, loaded, generation, done = std::move(done)] {
                --loads_;
                const std::exception_ptr failure = work->takeFailure();
                if (generation == loadGeneration_) {
                    std::unique_ptr<QTextDocument> document = std::move(loaded->document);
                    if (!document) // not read (its reasons were reported): the box is emptied
                        document = std::make_unique<QTextDocument>();
                    replaceText(std::move(document), loaded->text);
                }
                if (done)
                    done(failure);
                else if (failure)
                    Procedure(form_.ui(), locations::PushButton4_Click).step(106, [&] {
                        std::rethrow_exception(failure);
                    });
                emit loadFinished();
            });
}

void TextPanel::replaceText(std::unique_ptr<QTextDocument> document, const LoadedText& loaded) {
    QPlainTextEdit* text2 = form_.Text2;
    document->setDefaultFont(text2->document()->defaultFont());
    document->setDocumentMargin(text2->document()->documentMargin());
    document->setDefaultTextOption(text2->document()->defaultTextOption());
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setModified(false);
    // The text shown now is kept for one Ctrl+Z. A load nobody touched is not kept in place of
    // a text that was typed or edited: that one stays the way back.
    QTextDocument* current = text2->document();
    current->setParent(this); // kept or deleted here, never by the box
    const bool untouchedLoad = current == adopted_ && !current->isModified();
    QTextDocument* dropped = current;
    if (!untouchedLoad || !kept_.document) {
        dropped = kept_.document;
        kept_ = {current, lineBreak_, linesGrouped_, text2->textCursor().position()};
    }
    // Taking the document over is one change of Text2 (textChanged).
    adopted_ = document.release();
    adopted_->setParent(text2);
    text2->setDocument(adopted_);
    delete dropped;
    lineBreak_ = loaded.lineBreak;
    linesGrouped_ = loaded.linesGrouped;
}

void TextPanel::dropUntouchedLoad() {
    QPlainTextEdit* text2 = form_.Text2;
    QTextDocument* current = text2->document();
    if (current != adopted_ || current->isModified() || !kept_.document)
        return;
    current->setParent(this);
    text2->setDocument(nullptr); // an empty document of the box's own
    delete current;
    adopted_ = nullptr;
}

bool TextPanel::canUndoReplacement() const {
    return kept_.document && !form_.Text2->document()->isUndoAvailable();
}

bool TextPanel::undoReplacement() {
    if (!canUndoReplacement())
        return false;
    ++loadGeneration_; // a load still running must not replace the text brought back
    QPlainTextEdit* text2 = form_.Text2;
    QTextDocument* current = text2->document();
    current->setParent(this);
    const KeptText back = std::exchange(kept_, KeptText());
    back.document->setParent(text2);
    text2->setDocument(back.document);
    QTextCursor cursor(back.document);
    cursor.setPosition(std::min(back.cursor, back.document->characterCount() - 1));
    text2->setTextCursor(cursor);
    adopted_ = back.document; // a grouped text keeps its grouping for saving
    delete current;
    lineBreak_ = back.lineBreak;
    linesGrouped_ = back.linesGrouped;
    return true;
}

bool TextPanel::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Z past the box's own edits brings back the text the last replacement took away.
    if (watched == form_.Text2 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo))
        return undoReplacement();
    return false;
}

QString TextPanel::textToSave() const {
    // The raw text keeps what the plain text would change (no-break spaces, line separators);
    // the document's paragraph breaks become the line breaks of the file last loaded.
    QString text = form_.Text2->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, lineBreak_);
    if (linesGrouped_ && form_.Text2->document() == adopted_)
        text.replace(QChar::LineSeparator, lineBreak_);
    return text;
}

void TextPanel::PushButton4_Click() {
    Procedure p(form_.ui(), locations::PushButton4_Click);
    QString path;
    p.step(100, [&] {
        // The dialog's own default title, one file only.
        const QStringList files =
            form_.ui().openFiles(QString(), QString::fromLatin1(kTextPanelOpenFilter), false);
        path = files.value(0);
    });
    if (p.test(102, [&] { return path.isEmpty(); }))
        return;
    p.step(104, [&] { form_.setMousePointer(PointerHourglass); });
    // The rest runs once the text has been read.
    p.step(106, [&] {
        showFileText(path, [this](std::exception_ptr failure) {
            Procedure done(form_.ui(), locations::PushButton4_Click);
            if (failure)
                done.step(106, [&] { std::rethrow_exception(failure); });
            done.step(108, [&] { form_.setMousePointer(PointerDefault); });
        });
    });
}

void TextPanel::PushButton5_Click() {
    Procedure p(form_.ui(), locations::PushButton5_Click);
    QString path;
    p.step(100, [&] {
        path = form_.ui().saveFile(QStringLiteral("Save"), QString::fromLatin1(kTextPanelFilter));
    });
    if (p.test(102, [&] { return path.isEmpty(); }))
        return;
    p.step(104, [&] { form_.setMousePointer(PointerHourglass); });
    // Written as UTF-8 to exactly the path chosen; an existing file is replaced.
    p.step(106, [&] { WriteFileText(textToSave(), path); });
    p.step(108, [&] { form_.setMousePointer(PointerDefault); });
}

void TextPanel::PushButton6_Click() {
    Procedure p(form_.ui(), locations::PushButton6_Click);
    // Undoable like every replacement of the text.
    p.step(100, [&] { replaceText(std::make_unique<QTextDocument>(), LoadedText()); });
}

void TextPanel::PushButton7_Click() {
    Procedure p(form_.ui(), locations::PushButton7_Click);
    QStringList names;
    p.step(100, [&] { names = ListFolderFiles(SamplesFolder(), QStringLiteral("*.*")); });
    if (p.test(102, [&] { return !names.isEmpty(); })) {
        p.step(104, [&] { form_.setMousePointer(PointerHourglass); });
        p.step(106, [&] {
            ++loadGeneration_; // a list click still loading must not overwrite this
            const QString text = ReadFileText(SamplesFolder() + kSeparator + names.value(0));
            QStringList pieces{text};
            LoadedText loaded;
            std::unique_ptr<QTextDocument> document = BuildPlainTextDocument(pieces, &loaded);
            replaceText(std::move(document), loaded);
        });
        p.step(108, [&] { form_.setMousePointer(PointerDefault); });
    }
    p.step(110, [&] { OfferToOpenSamplesFolder(form_); });
}

} // namespace lumivox
