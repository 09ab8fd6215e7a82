/*
 * Turns a language tag into an ISO 639-2 code. It takes the primary subtag and maps individual
 * languages to their macrolanguage from a fixed table. Any other code goes to QLocale, and its
 * terminology code is preferred over the bibliographic one.
 */
#include "LanguageCode.h"

#include <QLocale>

namespace lumivox {

namespace {

// Individual languages that ISO 639-2 knows only through their macrolanguage.
QString macrolanguageOf(const QString& code) {
    static const struct {
        const char* individual;
        const char* macro;
    } kTable[] = {
        {"cmn", "zho"}, {"yue", "zho"}, {"hak", "zho"}, {"nan", "zho"}, {"wuu", "zho"},
        {"hsn", "zho"}, {"gan", "zho"}, {"arb", "ara"}, {"pes", "fas"}, {"prs", "fas"},
        {"zsm", "msa"}, {"nob", "nor"}, {"nno", "nor"}, {"lvs", "lav"}, {"ekk", "est"},
        {"swh", "swa"}, {"uzn", "uzb"}, {"khk", "mon"}, {"azj", "aze"}, {"plt", "mlg"},
    };
    for (const auto& row : kTable) {
        if (code == QLatin1String(row.individual))
            return QString::fromLatin1(row.macro);
    }
    return {};
}

} // namespace

QString Iso639_2Code(const QString& languageTag) {
    // Keeps the part before the first '-' or '_', in lower case: "de_AT" gives "de", and "en-gb"
    // gives "en".
    const QString primary =
        languageTag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (primary.size() < 2 || primary.size() > 3)
        return {};
    // The table is checked before QLocale, so "cmn" gives "zho" straight from it.
    if (const QString macro = macrolanguageOf(primary); !macro.isEmpty())
        return macro;
    const QLocale::Language language = QLocale::codeToLanguage(primary, QLocale::ISO639);
    // C is the locale-neutral language and has no code of its own.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return {};
    QString code = QLocale::languageToCode(language, QLocale::ISO639Part2T);
    if (code.isEmpty())
        code = QLocale::languageToCode(language, QLocale::ISO639Part2B);
    return code;
}

} // namespace lumivox
