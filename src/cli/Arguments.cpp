/*
 * Builds the command-line parser from one table of options, each tagged with the mode bits it may
 * appear with, then checks a parsed command line against that table. The constructor registers
 * every option, refuses a --read-text whose next argument looks like an option, lets
 * QCommandLineParser parse, picks the single mode option given, and throws BadArguments for two
 * modes, an option outside its mode or stray positional arguments. The first kModeCount entries of
 * kOptions line up with kModes, so index i names the option of mode i, and bitOf maps a mode back
 * to its bit. positionalBefore rescans the raw arguments kept in args_, since the parser does not
 * keep where options stood.
 */
#include "Arguments.h"

#include <QRegularExpression>

namespace lumivox {

namespace {

// An option's modes is an OR of these bits; InReading and InSpeaking are unions, and InEvery sets
// every bit.
enum ModeBit : unsigned {
    InListVoices = 1,
    InReadText = 2,
    InReadFile = 4,
    InExport = 8,
    InText = 16,
    InReading = InReadText | InReadFile,
    InSpeaking = InReading | InExport,
    InEvery = 0xFF,
};

// One row of kOptions: the long name without dashes, the value name given to the parser, and the
// mode bits that allow it.
struct OptionSpec {
    const char* name;
    const char* valueName; // nullptr for a switch
    unsigned modes;        // the modes it goes with
};

// Every option of every mode. A mode's own option is the first kModeCount.
constexpr OptionSpec kOptions[] = {
    {"list-voices", nullptr, InListVoices},
    {"read-text", "text", InReadText},
    {"read-file", "file", InReadFile},
    {"export", nullptr, InExport},
    {"text", nullptr, InText},
    {"voice", "K", InSpeaking},
    {"volume", "V", InSpeaking},
    {"rate", "R", InSpeaking},
    {"rules", "file", InSpeaking},
    {"wav", "file", InReading},
    {"out", "folder", InExport},
    {"beside-source", nullptr, InExport},
    {"jobs", "N", InExport},
    {"list", "file", InExport},
    {"shard", "K/N", InExport},
    {"skip-existing", nullptr, InExport},
    {"book", "file", InExport},
    {"subtitles", "lrc|srt", InExport},
    {"id3", "2.3|2.4", InExport},
    {"format", "mp3|m4b|opus", InExport},
    {"version", nullptr, InEvery},
};
// kModes[i] is the mode whose own option is kOptions[i]; modesOf and modeName read both arrays
// with one index, so the two orders must agree.
constexpr Mode kModes[] = {Mode::ListVoices, Mode::ReadText, Mode::ReadFile, Mode::Export,
                           Mode::Text};
constexpr int kModeCount = 5;

// One-letter names take one dash and longer ones two: "h" gives "-h", "export" gives "--export".
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Window has no bit and yields 0, so a check against Window's bit matches no option.
unsigned bitOf(Mode mode) {
    switch (mode) {
    case Mode::ListVoices:
        return InListVoices;
    case Mode::ReadText:
        return InReadText;
    case Mode::ReadFile:
        return InReadFile;
    case Mode::Export:
        return InExport;
    case Mode::Text:
        return InText;
    case Mode::Window:
        break;
    }
    return 0;
}

// "--read-text, --read-file or --export"
QString modesOf(unsigned modes) {
    // Walks only the mode options; takeLast needs at least one mode bit in modes, which every row
    // of kOptions has.
    QStringList names;
    for (int i = 0; i < kModeCount; ++i)
        if (modes & bitOf(kModes[i]))
            names << dashed(QString::fromLatin1(kOptions[i].name));
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// One line of our own for each of QCommandLineParser's complaints.
QString parseFailure(const QCommandLineParser& parser) {
    // An unknown option is reported before anything else, by the first unknown name.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option ") + dashed(unknown.first());
    const QString error = parser.errorText();
    // The parser's message quotes the option in single quotes; the first quoted part is taken as
    // the option, or empty when there is none.
    const QRegularExpressionMatch quoted =
        QRegularExpression(QStringLiteral("'([^']*)'")).match(error);
    const QString option = quoted.hasMatch() ? quoted.captured(1) : QString();
    // Only messages starting with these words are reworded; any other passes through as the parser
    // wrote it.
    if (error.startsWith(QLatin1String("Missing value"))) {
        if (option == QLatin1String("--read-text"))
            return QStringLiteral("--read-text needs a text");
        if (option == QLatin1String("--read-file"))
            return QStringLiteral("--read-file needs a file");
        return option + QStringLiteral(" needs a value");
    }
    if (error.startsWith(QLatin1String("Unexpected value")))
        return option + QStringLiteral(" takes no value");
    return error;
}

} // namespace

Arguments::Arguments(int argc, char** argv) {
    // A single-dash word such as "-hx" is read as the short options -h and -x.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // help is registered outside kOptions with its -h alias, so the mode check below never looks
    // at it.
    parser_.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const OptionSpec& o : kOptions) {
        QCommandLineOption option(QString::fromLatin1(o.name));
        if (o.valueName)
            option.setValueName(QString::fromLatin1(o.valueName));
        parser_.addOption(option);
    }
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The raw list is kept for positionalBefore, which needs the order of options and files.
    args_ = args;
    // "--read-text --help" would speak "--help": a text that looks like an option must be
    // given as --read-text=TEXT. Options end at "--", so nothing after it counts.
    for (qsizetype i = 1; i + 1 < args.size() && args[i] != QLatin1String("--"); ++i)
        if (args[i] == QLatin1String("--read-text") && args[i + 1].size() > 1 &&
            args[i + 1].startsWith(u'-'))
            throw BadArguments{QStringLiteral("--read-text needs a text, not the option ") +
                               args[i + 1] +
                               QStringLiteral(" (a text that starts with a dash: "
                                              "--read-text=TEXT)")};
    // "--help --read-text" asks for that mode's help, though --read-text lacks its text.
    const bool parsed = parser_.parse(args);
    // An unknown option fails even together with --help or --version.
    if (!parsed && !(parser_.unknownOptionNames().isEmpty() && (help() || version())))
        throw BadArguments{parseFailure(parser_)};

