#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace lumivox {

// The program's modes; Window when no mode option is given.
enum class Mode { Window, ListVoices, ReadText, ReadFile, Export, Text };

// Thrown for arguments that cannot be run: the program prints the message with "(see --help)"
// and ends with status 2.
struct BadArguments {
    QString message;
};

// The whole command line, parsed by QCommandLineParser: options in any order before or after
// the mode, "--opt=value" and "--opt value", "--" ends the options. The mode is the one mode
// option given; each mode reads its own options from parser.
class Arguments {
public:
    // Parses argv (decoded as the locale decodes file names). Throws BadArguments for unknown
    // options, missing values, two modes, or an option that belongs to another mode.
    explicit Arguments(int argc, char** argv);

    Mode mode() const { return mode_; }
    bool help() const { return parser_.isSet(QStringLiteral("help")); }
    bool version() const { return parser_.isSet(QStringLiteral("version")); }

    bool isSet(const char* name) const { return parser_.isSet(QString::fromLatin1(name)); }
    QString value(const char* name) const { return parser_.value(QString::fromLatin1(name)); }
    // The arguments that are not options (the files of --export, --text and of the window).
    QStringList positional() const { return parser_.positionalArguments(); }
    // How many of the positional arguments come before the (last) --name option on the command
    // line: where the files of --list stand among the others. All of them when it is not given.
    qsizetype positionalBefore(const char* name) const;
    // The mode's option name, "--export" for example.
    QString modeName() const;

private:
    QCommandLineParser parser_;
    QStringList args_; // as given
    Mode mode_ = Mode::Window;
};

} // namespace lumivox
