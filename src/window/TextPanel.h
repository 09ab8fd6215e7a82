#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace lumivox {

class Form1;
struct LoadedText;

// The "Text To Read" panel: Text2 and its four buttons (load, save, clear, first sample).
class TextPanel : public QObject {
    Q_OBJECT
public:
    explicit TextPanel(Form1& form, QObject* parent = nullptr);

    // Fills Text2 with the file's text, read off the window's thread and set in one go once
    // read; returns at once. When a newer load starts meanwhile, this one's text is dropped.
    // `done` runs when the read is over, with its failure if any (without `done`, a failure
    // is reported as "Load Text From Text File" reports it).
    void showFileText(const QString& path,
                      std::function<void(std::exception_ptr failure)> done = {});
    // True while a file's text is being read.
    bool loading() const { return loads_ > 0; }

    void PushButton4_Click(); // "Load Text From Text File"
    void PushButton5_Click(); // "Save Text To Text File"
    void PushButton6_Click(); // "Clear Text"
    void PushButton7_Click(); // "Load Sample/Example File"

    // What "Save Text To Text File" writes: exactly the characters Text2 holds, its line
    // breaks written the way the last loaded file wrote them.
    QString textToSave() const;

    // Ctrl+Z once the box's own edits are all undone: the text before the last replacement
    // (a load, a list click, a sample, "Clear Text") comes back, as one step. False when there
    // is none to bring back.
    bool canUndoReplacement() const;
    bool undoReplacement();

signals:
    // A read started by showFileText() is over (its text shown unless a newer load came).
    void loadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct KeptText {
        QTextDocument* document = nullptr; // owned by this panel
        QString lineBreak;
        bool linesGrouped = false;
        int cursor = 0; // where the text cursor was
    };
    // Shows the document in Text2 in place of its text, keeping that for undoReplacement().
    void replaceText(std::unique_ptr<QTextDocument> document, const LoadedText& loaded);
    // A shown load that nobody changed goes, when an earlier text is kept for undo anyway.
    void dropUntouchedLoad();
    // Says why a path cannot be shown in the box (not a regular file, too large); false when
    // it can be read.
    bool refusedForTextBox(const QString& path);
    Form1& form_;
    QString lineBreak_ = QStringLiteral("\n");
    bool linesGrouped_ = false; // Text2 holds a grouped load (LoadedText)
    quint64 loadGeneration_ = 0;
    int loads_ = 0;                   // reads in progress
    QPointer<QTextDocument> adopted_; // the document of the last replacement, owned by Text2
    KeptText kept_;
};

// The filter of the text panel's dialogs.
inline constexpr const char* kTextPanelFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|";
// Loading also takes the documents whose text can be read.
inline constexpr const char* kTextPanelOpenFilter =
    "Text Files and Documents (*.txt *.epub *.pdf *.docx *.odt *.html *.htm *.xhtml *.md "
    "*.markdown "
    "*.fb2)|*.txt;*.epub;*.pdf;*.docx;*.odt;*.html;*.htm;*.xhtml;*.md;*.markdown;*.fb2|Text Files "
    "(*.txt)|*.txt|All Files (*.*)|*.*|";

// How a loaded text was put into its document.
struct LoadedText {
    QString lineBreak = QStringLiteral("\n"); // LineBreakCount::style of the text
    // A text of very many lines keeps them in paragraphs of several lines joined by line
    // separators (U+2028), which look the same and cost the document far less; only a text
    // without line separators of its own is grouped, so saving can turn them back.
    bool linesGrouped = false;
};

// A plain-text document holding the pieces in order; each piece is freed once inserted.
// Needs no window: it may be built on a worker thread.
std::unique_ptr<QTextDocument> BuildPlainTextDocument(QStringList& pieces,
                                                      LoadedText* loaded = nullptr);

// Counts a text's line breaks of each kind. The document keeps no line break characters, so
// saving writes back the one kind a text used throughout ("\r\n", "\r"), else "\n".
struct LineBreakCount {
    qsizetype lf = 0, crlf = 0, cr = 0;
    void add(QStringView text); // a CR at the end counts alone
    QString style() const;
};

// The question after the sample buttons; on Yes the samples folder opens in the desktop.
void OfferToOpenSamplesFolder(Form1& form);

} // namespace lumivox
