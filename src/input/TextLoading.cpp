#include "TextLoading.h"

#include "BackgroundWork.h"
#include "base/FileHelpers.h"
#include "base/HeadlessInteraction.h"
#include "base/PathHelpers.h"
#include "documents/Document.h"

#include <QList>

namespace lumivox {

namespace {

// A document's extracted text in pieces of the same size as a text file's, never splitting a
// surrogate pair; the text is released as it is cut.
QStringList documentPieces(QString text) {
    QStringList pieces;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype size = std::min(kPieceSize, text.size() - start);
        if (start + size < text.size() && text[start + size - 1].isHighSurrogate())
            --size;
        pieces.append(text.mid(start, size));
        start += size;
    }
    if (pieces.isEmpty())
        pieces.append(QString());
    return pieces;
}

} // namespace

void ReadFileWhileWaiting(Interaction& ui, const QString& path,
                          const std::function<void(QStringList& pieces)>& consume) {
    // The worker cannot show message boxes: its reports are collected and shown afterwards.
    struct Message {
        QString text, caption;
        MessageButtons buttons;
        MessageIcon icon;
    };
    QList<Message> messages;
    HeadlessInteraction deferred(
        [&](const QString& text, const QString& caption, MessageButtons buttons, MessageIcon icon) {
            messages.append({text, caption, buttons, icon});
        });
    RunWhileWaiting([&](const PostToCaller&, const CancelFlag& cancel) {
        // Documents (EPUB, PDF, ...) give their extracted text; text files are read as ever.
        if (documents::IsDocumentFile(path)) {
            // The program's end stops a long extraction at once.
            documents::Extraction extraction =
                documents::ExtractDocument(path, [&cancel] { return cancel.load(); });
            if (!extraction.ok()) {
                deferred.inform(FileNameOf(path) + QStringLiteral(": ") + extraction.failure);
                return;
            }
            QStringList pieces = documentPieces(std::move(extraction.document.text));
            consume(pieces);
            return;
        }
        QStringList pieces = ReadFileToStringFSO(deferred, path);
        consume(pieces);
    });
    for (const Message& m : std::as_const(messages))
        ui.message(m.text, m.caption, m.buttons, m.icon);
}

QString ReadTextWhileWaiting(Interaction& ui, const QString& path) {
    QString text;
    ReadFileWhileWaiting(ui, path, [&](QStringList& pieces) {
        qsizetype total = 0;
        for (const QString& piece : std::as_const(pieces))
            total += piece.size();
        text.reserve(total);
        // Each piece is freed once copied, so the text is held about twice at most.
        for (QString& piece : pieces) {
            text += piece;
            piece = QString();
        }
    });
    return text;
}

} // namespace lumivox
