#include "terminal-view/PseudoTerminalHelpers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace kolvo {

namespace {

// NUL-terminated strings and the pointer array execve wants, built in the parent.
struct CStringVector {
    explicit CStringVector(const std::vector<std::string>& strings) : storage(strings)
    {
        pointers.reserve(storage.size() + 1);
        for (std::string& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

winsize atLeastOneCell(winsize size)
{
    size.ws_row = std::max<unsigned short>(size.ws_row, 1);
    size.ws_col = std::max<unsigned short>(size.ws_col, 1);
    return size;
}

unsigned short fitCells(long long value)
{
    return static_cast<unsigned short>(std::clamp<long long>(value, 1, 65535));
}

unsigned short fitPixels(double value)
{
    if (!(value > 0)) // also NaN
        return 0;
    return static_cast<unsigned short>(std::min(std::trunc(value), 65535.0));
}

} // namespace

winsize PseudoTerminalHelpers::windowSize(long long rows, long long cols, double pixelWidth, double pixelHeight)
{
    return winsize{fitCells(rows), fitCells(cols), fitPixels(pixelWidth), fitPixels(pixelHeight)};
}

std::optional<PseudoTerminalHelpers::Child> PseudoTerminalHelpers::forkAndExec(const std::string& path,
                                                                               const std::vector<std::string>& args,
                                                                               const std::vector<std::string>& env,
                                                                               const winsize& size)
{
    const CStringVector argv(args.empty() ? std::vector<std::string>{path} : args);
    const CStringVector envp(env);
    const char* program = path.c_str();
    // The pair is opened close-on-exec, so a program another thread starts meanwhile never holds
    // the master (which would keep the terminal from ever reporting its end).
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return std::nullopt;
    char slaveName[64];
    int slave = -1;
    if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, slaveName, sizeof slaveName) == 0)
        slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    const winsize sane = atLeastOneCell(size);
    if (slave < 0 || ioctl(slave, TIOCSWINSZ, &sane) != 0) {
        const int why = errno;
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        errno = why;
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        const int why = errno;
        ::close(slave);
        ::close(master);
        errno = why;
        return std::nullopt;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls from here on. A new session whose controlling
        // terminal is the slave, on standard input, output and error. The master goes first and
        // the slave moves above 2 if it is there, so that neither a dup2 onto itself (which keeps
        // close-on-exec) nor a close undoes standard I/O.
        setsid();
        ::close(master);
        if (slave <= STDERR_FILENO)
            slave = fcntl(slave, F_DUPFD, STDERR_FILENO + 1);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0 ||
            dup2(slave, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0)
            _exit(127);
        ::close(slave);
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP)
                sigaction(sig, &dfl, nullptr);
        }
        execve(program, argv.pointers.data(), envp.pointers.data());
        _exit(127);
    }
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return Child{pid, master};
}

int PseudoTerminalHelpers::setWinSize(int masterFd, const winsize& size)
{
    const winsize sane = atLeastOneCell(size);
    return ioctl(masterFd, TIOCSWINSZ, &sane);
}

std::pair<int, int> PseudoTerminalHelpers::availableBytes(int fd)
{
    int n = 0;
    const int status = ioctl(fd, FIONREAD, &n);
    return {status, n};
}

} // namespace kolvo
