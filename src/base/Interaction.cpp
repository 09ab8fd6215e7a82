/*
 * Holds the application title in a function-local static, built on first use, and routes inform
 * and ask through the virtual message call with that title as caption.
 */
#include "Interaction.h"

namespace lumivox {

namespace {
QString& titleStorage() {
    static QString title = QStringLiteral("Lumivox");
    return title;
}
} // namespace

QString ApplicationTitle() {
    return titleStorage();
}
void SetApplicationTitle(const QString& title) {
    titleStorage() = title;
}

void Interaction::inform(const QString& text) {
    message(text, ApplicationTitle(), MessageButtons::Ok, MessageIcon::None);
}

bool Interaction::ask(const QString& text, MessageIcon icon) {
    // Only an explicit Yes gives true.
    return message(text, ApplicationTitle(), MessageButtons::YesNo, icon) == MessageAnswer::Yes;
}

} // namespace lumivox
