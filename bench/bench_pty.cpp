// cat of a generated file through a real pseudo-terminal: into a HeadlessTerminal (the child's
// output read by LocalProcess and fed to the terminal on the event loop), and into a plain read
// loop on the same kind of pseudo-terminal, the ceiling. Both run in the same process, one after
// the other, and the summary prints both rates and their ratio.
#include "PtyCat.h"
#include "terminal-view/HeadlessTerminal.h"
#include "terminal-view/PseudoTerminalHelpers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    long long fileBytes = 100'000'000;
    int repetitions = 3;
};
Settings g_settings;
std::string g_path;
double g_best[2] = {0, 0}; // MB/s: ceiling, terminal
long long g_delivered[2] = {0, 0};

const std::vector<std::string> kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-color"};
constexpr winsize kSize{25, 80, 16, 16};

double rate(long long bytes, double seconds)
{
    return double(bytes) / 1e6 / seconds;
}

void report(benchmark::State& state, int which, long long delivered, double seconds)
{
    state.SetIterationTime(seconds);
    const double mbs = rate(g_settings.fileBytes, seconds);
    state.counters["MB/s"] = mbs;
    g_best[which] = std::max(g_best[which], mbs);
    g_delivered[which] = delivered;
}

// The ceiling: the same child on the same kind of pseudo-terminal, read as fast as poll allows.
void ptyReadLoop(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto child = kolvo::PseudoTerminalHelpers::forkAndExec("/bin/cat", {"cat", g_path}, kEnv, kSize);
        if (!child) {
            state.SkipWithError("cannot start cat on a pseudo-terminal");
            return;
        }
        char buffer[kolvo::LocalProcess::kReadSize];
        long long delivered = 0;
        for (;;) {
            const ssize_t n = ::read(child->masterFd, buffer, sizeof buffer);
            if (n > 0) {
                delivered += n;
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                pollfd pfd{child->masterFd, POLLIN, 0};
                ::poll(&pfd, 1, -1);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // EIO: the child and its terminal's other side are gone
        }
        ::close(child->masterFd);
        int status = 0;
        ::waitpid(child->pid, &status, 0);
        report(state, 0, delivered, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void ptyIntoHeadlessTerminal(benchmark::State& state)
{
    QStringList env;
    for (const std::string& e : kEnv)
        env << QString::fromStdString(e);
    for (auto _ : state) {
        const kolvo::bench::CatRun run = kolvo::bench::catIntoHeadless(g_path, env);
        if (!run.started) {
            state.SkipWithError("cannot start cat in the headless terminal");
            return;
        }
        report(state, 1, run.delivered, run.seconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            // CI: one pass over 2 MB, so the program keeps working.
            g_settings.fileBytes = 2'000'000;
            g_settings.repetitions = 1;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = int(args.size());
    QCoreApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());

    QTemporaryDir dir;
    g_path = (dir.path() + "/input.txt").toStdString();
    if (!dir.isValid() || !kolvo::bench::writeShellText(g_path, g_settings.fileBytes)) {
        std::fprintf(stderr, "cannot write the input file\n");
        return 1;
    }

    benchmark::RegisterBenchmark("pty/read-loop", ptyReadLoop)
        ->Iterations(1)
        ->Repetitions(g_settings.repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pty/HeadlessTerminal", ptyIntoHeadlessTerminal)
        ->Iterations(1)
        ->Repetitions(g_settings.repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\ncat of %lld bytes through a pseudo-terminal (best of %d, MB = 10^6 bytes):\n", g_settings.fileBytes,
                g_settings.repetitions);
    std::printf("  plain read loop (ceiling): %8.1f MB/s, %lld bytes delivered\n", g_best[0], g_delivered[0]);
    std::printf("  HeadlessTerminal:          %8.1f MB/s, %lld bytes delivered\n", g_best[1], g_delivered[1]);
    if (g_best[0] > 0)
        std::printf("  ratio: %.0f%% of the ceiling\n", 100.0 * g_best[1] / g_best[0]);
    // Both paths must have seen the whole output, or the rates mean nothing.
    return g_delivered[0] > 0 && g_delivered[0] == g_delivered[1] ? 0 : 1;
}
