#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace lumivox::speech {

// The full path of an executable program found on PATH (or the path itself when it names one
// with a slash); empty when there is none.
QString FindProgram(const QString& name);

// A speech program run for one call of an engine: no shell, its standard input a copy of
// `input` held in an anonymous file (so giving it never waits for the program), its standard
// output read here with a bounded wait, the end of its standard error kept for the reason of a
// failure. It is killed when the object goes, and with the program that started it.
class ChildProgram {
public:
    // `engine` names the engine in messages ("Festival"). Raises a Failure when the program
    // cannot be started.
    ChildProgram(const QString& engine, const QString& program, const QStringList& arguments,
                 const QByteArray& input);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Reads up to `size` bytes of its output; 0 at its end. Raises a Failure naming the engine
    // when nothing came for `quietMs` milliseconds (the program is killed).
    size_t read(char* into, size_t size, int quietMs);
    // Fills `size` bytes; false when the output ended first (after some or no bytes).
    bool readExactly(char* into, size_t size, int quietMs);
    // Waits at most `waitMs` for its end (then kills it); empty when it ended well, else why
    // not, in the engine's name.
    QString finish(int waitMs);
    void kill();

private:
    void keepErrors(int fd);

    QString engine_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int out_ = -1;
    int err_ = -1;
    QByteArray errors_; // the last few KB of its standard error
    bool reaped_ = false;
};

} // namespace lumivox::speech
