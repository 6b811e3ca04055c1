#pragma once

#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kolvo {

// The POSIX operations a child on a pseudo-terminal rests on.
class PseudoTerminalHelpers {
public:
    PseudoTerminalHelpers() = delete;

    struct Child {
        pid_t pid;
        int masterFd;
    };

    // Starts path on a new pseudo-terminal of the given size with an argument vector (whose first
    // element is the program's own name) and an environment. Every vector is built before the
    // fork; the child only resets its signal mask and dispositions and calls execve, then
    // _exit(127) when that fails. The master is non-blocking, and close-on-exec from its opening.
    static std::optional<Child> forkAndExec(const std::string& path, const std::vector<std::string>& args,
                                            const std::vector<std::string>& env, const winsize& size);

    // TIOCSWINSZ on the master; 0 on success, -1 on failure.
    static int setWinSize(int masterFd, const winsize& size);

    // FIONREAD on a descriptor: the request's result and the bytes waiting.
    static std::pair<int, int> availableBytes(int fd);
};

} // namespace kolvo
