#include "terminal-view/PseudoTerminalHelpers.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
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

} // namespace

std::optional<PseudoTerminalHelpers::Child> PseudoTerminalHelpers::forkAndExec(const std::string& path,
                                                                               const std::vector<std::string>& args,
                                                                               const std::vector<std::string>& env,
                                                                               const winsize& size)
{
    const CStringVector argv(args.empty() ? std::vector<std::string>{path} : args);
    const CStringVector envp(env);
    const char* program = path.c_str();
    winsize ws = size;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        // The child: only async-signal-safe calls from here on.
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
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return Child{pid, master};
}

int PseudoTerminalHelpers::setWinSize(int masterFd, const winsize& size)
{
    return ioctl(masterFd, TIOCSWINSZ, &size);
}

std::pair<int, int> PseudoTerminalHelpers::availableBytes(int fd)
{
    int n = 0;
    const int status = ioctl(fd, FIONREAD, &n);
    return {status, n};
}

} // namespace kolvo
