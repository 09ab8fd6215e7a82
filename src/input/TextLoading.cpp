#include "TextLoading.h"

#include "BackgroundWork.h"
#include "base/FileHelpers.h"
#include "base/HeadlessInteraction.h"

#include <QList>

namespace lumivox {

namespace {} // namespace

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
    RunWhileWaiting([&](const PostToCaller&, const CancelFlag&) {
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