    // Index into kOptions of the mode option found; left at -1, mode_ stays Window.
    int given = -1;
    for (int i = 0; i < kModeCount; ++i) {
        if (!parser_.isSet(QString::fromLatin1(kOptions[i].name)))
            continue;
        if (given >= 0)
            throw BadArguments{dashed(QString::fromLatin1(kOptions[given].name)) +
                               QStringLiteral(" and ") +
                               dashed(QString::fromLatin1(kOptions[i].name)) +
                               QStringLiteral(" exclude each other")};
        given = i;
    }
    if (given >= 0)
        mode_ = kModes[given];
    // Help and version skip every later check, so "--version --voice 3" is accepted.
    if (help() || version())
        return;

    // An option of another mode is a mistake, not something to ignore silently.
    const unsigned bit = bitOf(mode_);
    // In Window mode the bit is 0, so any option of the table given there is refused, for example
    // "--voice 3 a.txt" gives "--voice goes with --read-text, --read-file or --export".
    for (const OptionSpec& o : kOptions) {
        if ((o.modes & bit) || !parser_.isSet(QString::fromLatin1(o.name)))
            continue;
        throw BadArguments{dashed(QString::fromLatin1(o.name)) + QStringLiteral(" goes with ") +
                           modesOf(o.modes)};
    }
    const QStringList rest = positional();
    // Only Export, Text and Window take files; the reading and listing modes take none.
    if (!rest.isEmpty() && mode_ != Mode::Export && mode_ != Mode::Text && mode_ != Mode::Window)
        throw BadArguments{QStringLiteral("unexpected argument ") + rest.first()};
}

qsizetype Arguments::positionalBefore(const char* name) const {
    // Tells whether "--option value" consumes the next argument; a name not in the table takes
    // none.
    const auto takesValue = [](const QString& option) {
        for (const OptionSpec& o : kOptions)
            if (option == QLatin1String(o.name))
                return o.valueName != nullptr;
        return false;
    };
    // before stays -1 while --name is not seen, and then the whole count is returned.
    qsizetype count = 0, before = -1;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args_.size(); ++i) {
        const QString& a = args_[i];
        // A lone "-" (standard input) counts as a file. For "--export a.txt --list L b.txt": a.txt
        // counts 1, --list sets before to 1, L is skipped as its value, b.txt counts 2; the result
        // is 1.
        if (optionsEnded || a == u"-" || !a.startsWith(u'-')) {
            ++count;
        } else if (a == u"--") {
            optionsEnded = true;
        } else if (a.startsWith(u"--")) {
            const QString option = a.mid(2).section(u'=', 0, 0);
            if (option == QLatin1String(name))
                before = count;
            // "--list=L" carries its value, so the next argument is not skipped.
            if (!a.contains(u'=') && takesValue(option))
                ++i; // its value
        }
    }
    return before < 0 ? count : before;
}

QString Arguments::modeName() const {
    for (int i = 0; i < kModeCount; ++i)
        if (kModes[i] == mode_)
            return dashed(QString::fromLatin1(kOptions[i].name));
    // Window has no mode option, so its name is empty.
    return QString();
}

} // namespace lumivox
