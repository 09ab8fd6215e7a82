#pragma once

#include <memory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace lumivox {

class Form1;

// The "Text To Read" panel: Text2 and its four buttons (load, save, clear, first sample).
class TextPanel : public QObject {
    Q_OBJECT
public:
    explicit TextPanel(Form1& form, QObject* parent = nullptr);

    // Fills Text2 with the file's text, read off the window's thread and set in one go. When a
    // newer load starts meanwhile, this one's text is dropped.
    void showFileText(const QString& path);

    void PushButton4_Click(); // "Load Text From Text File"
    void PushButton5_Click(); // "Save Text To Text File"
    void PushButton6_Click(); // "Clear Text"
    void PushButton7_Click(); // "Load Sample/Example File"

private:
    Form1& form_;
    quint64 loadGeneration_ = 0;
    QPointer<QTextDocument> adopted_; // the document of the last file load, owned by Text2
};

// The filter of the text panel's dialogs.
inline constexpr const char* kTextPanelFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|";
// Loading also takes the documents whose text can be read.
inline constexpr const char* kTextPanelOpenFilter =
    "Text Files and Documents (*.txt *.epub *.pdf *.docx *.odt *.html *.htm *.xhtml *.md "
    "*.markdown "
    "*.fb2)|*.txt;*.epub;*.pdf;*.docx;*.odt;*.html;*.htm;*.xhtml;*.md;*.markdown;*.fb2|Text Files "
    "(*.txt)|*.txt|All Files (*.*)|*.*|";

// A plain-text document holding the pieces in order; each piece is freed once inserted.
// Needs no window: it may be built on a worker thread.
std::unique_ptr<QTextDocument> BuildPlainTextDocument(QStringList& pieces);

// The question after the sample buttons; on Yes the samples folder opens in the desktop.
void OfferToOpenSamplesFolder(Form1& form);

} // namespace lumivox
