#pragma once

#include <QString>

namespace lumivox::speech {

// The catalogue index to use for a stored voice choice ("Combo1"). An index that names no
// installed voice (below -1, or past the catalogue's end) gives -1, the voice for the user's
// locale, and problem receives the one-line report for the user; otherwise problem is left
// empty. -1 itself is "no choice" and is used as it is.
int StoredVoiceIndex(int stored, QString* problem);

// The report for a stored voice number that names no installed voice.
QString UnknownStoredVoiceText(int stored);

} // namespace lumivox::speech
