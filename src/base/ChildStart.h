#pragma once

#include <QByteArray>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace lumivox {

// What a child started by StartTiedChild gets: descriptors put on its standard input, output
// and error (-1 leaves the program's own), and resource limits set before it runs.
struct ChildSetup {
    int input = -1;
    int output = -1;
    int errors = -1;
    struct Limit {
        int resource;
        rlimit value;
    };
    std::vector<Limit> limits;
};

// Starts the program args[0] with args in a process group of its own (a terminal's Ctrl+C
// reaches Lumivox, which ends its children itself), killed when the thread that started it
// ends, so no child outlives the program however it ends. Only exec-safe calls run between
// fork and exec. Returns the child's id, or -1 with errno set when it could not be made;
// a program that cannot be run ends at once with status 127.
pid_t StartTiedChild(const std::vector<QByteArray>& args, const ChildSetup& setup);

// Writes every byte, retrying after signals; false on any write error (errno is kept).
bool WriteAll(int fd, const char* data, size_t size);

} // namespace lumivox
