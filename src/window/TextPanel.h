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

    // What "Save Text To Text File" writes: exactly the characters Text2 holds, its line
    // breaks written the way the last loaded file wrote them.
    QString textToSave() const;

private:
    // Says why a path cannot be shown in the box (not a regular file, too large); false when
    // it can be read.
    bool refusedForTextBox(const QString& path);
    Form1& form_;
    QString lineBreak_ = QStringLiteral("\n");
    quint64 loadGeneration_ = 0;
    QPointer<QTextDocument> adopted_; // the document of the last file load, owned by Text2
};

// The filter of the text panel's dialogs.
inline constexpr const char* kTextPanelFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|";

// A plain-text document holding the pieces in order; each piece is freed once inserted.
// Needs no window: it may be built on a worker thread. lineBreak, when given, receives the
// text's line break style (LineBreakCount::style).
std::unique_ptr<QTextDocument> BuildPlainTextDocument(QStringList& pieces,
                                                      QString* lineBreak = nullptr);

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
