// Terminal::feed against the peer's screen layer on the same streams, scrolling speed, resize
// with reflow, bytes per terminal and heap allocations per MB fed. A figure counts only when
// both back-ends end with the same screen text; a benchmark whose check fails reports an error.
// --feed-once <stream> [--peer] feeds 1 MiB once at 80x24, for callgrind (see callgrind.sh).
#include "AllocationCounter.h"
#include "BenchMain.h"
#include "Ours.h"
#include "Peer.h"
#include "Streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace kolvo::bench {

namespace {

constexpr int kScrollback = 10000;

struct Geometry {
    int cols;
    int rows;
};

constexpr StreamKind kFeedKinds[] = {StreamKind::ascii, StreamKind::sgr, StreamKind::tui, StreamKind::regionScroll,
                                     StreamKind::cjk};
constexpr Geometry kGeometries[] = {{80, 24}, {200, 50}};

std::string geometryName(Geometry g)
{
    return std::to_string(g.cols) + "x" + std::to_string(g.rows);
}

// Enough full lines to fill the screen and the whole scroll-back, so the figures are the steady
// state of a terminal that has been in use (the scroll-back ring recycles its lines).
const std::string& prefill(Geometry g)
{
    static std::map<int, std::string> cache;
    auto [it, added] = cache.try_emplace(g.cols);
    if (added) {
        it->second = makeLines(g.rows + kScrollback + 10, g.cols - 1, 3);
    }
    return it->second;
}

// Feeds both back-ends the stream twice (the benchmarks feed it over and over) and compares
// their screens; on a difference the first differing row goes to stderr.
bool sameScreens(const std::string& label, const std::string& stream, Geometry g, std::size_t chunk)
{
    OurTerminal ours(g.cols, g.rows, kScrollback);
    PeerTerminal peer(g.cols, g.rows, kScrollback);
    for (int pass = 0; pass < 2; ++pass) {
        feedInChunks(ours, stream, chunk);
        feedInChunks(peer, stream, chunk);
    }
    const auto a = screenText(*ours.terminal);
    const auto b = trimmed(peer.screenText());
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) {
        if (a[r] != b[r]) {
            std::fprintf(stderr, "%s: row %zu differs\n  ours:  [%s]\n  vterm: [%s]\n", label.c_str(), r, a[r].c_str(),
                         b[r].c_str());
            return false;
        }
    }
    // Two blank screens would prove nothing: the streams always leave text on the screen.
    const bool anyText = std::any_of(a.begin(), a.end(), [](const std::string& row) { return !row.empty(); });
    if (!anyText) {
        std::fprintf(stderr, "%s: the screen is blank\n", label.c_str());
    }
    return anyText && a.size() == b.size();
}

// Heap allocations per MiB of one more pass over the stream, counted outside the timed loop
// (the benchmark library allocates around its loop).
template <class Sink>
void countAllocations(benchmark::State& state, Sink& sink, const std::string& stream, std::size_t chunk)
{
    const AllocationCounts before = allocationCounts();
    feedInChunks(sink, stream, chunk);
    const AllocationCounts after = allocationCounts();
    state.counters["allocs/MB"] =
        static_cast<double>(after.allocations - before.allocations) / (static_cast<double>(stream.size()) / (1 << 20));
}

// One stream at one size and chunk size; the screen check runs once, when the first of its two
// benchmarks runs, so a filtered run checks only what it measures.
struct FeedCase {
    std::string label;
    std::string stream;
    Geometry g;
    std::size_t chunk;
    std::optional<bool> same;

    bool checked()
    {
        if (!same) {
            same = sameScreens(label, stream, g, chunk);
        }
        return *same;
    }
};

