// Terminal::feed against the peers' screens on the same streams and on recordings of real
// programs, scrolling speed, resize with reflow, bytes per terminal and heap allocations per MB
// fed. A stream's figure counts only when ours and libvterm end with the same screen text (a
// failed check reports an error); libtsm's screen, and both peers' on the recordings, are
// compared too, and a difference is a note beside the figures (the emulators differ on purpose
// in places). --feed-once <stream or recording> [--peer | --tsm] [--chunk N] feeds 1 MiB of a
// stream at 80x24, or a recording at its own size, once, for callgrind (see callgrind.sh).
#include "AllocationCounter.h"
#include "BenchMain.h"
#include "Ours.h"
#include "Peer.h"
#include "Streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace kolvo::bench {

namespace {

constexpr int kScrollback = 10000;

struct Geometry {
    int cols;
    int rows;
};

constexpr StreamKind kFeedKinds[] = {StreamKind::ascii,        StreamKind::sgr, StreamKind::tui,
                                     StreamKind::regionScroll, StreamKind::cjk, StreamKind::decsca};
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

std::vector<std::string> peerScreen(const PeerTerminal& peer)
{
    return trimmed(peer.screenText());
}
std::vector<std::string> peerScreen(const TsmTerminal& peer)
{
    return trimmed(peer.screenText());
}

// How many rows of two screens differ (a missing row counts), and the first one that does.
struct ScreenDifference {
    int rows = 0;
    std::string first;
};

ScreenDifference compareScreens(const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                                const char* peerName)
{
    ScreenDifference d;
    const std::size_t n = std::max(ours.size(), peer.size());
    for (std::size_t r = 0; r < n; ++r) {
        const std::string a = r < ours.size() ? ours[r] : "(no row)";
        const std::string b = r < peer.size() ? peer[r] : "(no row)";
        if (a != b) {
            if (d.rows++ == 0) {
                d.first = "row " + std::to_string(r) + "\n  ours:  [" + a + "]\n  " + peerName + ": [" + b + "]";
            }
        }
    }
    return d;
}

// Feeds our terminal and a peer the stream twice (the benchmarks feed it over and over) and
// compares their screens.
template <class Peer> ScreenDifference differenceFrom(const std::string& stream, Geometry g, std::size_t chunk)
{
    OurTerminal ours(g.cols, g.rows, kScrollback);
    Peer peer(g.cols, g.rows, kScrollback);
    for (int pass = 0; pass < 2; ++pass) {
        feedInChunks(ours, stream, chunk);
        feedInChunks(peer, stream, chunk);
    }
    return compareScreens(screenText(*ours.terminal), peerScreen(peer), std::is_same_v<Peer, TsmTerminal> ? kTsm : kPeer);
}

// A stream must leave the same text on our screen as on libvterm's; on a difference the first
// differing row goes to stderr. Two blank screens would prove nothing: the streams always leave
// text on the screen.
bool sameScreens(const std::string& label, const std::string& stream, Geometry g, std::size_t chunk)
{
    const ScreenDifference d = differenceFrom<PeerTerminal>(stream, g, chunk);
    if (d.rows > 0) {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), d.first.c_str());
        return false;
    }
    OurTerminal ours(g.cols, g.rows, kScrollback);
    feedInChunks(ours, stream, chunk);
    const auto a = screenText(*ours.terminal);
    const bool anyText = std::any_of(a.begin(), a.end(), [](const std::string& row) { return !row.empty(); });
    if (!anyText) {
        std::fprintf(stderr, "%s: the screen is blank\n", label.c_str());
    }
    return anyText;
}

