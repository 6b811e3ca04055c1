#pragma once

#include <cmath>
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

    // TIOCSWINSZ on the master; 0 on success, -1 on failure. Like the size given at the start,
    // it goes out with at least 1 x 1 cells: a terminal of no rows or columns breaks programs.
    static int setWinSize(int masterFd, const winsize& size);

    // A window size from a grid and a pixel size of any range: the cells at least 1 and at most
    // 65535, the pixels (cut towards zero) 0 to 65535.
    static winsize windowSize(long long rows, long long cols, double pixelWidth, double pixelHeight);

    // FIONREAD on a descriptor: the request's result and the bytes waiting.
    static std::pair<int, int> availableBytes(int fd);
};

} // namespace kolvo
