#pragma once

#include <QStringView>

namespace lumivox::speech {

// Where the clause that starts at `from` ends (one past its last character), so that long texts
// can be spoken a clause at a time. A clause ends after a sentence or clause mark followed by
// white space, or at a line break; a clause longer than maxLength is cut at its last white
// space (or at maxLength when it has none). Returns text.size() at the end of the text.
qsizetype NextClauseEnd(QStringView text, qsizetype from, qsizetype maxLength);

// Where the line that starts at `from` ends (after its line break); a line longer than
// maxLength is cut after its last white space within maxLength (or at maxLength).
qsizetype NextLineEnd(QStringView text, qsizetype from, qsizetype maxLength);

} // namespace lumivox::speech