// A difference from a peer that is no error: one note on stderr, and the count of differing rows
// as a counter of the benchmark (the table shows it beside the figures).
int noteDifference(const std::string& label, const ScreenDifference& d, const char* peerName)
{
    if (d.rows > 0) {
        std::fprintf(stderr, "note: %s: %d rows differ from %s's, first %s\n", label.c_str(), d.rows, peerName,
                     d.first.c_str());
    }
    return d.rows;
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

// One stream or recording at one size and chunk size; the screen checks run once, when the
// first of its benchmarks runs, so a filtered run checks only what it measures.
struct FeedCase {
    std::string label;
    std::string stream;
    Geometry g;
    std::size_t chunk;
    // A recording: every difference from a peer is a note, none an error.
    bool recording = false;
    std::optional<bool> same{};
    int rowsDifferingFromVterm = 0;
    int rowsDifferingFromTsm = 0;

    bool checked()
    {
        if (!same) {
            same = recording || sameScreens(label, stream, g, chunk);
            if (recording) {
                rowsDifferingFromVterm =
                    noteDifference(label, differenceFrom<PeerTerminal>(stream, g, chunk), kPeer);
            }
            rowsDifferingFromTsm = noteDifference(label, differenceFrom<TsmTerminal>(stream, g, chunk), kTsm);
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
    // libtsm allocates with malloc, which the counting operator new does not see.
    if constexpr (!std::is_same_v<Sink, TsmTerminal>) {
        countAllocations(state, sink, stream, chunk);
    }
    if constexpr (std::is_same_v<Sink, OurTerminal>) {
        if (c.recording) {
            state.counters["rows!=vterm"] = c.rowsDifferingFromVterm;
        }
        state.counters["rows!=tsm"] = c.rowsDifferingFromTsm;
    }
}

// The recordings of real programs in bench/recordings, named <program>-<cols>x<rows>.bin.
struct Recording {
    std::string name;
    Geometry g;
    std::string bytes;
};

const std::vector<Recording>& recordings()
{
    static const std::vector<Recording> all = [] {
        std::vector<Recording> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(KOLVO_BENCH_RECORDINGS, error)) {
            const std::string file = entry.path().filename().string();
            const auto dash = file.rfind('-');
            const auto x = file.rfind('x');
            if (entry.path().extension() != ".bin" || dash == std::string::npos || x == std::string::npos ||
                x < dash) {
                continue;
            }
            Recording r;
            r.name = file.substr(0, dash);
            r.g = Geometry{std::atoi(file.c_str() + dash + 1), std::atoi(file.c_str() + x + 1)};
            std::ifstream in(entry.path(), std::ios::binary);
            r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (r.g.cols >= 2 && r.g.rows >= 1 && !r.bytes.empty()) {
                found.push_back(std::move(r));
            }
        }
        std::sort(found.begin(), found.end(), [](const Recording& a, const Recording& b) { return a.name < b.name; });
        return found;
    }();
    return all;
}

template <class Register> void registerSides(const std::string& base, FeedCase* c, Register minTime)
{
    minTime(benchmark::RegisterBenchmark((base + kOurs).c_str(),
                                         [c](benchmark::State& s) { runFeed<OurTerminal>(s, *c); }));
    minTime(benchmark::RegisterBenchmark((base + kPeer).c_str(),
                                         [c](benchmark::State& s) { runFeed<PeerTerminal>(s, *c); }));
    minTime(benchmark::RegisterBenchmark((base + kTsm).c_str(),
                                         [c](benchmark::State& s) { runFeed<TsmTerminal>(s, *c); }));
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

// DEC mode 3 on a terminal with `scrollback` lines of wrapped text: the switch to 132 columns
// and its full reset, timed alone (a fresh terminal per step).
void runColumnSwitch(benchmark::State& state, int scrollback)
{
    const int rows = 24;
    const std::string text = makeLines((scrollback + rows) / 2 + 1, 120, 5);
    for (auto _ : state) {
        OurTerminal ours(80, rows, scrollback);
        feedInChunks(ours, text, 65536);
        const auto start = std::chrono::steady_clock::now();
        ours.feed("\x1b[?3h");
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        benchmark::DoNotOptimize(ours.terminal->cols);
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
                registerSides(base, new FeedCase{base.substr(0, base.size() - 1), stream, g, chunk}, minTime);
            }
        }
    }

    // Real programs' output, at the size it was recorded at, in 64 KiB chunks.
    if (recordings().empty()) {
        std::fprintf(stderr, "no recordings in %s\n", KOLVO_BENCH_RECORDINGS);
    }
    for (const Recording& r : recordings()) {
        const std::string base = "Recording/" + r.name + "/" + geometryName(r.g) + "/";
        registerSides(base, new FeedCase{base.substr(0, base.size() - 1), r.bytes, r.g, 65536, true}, minTime);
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

    for (const int scrollback : {500, 10000}) {
        const std::string label = "ColumnSwitch/80to132/" + std::to_string(scrollback);
        auto* b = benchmark::RegisterBenchmark(label.c_str(),
                                               [=](benchmark::State& s) { runColumnSwitch(s, scrollback); });
        b->UseManualTime()->Unit(benchmark::kMillisecond);
        if (!mode.small) {
            b->Iterations(10);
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
template <class Sink> [[gnu::noinline]] void kolvoFeedOnce(Sink& sink, const std::string& stream, std::size_t chunk)
{
    feedInChunks(sink, stream, chunk);
}

template <class Sink> void feedOnceWith(const std::string& stream, Geometry g, std::size_t chunk)
{
    Sink sink(g.cols, g.rows, kScrollback);
    feedInChunks(sink, prefill(g), 65536);
    // Once unmeasured, so one-time set-up (tables built on first use) stays out of the count.
    feedInChunks(sink, stream, chunk);
    const AllocationCounts before = allocationCounts();
    kolvoFeedOnce(sink, stream, chunk);
    std::printf("allocations: %llu\n",
                static_cast<unsigned long long>(allocationCounts().allocations - before.allocations));
}

// --feed-once <stream or recording> [--peer | --tsm] [--chunk N]
int feedOnce(int argc, char** argv)
{
    const std::string wanted = argv[2];
    const char* side = kOurs;
    std::size_t chunk = 65536;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer") == 0) {
            side = kPeer;
        } else if (std::strcmp(argv[i], "--tsm") == 0) {
            side = kTsm;
        } else if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            chunk = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        }
    }
    std::optional<std::pair<std::string, Geometry>> found;
    for (const StreamKind kind : kFeedKinds) {
        if (name(kind) == wanted) {
            found.emplace(makeStream(kind, 1024 * 1024, 80, 24), Geometry{80, 24});
        }
    }
    for (const Recording& r : recordings()) {
        if (r.name == wanted) {
            found.emplace(r.bytes, r.g);
        }
    }
    if (!found) {
        std::fprintf(stderr, "unknown stream or recording %s\n", wanted.c_str());
        return 2;
    }
    const auto& [stream, g] = *found;
    if (side == kPeer) {
        feedOnceWith<PeerTerminal>(stream, g, chunk);
    } else if (side == kTsm) {
        feedOnceWith<TsmTerminal>(stream, g, chunk);
    } else {
        feedOnceWith<OurTerminal>(stream, g, chunk);
    }
    std::printf("fed %zu bytes of %s to %s\n", stream.size(), wanted.c_str(), side);
    return 0;
}

} // namespace

} // namespace kolvo::bench

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--feed-once") == 0) {
        return kolvo::bench::feedOnce(argc, argv);
    }
    return kolvo::bench::benchMain(argc, argv, kolvo::bench::registerAll);
}