template <class Sink> void runFeed(benchmark::State& state, FeedCase& c)
{
    const std::string& stream = c.stream;
    const Geometry g = c.g;
    const std::size_t chunk = c.chunk;
    if (!c.checked()) {
        state.SkipWithError("screen text differs from the peer's");
        return;
    }
    Sink sink(g.cols, g.rows, kScrollback);
    feedInChunks(sink, prefill(g), 65536);
    feedInChunks(sink, stream, chunk);
    for (auto _ : state) {
        feedInChunks(sink, stream, chunk);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    countAllocations(state, sink, stream, chunk);
}

// Lines of ten characters, so nearly all the work is the scroll itself.
template <class Sink> void runScroll(benchmark::State& state, Geometry g, bool region, int lines)
{
    Sink sink(g.cols, g.rows, kScrollback);
    feedInChunks(sink, prefill(g), 65536);
    const std::string setup = region ? "\x1b[2;23r\x1b[23;1H" : "\x1b[r\x1b[24;1H";
    sink.feed(setup);
    const std::string stream = makeLines(lines, 10, 11);
    for (auto _ : state) {
        feedInChunks(sink, stream, 65536);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines);
    countAllocations(state, sink, stream, 65536);
}

// A fresh terminal per step with `scrollback` lines of wrapped text (each line 1.5 screens wide,
// so every one is a wrapped run the resize re-wraps); only the resize is timed.
void runResize(benchmark::State& state, int fromCols, int toCols, int scrollback)
{
    const int rows = 24;
    const std::string text = makeLines((scrollback + rows) / 2 + 1, fromCols * 3 / 2, 5);
    for (auto _ : state) {
        OurTerminal ours(fromCols, rows, scrollback);
        feedInChunks(ours, text, 65536);
        const auto start = std::chrono::steady_clock::now();
        ours.terminal->resize(toCols, rows);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        benchmark::DoNotOptimize(ours.terminal->buffer().lines.count());
    }
}

// Heap bytes a terminal holds with a full scroll-back of full-width lines.
template <class Sink> void runMemory(benchmark::State& state, Geometry g, int scrollback)
{
    const std::string text = makeLines(g.rows + scrollback + 10, g.cols, 9);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const AllocationCounts before = allocationCounts();
        auto sink = std::make_unique<Sink>(g.cols, g.rows, scrollback);
        feedInChunks(*sink, text, 65536);
        bytes = allocationCounts().liveBytes - before.liveBytes;
        benchmark::DoNotOptimize(sink.get());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["bytes/cell"] =
        static_cast<double>(bytes) / (static_cast<double>(g.cols) * static_cast<double>(g.rows + scrollback));
}

void registerAll(const RunMode& mode)
{
    const std::size_t size = mode.small ? 64 * 1024 : 1024 * 1024;
    const auto minTime = [&](benchmark::internal::Benchmark* b) {
        if (!mode.small) {
            b->MinTime(0.2);
        }
    };
    for (const StreamKind kind : kFeedKinds) {
        for (const Geometry g : kGeometries) {
            const std::string stream = makeStream(kind, size, g.cols, g.rows);
            for (const std::size_t chunk : {std::size_t{65536}, std::size_t{4096}}) {
                const std::string base = "Feed/" + std::string(name(kind)) + "/" + geometryName(g) + "/" +
                                         std::to_string(chunk / 1024) + "KiB/";
                // Lives as long as the registered benchmarks that refer to it.
                auto* c = new FeedCase{base, stream, g, chunk, std::nullopt};
                minTime(benchmark::RegisterBenchmark((base + kOurs).c_str(),
                                                     [c](benchmark::State& s) { runFeed<OurTerminal>(s, *c); }));
                minTime(benchmark::RegisterBenchmark((base + kPeer).c_str(),
                                                     [c](benchmark::State& s) { runFeed<PeerTerminal>(s, *c); }));
            }
        }
    }

    const int lines = mode.small ? 2000 : 20000;
    for (const int cols : {80, 200}) {
        const Geometry g{cols, cols == 80 ? 24 : 50};
        for (const bool region : {false, true}) {
            const std::string base = "Scroll/" + std::to_string(cols) + (region ? "/region/" : "/full/");
            minTime(benchmark::RegisterBenchmark(
                (base + kOurs).c_str(), [=](benchmark::State& s) { runScroll<OurTerminal>(s, g, region, lines); }));
            minTime(benchmark::RegisterBenchmark(
                (base + kPeer).c_str(), [=](benchmark::State& s) { runScroll<PeerTerminal>(s, g, region, lines); }));
        }
    }

    // Resize re-wraps the scroll-back; the peer keeps its scroll-back outside and does not, so
    // there is no peer figure to set against these.
    for (const int scrollback : {500, 10000, 100000}) {
        if (mode.small && scrollback > 10000) {
            continue;
        }
        for (const auto& [from, to] : {std::pair{80, 81}, std::pair{80, 200}, std::pair{200, 80}}) {
            const std::string label =
                "Resize/" + std::to_string(from) + "to" + std::to_string(to) + "/" + std::to_string(scrollback);
            auto* b = benchmark::RegisterBenchmark(label.c_str(),
                                                   [=](benchmark::State& s) { runResize(s, from, to, scrollback); });
            b->UseManualTime()->Unit(benchmark::kMillisecond);
            if (!mode.small) {
                b->Iterations(scrollback >= 100000 ? 3 : 10);
            }
        }
    }

    for (const auto& [g, scrollback] : {std::pair{Geometry{80, 25}, 500}, std::pair{Geometry{200, 50}, 10000}}) {
        const std::string base = "Memory/" + geometryName(g) + "/" + std::to_string(scrollback) + "/";
        benchmark::RegisterBenchmark((base + kOurs).c_str(), [=](benchmark::State& s) {
            runMemory<OurTerminal>(s, g, scrollback);
        })->Iterations(1);
        benchmark::RegisterBenchmark((base + kPeer).c_str(), [=](benchmark::State& s) {
            runMemory<PeerTerminal>(s, g, scrollback);
        })->Iterations(1);
    }
}

// Kept out of line so callgrind can count exactly the instructions spent feeding.
template <class Sink> [[gnu::noinline]] void kolvoFeedOnce(Sink& sink, const std::string& stream)
{
    feedInChunks(sink, stream, 65536);
}

template <class Sink> void feedOnceWith(const std::string& stream, Geometry g)
{
    Sink sink(g.cols, g.rows, kScrollback);
    feedInChunks(sink, prefill(g), 65536);
    // Once unmeasured, so one-time set-up (tables built on first use) stays out of the count.
    feedInChunks(sink, stream, 65536);
    const AllocationCounts before = allocationCounts();
    kolvoFeedOnce(sink, stream);
    std::printf("allocations: %llu\n",
                static_cast<unsigned long long>(allocationCounts().allocations - before.allocations));
}

int feedOnce(const char* kindName, bool peer)
{
    const Geometry g{80, 24};
    for (const StreamKind kind : kFeedKinds) {
        if (name(kind) == kindName) {
            const std::string stream = makeStream(kind, 1024 * 1024, g.cols, g.rows);
            if (peer) {
                feedOnceWith<PeerTerminal>(stream, g);
            } else {
                feedOnceWith<OurTerminal>(stream, g);
            }
            std::printf("fed %zu bytes of %s to %s\n", stream.size(), kindName, peer ? kPeer : kOurs);
            return 0;
        }
    }
    std::fprintf(stderr, "unknown stream %s\n", kindName);
    return 2;
}

} // namespace

} // namespace kolvo::bench

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--feed-once") == 0) {
        return kolvo::bench::feedOnce(argv[2], argc >= 4 && std::strcmp(argv[3], "--peer") == 0);
    }
    return kolvo::bench::benchMain(argc, argv, kolvo::bench::registerAll);
}
