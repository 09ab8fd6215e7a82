/*
 * Wires Text2's edits to the read button, so any change to the text restores the button's caption.
 */
#include "ReadButtonCaption.h"

#include "app/Form1.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace lumivox {

void ResetReadCaptionOnTextChange(Form1& form) {
    QPushButton* button = form.PushButton2;
    QObject::connect(form.Text2, &QPlainTextEdit::textChanged, button,
                     [button] { button->setText(QStringLiteral("Start Reading")); });
}

} // namespace lumivox
