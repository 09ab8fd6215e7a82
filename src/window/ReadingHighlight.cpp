#include "ReadingHighlight.h"

#include "speech/Voice.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace lumivox {

namespace {
// How far around the spoken place sentence ends are looked for: a sentence longer than this
// is shown in part.
constexpr qsizetype kSentenceReach = 2000;
} // namespace

ReadingHighlight::ReadingHighlight(QPlainTextEdit* box) : QObject(box), box_(box) {
    // Positions no longer fit an edited text.
    connect(box, &QPlainTextEdit::textChanged, this, &ReadingHighlight::clear);
}

void ReadingHighlight::follow(speech::Voice* voice, const QString& text) {
    clear();
    text_ = text;
    connection_ = connect(voice, &speech::Voice::spokenAt, this, &ReadingHighlight::show);
}

void ReadingHighlight::clear() {
    disconnect(connection_);
    text_ = QString();
    if (!box_->extraSelections().isEmpty())
        box_->setExtraSelections({});
}

std::pair<qsizetype, qsizetype> ReadingHighlight::SentenceAround(const QString& text,
                                                                 qsizetype position) {
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype from = std::max<qsizetype>(0, position - kSentenceReach);
    const qsizetype to = std::min(text.size(), position + kSentenceReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text.constData() + from, to - from);
    finder.setPosition(position - from);
    qsizetype start = position;
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        start = previous < 0 ? from : from + previous;
    }
    finder.setPosition(position - from);
    const qsizetype next = finder.toNextBoundary();
    qsizetype end = next < 0 ? to : from + next;
    while (end > start && text[end - 1].isSpace())
        --end;
    return {start, end};
}

void ReadingHighlight::show(qsizetype position, qsizetype length) {
    if (text_.isEmpty() || position < 0 || position > text_.size())
        return;
    const auto [start, end] = SentenceAround(text_, position);
    QTextEdit::ExtraSelection sentence;
    sentence.cursor = QTextCursor(box_->document());
    sentence.cursor.setPosition(int(start));
    sentence.cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    sentence.format.setBackground(QColor(255, 243, 176));
    QList<QTextEdit::ExtraSelection> selections{sentence};
    if (length > 0) {
        QTextEdit::ExtraSelection word;
        word.cursor = QTextCursor(box_->document());
        word.cursor.setPosition(int(position));
        word.cursor.setPosition(int(std::min(position + length, text_.size())),
                                QTextCursor::KeepAnchor);
        word.format.setBackground(QColor(255, 200, 60));
        word.format.setFontUnderline(true);
        selections << word;
    }
    box_->setExtraSelections(selections);
    scrollTo(position);
}

// Scrolls the box so that the spoken place is in view, without moving the user's cursor.
void ReadingHighlight::scrollTo(qsizetype position) {
    QTextCursor at(box_->document());
    at.setPosition(int(position));
    const QRect shown = box_->viewport()->rect();
    const QRect place = box_->cursorRect(at);
    if (shown.contains(place))
        return;
    // The box scrolls by lines: the line of the place, a couple of lines from the top.
    const QTextBlock block = at.block();
    int line = block.firstLineNumber();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
        line += layout->lineForTextPosition(at.positionInBlock()).lineNumber();
    box_->verticalScrollBar()->setValue(std::max(0, line - 2));
}

} // namespace lumivox
