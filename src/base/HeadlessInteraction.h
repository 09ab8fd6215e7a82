#pragma once

#include "Interaction.h"

#include <functional>

namespace lumivox {

// An interaction without a window: every dialog counts as cancelled, a question as No, and each
// message box is handed to one function (printed, recorded for later, ...).
class HeadlessInteraction : public Interaction {
public:
    using MessageSink = std::function<void(const QString& text, const QString& caption,
                                           MessageButtons buttons, MessageIcon icon)>;
    explicit HeadlessInteraction(MessageSink sink) : sink_(std::move(sink)) {}

    MessageAnswer message(const QString& text, const QString& caption, MessageButtons buttons,
                          MessageIcon icon) override {
        sink_(text, caption, buttons, icon);
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QStringList openFiles(const QString&, const QString&, bool) override { return {}; }
    QString saveFile(const QString&, const QString&) override { return {}; }
    QString browseFolder(const QString&, const QString&) override { return {}; }
    void openInDesktop(const QUrl&) override {}

private:
    MessageSink sink_;
};

} // namespace lumivox
