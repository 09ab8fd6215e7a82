/*
 * Checks a saved voice number against the installed voice catalogue and builds the message shown
 * when it names none.
 */
#include "StoredVoice.h"

#include "base/Failure.h"
#include "Synthesizer.h"

namespace lumivox::speech {

QString UnknownStoredVoiceText(int stored) {
    return QStringLiteral("The saved voice number %1 is not among the installed voices; the "
                          "voice for your language is used instead.")
        .arg(stored);
}

int StoredVoiceIndex(int stored, QString* problem) {
    if (stored == -1)
        return -1;
    qsizetype count = 0;
    try {
        count = VoiceCatalogue().size();
    } catch (const Failure&) {
        // No problem is set in this case.
        return stored; // no engine at all: the speech call itself will say so
    }
    // Example: with three voices, 0 to 2 are kept, while 3 or -2 give -1 together with the
    // message.
    if (stored >= 0 && stored < count)
        return stored;
    if (problem)
        *problem = UnknownStoredVoiceText(stored);
    return -1;
}

} // namespace lumivox::speech
