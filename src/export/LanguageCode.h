#pragma once

#include <QString>

namespace lumivox {

// The ISO 639-2 (terminology) code that audio tags ask for ("eng", "deu", "zho"), from a language
// tag as documents and voices give it ("en-gb", "de_AT", "cmn", "fr"). Empty when the language
// has no such code.
QString Iso639_2Code(const QString& languageTag);

} // namespace lumivox
