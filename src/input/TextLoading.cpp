#include "TextLoading.h"

#include "app/Interaction.h"
#include "BackgroundWork.h"
#include "util/FileHelpers.h"

#include <QList>

namespace lumivox {

namespace {

// Collects the message boxes a worker would show, to show them on the window's thread later.
class DeferredMessages : public Interaction {
public:
    struct Message {
        QString text, caption;
        MessageButtons buttons;
        MessageIcon icon;
    };
    QList<Message> messages;

    MessageAnswer message(const QString& text, const QString& caption, MessageButtons buttons,
                          MessageIcon icon) override {
        messages.append({text, caption, buttons, icon});
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QStringList openFiles(const QString&, const QString&, bool) override { return {}; }
    QString saveFile(const QString&, const QString&) override { return {}; }
    QString browseFolder(const QString&, const QString&) override { return {}; }
    void openInDesktop(const QUrl&) override {}
};

} // namespace

void ReadFileWhileWaiting(Interaction& ui, const QString& path,
                          const std::function<void(QStringList& pieces)>& consume) {
    DeferredMessages deferred;
    RunWhileWaiting([&](const PostToCaller&, const CancelFlag&) {
        QStringList pieces = ReadFileToStringFSO(deferred, path);
        consume(pieces);
    });
    for (const DeferredMessages::Message& m : std::as_const(deferred.messages))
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
