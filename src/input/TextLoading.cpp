#include "TextLoading.h"

#include "BackgroundWork.h"
#include "base/FileHelpers.h"
#include "base/HeadlessInteraction.h"
#include "base/PathHelpers.h"
#include "documents/Document.h"

#include <memory>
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

BackgroundWork* StartFileRead(Interaction& ui, const QString& path,
                              std::function<void(QStringList& pieces)> consume, QObject* owner) {
    // The worker cannot show message boxes: its reports are collected and shown at the end.
    struct Message {
        QString text, caption;
        MessageButtons buttons;
        MessageIcon icon;
    };
    auto messages = std::make_shared<QList<Message>>();
    auto* work = new BackgroundWork(owner);
    QObject::connect(work, &BackgroundWork::finished, work, [&ui, messages, work] {
        for (const Message& m : std::as_const(*messages))
            ui.message(m.text, m.caption, m.buttons, m.icon);
        work->deleteLater();
    });
    work->start([messages, path, consume = std::move(consume)](const PostToCaller&,
                                                               const CancelFlag& cancel) {
        HeadlessInteraction deferred([&](const QString& text, const QString& caption,
                                         MessageButtons buttons, MessageIcon icon) {
            messages->append({text, caption, buttons, icon});
        });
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
    return work;
}

} // namespace lumivox
