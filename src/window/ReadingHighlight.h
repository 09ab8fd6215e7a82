#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;

namespace lumivox {

namespace speech {
class Voice;
}

// Shows in a text box where the reading is: the sentence being heard and, where the engine
// reports words, the word, scrolled into view. Uses the box's extra selections, so nothing is
// stored per character and the text itself is not changed.
class ReadingHighlight : public QObject {
    Q_OBJECT
public:
    explicit ReadingHighlight(QPlainTextEdit* box);

    // Follows a voice reading `text` (the box's text when the reading started); the voice's
    // positions count from `text`'s start. Replaces any earlier reading's highlight.
    void follow(speech::Voice* voice, const QString& text);
    // Removes the highlight and stops following.
    void clear();

    // Where the sentence around `position` starts and ends in the text (the end before its
    // trailing white space).
    static std::pair<qsizetype, qsizetype> SentenceAround(const QString& text, qsizetype position);

private:
    void show(qsizetype position, qsizetype length);
    void scrollTo(qsizetype position);

    QPlainTextEdit* box_;
    QString text_;
    QMetaObject::Connection connection_;
};

} // namespace lumivox
