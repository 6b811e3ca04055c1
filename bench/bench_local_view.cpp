// cat of a generated file through a LocalProcessTerminalView shown on the offscreen platform
// (the child's output fed to the view's terminal, redraws coalesced and painted), beside the
// same file through a HeadlessTerminal, in the same run. The summary prints both rates and the
// view's share of the headless rate.
#include "terminal-view/HeadlessTerminal.h"
#include "terminal-view/LocalProcessTerminalView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long g_fileBytes = 100'000'000;
int g_repetitions = 3;
std::string g_path;
double g_best[2] = {0, 0}; // MB/s: headless, view
long long g_delivered[2] = {0, 0};
int g_paints = 0;

const QStringList kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-color"};

// Shell-like text: words, colour changes, some non-ASCII, lines of varied length.
std::string generatedBlock()
{
    static const char* const kPieces[] = {"lorem",
                                          "ipsum",
                                          "kolvo",
                                          "server",
                                          "uptime",
                                          "0.42",
                                          "load",
                                          "\x1b[1;32mok\x1b[0m",
                                          "\x1b[31merror\x1b[m",
                                          "caf\xc3\xa9",
                                          "\xe2\x86\x92",
                                          "/var/log/syslog",
                                          "\t",
                                          "\x1b[38;5;208mwarn\x1b[0m"};
    std::string block;
    unsigned state = 12345;
    while (block.size() < 64 * 1024) {
        std::string line;
        const unsigned words = 3 + (state >> 7) % 14;
        for (unsigned w = 0; w < words; ++w) {
            state = state * 1103515245u + 12345u;
            line += kPieces[(state >> 16) % std::size(kPieces)];
            line += ' ';
        }
        block += line + "\n";
    }
    return block;
}

// The file, and the bytes the terminal's side reads of it: the pseudo-terminal turns each line
// feed into CR LF.
long long g_expected = 0;

bool writeInput(const std::string& path, long long bytes)
{
    const std::string block = generatedBlock();
    std::ofstream out(path, std::ios::binary);
    g_expected = 0;
    for (long long written = 0; written < bytes && out;) {
        const auto n = static_cast<std::streamsize>(std::min<long long>(block.size(), bytes - written));
        out.write(block.data(), n);
        written += n;
        g_expected += n + std::count(block.data(), block.data() + n, '\n');
    }
    return bool(out);
}

void report(benchmark::State& state, int which, long long delivered, double seconds)
{
    state.SetIterationTime(seconds);
    const double mbs = double(g_fileBytes) / 1e6 / seconds;
    state.counters["MB/s"] = mbs;
    g_best[which] = std::max(g_best[which], mbs);
    g_delivered[which] = delivered;
}

class CountingHeadless : public kolvo::HeadlessTerminal {
public:
    using HeadlessTerminal::HeadlessTerminal;
    long long delivered = 0;
    void dataReceived(std::span<const uint8_t> slice) override
    {
        delivered += static_cast<long long>(slice.size());
        HeadlessTerminal::dataReceived(slice);
    }
};

void catIntoHeadless(benchmark::State& state)
{
    for (auto _ : state) {
        bool ended = false;
        const auto start = Clock::now();
        CountingHeadless host(kolvo::term::TerminalOptions::defaults(), [&](std::optional<int>) { ended = true; });
        if (!host.startProcess("/bin/cat", {QString::fromStdString(g_path)}, kEnv)) {
            state.SkipWithError("cannot start cat in the headless terminal");
            return;
        }
        while (!ended || host.process().childfd() >= 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        report(state, 0, host.delivered, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

class CountingView : public kolvo::LocalProcessTerminalView, public kolvo::LocalProcessTerminalViewDelegate {
public:
    explicit CountingView(const QRect& frame) : LocalProcessTerminalView(frame) { setProcessDelegate(this); }
    ~CountingView() override { setProcessDelegate(nullptr); }
    long long delivered = 0;
    int paints = 0;
    bool ended = false;
    void dataReceived(std::span<const uint8_t> slice) override
    {
        delivered += static_cast<long long>(slice.size());
        LocalProcessTerminalView::dataReceived(slice);
    }
    void sizeChanged(LocalProcessTerminalView&, int, int) override {}
    void setTerminalTitle(LocalProcessTerminalView&, const QString&) override {}
    void processTerminated(LocalProcessTerminalView&, std::optional<int>) override { ended = true; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        LocalProcessTerminalView::paintEvent(event);
    }
};

void catIntoView(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        // 80 x 25 cells or near, like the headless terminal's defaults.
        CountingView view(QRect(0, 0, 720, 420));
        view.resizeGrid(80, 25);
        view.setFrame(view.getOptimalFrameSize());
        view.show();
        if (!view.startProcess("/bin/cat", {QString::fromStdString(g_path)}, kEnv)) {
            state.SkipWithError("cannot start cat in the view");
            return;
        }
        while (!view.ended || view.process().childfd() >= 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        report(state, 1, view.delivered, std::chrono::duration<double>(Clock::now() - start).count());
        g_paints = view.paints;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            // CI: one pass over 2 MB, so the program keeps working.
            g_fileBytes = 2'000'000;
            g_repetitions = 1;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = int(args.size());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());

    QTemporaryDir dir;
    g_path = (dir.path() + "/input.txt").toStdString();
    if (!dir.isValid() || !writeInput(g_path, g_fileBytes)) {
        std::fprintf(stderr, "cannot write the input file\n");
        return 1;
    }

    for (const auto& [name, fn] : {std::pair{"cat/HeadlessTerminal", &catIntoHeadless},
                                   std::pair{"cat/LocalProcessTerminalView", &catIntoView}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(1)
            ->Repetitions(g_repetitions)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%lld bytes of cat: HeadlessTerminal %.1f MB/s, LocalProcessTerminalView %.1f MB/s "
                "(%d paints in its last run): the view reaches %.0f %% of the headless rate\n",
                g_fileBytes, g_best[0], g_best[1], g_paints, g_best[0] > 0 ? 100.0 * g_best[1] / g_best[0] : 0.0);
    if (g_delivered[0] != g_expected || g_delivered[1] != g_expected) {
        std::fprintf(stderr, "ERROR OCCURRED: bytes delivered %lld (headless) and %lld (view), expected %lld\n",
                     g_delivered[0], g_delivered[1], g_expected);
        return 1;
    }
    return 0;
}
