#include "ReadingHighlight.h"

#include "speech/Voice.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

namespace lumivox {

namespace {
// How far around the spoken place sentence ends are looked for: a sentence longer than this
// is shown in part.
constexpr qsizetype kSentenceReach = 2000;
} // namespace

ReadingHighlight::ReadingHighlight(QPlainTextEdit* box) : QObject(box), box_(box) {
    connect(box, &QPlainTextEdit::textChanged, this, &ReadingHighlight::textChanged);
}

void ReadingHighlight::follow(speech::Voice* voice, const QString& /*text*/) {
    clear();
    document_ = box_->document();
    connection_ = connect(voice, &speech::Voice::spokenAt, this, &ReadingHighlight::show);
    editConnection_ = connect(document_, &QTextDocument::contentsChange, this,
                              [this](int position, int removed, int added) {
                                  edits_.append({position, removed, added});
                              });
}

void ReadingHighlight::textChanged() {
    // Another document in the box (a file loaded, a text brought back): nothing to map onto.
    if (document_ && box_->document() != document_)
        clear();
}

void ReadingHighlight::clear() {
    disconnect(connection_);
    disconnect(editConnection_);
    document_ = nullptr;
    edits_.clear();
    if (!box_->extraSelections().isEmpty())
        box_->setExtraSelections({});
}

qsizetype ReadingHighlight::mapped(qsizetype position) const {
    for (const Edit& e : edits_) {
        if (position >= e.position + e.removed)
            position += e.added - e.removed;
        else if (position >= e.position && e.removed + e.added > 0)
            return -1;
    }
    return position;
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

void ReadingHighlight::show(qsizetype spoken, qsizetype spokenLength) {
    if (!document_ || document_ != box_->document())
        return;
    const qsizetype position = mapped(spoken);
    const qsizetype size = document_->characterCount() - 1; // without the closing separator
    if (position < 0 || position > size) {
        // The text heard now was changed: nothing is marked rather than other text.
        if (!box_->extraSelections().isEmpty())
            box_->setExtraSelections({});
        return;
    }
    const qsizetype wordEnd = spokenLength > 0 ? mapped(spoken + spokenLength) : -1;
    const qsizetype length = wordEnd > position ? wordEnd - position : 0;
    // The sentence is looked for in the text around the place, as the box holds it now.
    const qsizetype from = std::max<qsizetype>(0, position - kSentenceReach);
    const qsizetype to = std::min(size, position + kSentenceReach);
    QTextCursor around(document_);
    around.setPosition(int(from));
    around.setPosition(int(to), QTextCursor::KeepAnchor);
    const auto [startInside, endInside] = SentenceAround(around.selectedText(), position - from);
    const qsizetype start = from + startInside, end = from + endInside;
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
        word.cursor.setPosition(int(std::min(position + length, size)), QTextCursor::KeepAnchor);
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
