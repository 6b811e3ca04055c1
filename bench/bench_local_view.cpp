// cat of a generated file through a LocalProcessTerminalView shown on the offscreen platform
// (the child's output fed to the view's terminal, redraws coalesced and painted), beside the
// same file through a HeadlessTerminal, in the same run. The summary prints both rates and the
// view's share of the headless rate.
#include "PtyCat.h"
#include "terminal-view/HeadlessTerminal.h"
#include "terminal-view/LocalProcessTerminalView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Defaults for a full run; main lowers both numbers for --small before anything reads them.
long long g_fileBytes = 100'000'000;
int g_repetitions = 3;
std::string g_path;
// Index 0 is the headless run and 1 the view, here and in g_delivered. This keeps the fastest
// repetition, while g_delivered and g_paints keep the last one.
double g_best[2] = {0, 0}; // MB/s: headless, view
long long g_delivered[2] = {0, 0};
int g_paints = 0;

const QStringList kEnv{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm-color"};

// The rate is taken from the file's size, not from the bytes delivered, so both sides divide the
// same amount of work by their time: 100,000,000 bytes in 0.5 s is 200 MB/s.
void report(benchmark::State& state, int which, long long delivered, double seconds)
{
    state.SetIterationTime(seconds);
    const double mbs = double(g_fileBytes) / 1e6 / seconds;
    state.counters["MB/s"] = mbs;
    g_best[which] = std::max(g_best[which], mbs);
    g_delivered[which] = delivered;
}

void catIntoHeadless(benchmark::State& state)
{
    for (auto _ : state) {
        const kolvo::bench::CatRun run = kolvo::bench::catIntoHeadless(g_path, kEnv);
        if (!run.started) {
            state.SkipWithError("cannot start cat in the headless terminal");
            return;
        }
        report(state, 0, run.delivered, run.seconds);
    }
}

// The view is its own process delegate, so the exit notice lands in the same object that counts
// bytes and paints. The delegate base is destroyed before the view base, so the destructor unhooks
// it while both still exist.
class CountingView : public kolvo::LocalProcessTerminalView, public kolvo::LocalProcessTerminalViewDelegate {
public:
    explicit CountingView(const QRect& frame) : LocalProcessTerminalView(frame) { setProcessDelegate(this); }
    ~CountingView() override { setProcessDelegate(nullptr); }
    long long delivered = 0;
    int paints = 0;
    bool ended = false;
    void dataReceived(std::span<const uint8_t> slice) override
    {
        // Counted before the base class gets the slice, which must still be passed on or the
        // terminal would show nothing.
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

// The clock starts before the view is built, so construction, sizing, showing and starting the
// child are part of the measured time; the view's destruction is not.
void catIntoView(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        // 80 x 25 cells or near, like the headless terminal's defaults.
        CountingView view(QRect(0, 0, 720, 420));
        // The grid is set first, because the frame is then fitted to the size the view asks for.
        view.resizeGrid(80, 25);
        view.setFrame(view.getOptimalFrameSize());
        view.show();
        if (!view.startProcess("/bin/cat", {QString::fromStdString(g_path)}, kEnv)) {
            state.SkipWithError("cannot start cat in the view");
            return;
        }
        // Both conditions are needed: the exit notice alone does not end the run while the child's
        // descriptor is still open. Waiting for events blocks between them instead of spinning.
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
        // Taken out of the arguments here, so neither Qt nor the benchmark library sees it.
        if (std::strcmp(argv[i], "--small") == 0) {
            // CI: one pass over 2 MB, so the program keeps working.
            g_fileBytes = 2'000'000;
            g_repetitions = 1;
        } else {
            args.push_back(argv[i]);
        }
    }
    // QApplication keeps a reference to this count, so it and args must outlive app.
    int count = int(args.size());
    // Must be set before QApplication is built, which picks the platform then; a value from the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());

    // Removes the directory and the input file when main returns, so it has to outlive the
    // benchmark runs.
    QTemporaryDir dir;
    g_path = (dir.path() + "/input.txt").toStdString();
    const std::optional<long long> expected =
        dir.isValid() ? kolvo::bench::writeShellText(g_path, g_fileBytes) : std::nullopt;
    if (!expected) {
        std::fprintf(stderr, "cannot write the input file\n");
        return 1;
    }

    for (const auto& [name, fn] : {std::pair{"cat/HeadlessTerminal", &catIntoHeadless},
                                   std::pair{"cat/LocalProcessTerminalView", &catIntoView}}) {
        // One iteration is one whole cat, so each repetition yields one rate for g_best to choose
        // from.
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
    // A side that did not run or could not start still has 0 here, so it fails the check too.
    if (g_delivered[0] != *expected || g_delivered[1] != *expected) {
        std::fprintf(stderr, "ERROR OCCURRED: bytes delivered %lld (headless) and %lld (view), expected %lld\n",
                     g_delivered[0], g_delivered[1], *expected);
        return 1;
    }
    return 0;
}
