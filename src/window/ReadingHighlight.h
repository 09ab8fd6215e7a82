#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;
class QTextDocument;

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
    // positions count from `text`'s start. Replaces any earlier reading's highlight. Edits of
    // the text meanwhile move the positions with the text they point at; a position inside
    // changed text is not shown, and a text replaced by another document ends the highlight.
    void follow(speech::Voice* voice, const QString& text);
    // Removes the highlight and stops following.
    void clear();

    // Where the sentence around `position` starts and ends in the text (the end before its
    // trailing white space).
    static std::pair<qsizetype, qsizetype> SentenceAround(const QString& text, qsizetype position);

    // Where a position of the text the reading started with is in the box's text now, or -1
    // when the edits since have changed the text there.
    qsizetype mapped(qsizetype position) const;

private:
    struct Edit {
        qsizetype position, removed, added;
    };
    void show(qsizetype position, qsizetype length);
    void scrollTo(qsizetype position);
    void textChanged();

    QPlainTextEdit* box_;
    QPointer<QTextDocument> document_; // the document being read; null when not following
    QList<Edit> edits_;                // its edits since the reading started, in order
    QMetaObject::Connection connection_, editConnection_;
};

} // namespace lumivox
