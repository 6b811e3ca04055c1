// The escape-sequence parser alone against the peer's parser, both with handlers that do
// nothing, on the same bytes at several chunk sizes. --feed-once <stream> [--peer] [--chunk N]
// feeds 1 MiB once, for callgrind's instruction count (see callgrind.sh).
#include "BenchMain.h"
#include "Ours.h"
#include "Peer.h"
#include "Streams.h"
#include "terminal/EscapeSequenceParser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kolvo::bench {

namespace {

class NothingDcs : public term::DcsHandler {
public:
    void hook(std::span<const std::uint8_t>, const term::Params&, std::uint8_t) override {}
    // Marking the pointer as used stops the compiler from dropping the payload as dead data.
    void put(std::span<const std::uint8_t> data) override { benchmark::DoNotOptimize(data.data()); }
    void unhook() override {}
};

// Our parser with a do-nothing handler for everything the streams hold.
struct OurParser {
    term::EscapeSequenceParser parser;

    OurParser()
    {
        parser.printHandler = [](std::span<const std::uint8_t> text) { benchmark::DoNotOptimize(text.data()); };
        parser.printStateReset = [] {};
        parser.executeHandlerFallback = [] {};
        parser.csiHandlerFallback = [](const term::Params&, std::span<const std::uint8_t>, std::uint8_t) {};
        parser.escHandlerFallback = [](std::span<const std::uint8_t>, std::uint8_t) {};
        parser.oscHandlerFallback = [](int) {};
        // Commands 0 and 8 are the two that the osc stream holds, so both get an entry in the
        // handler table rather than relying on the fallback.
        for (const int command : {0, 8}) {
            parser.oscHandlers[command] = [](std::span<const std::uint8_t>) {};
        }
        // The sixel stream opens its DCS with ESC P q, hence the key q. The parser's table owns
        // the handler.
        parser.dcsHandlers[term::SequenceKey("q")] = std::make_unique<NothingDcs>();
    }
    void feed(std::string_view bytes) { parser.parse(bytes); }
};

constexpr StreamKind kKinds[] = {StreamKind::ascii, StreamKind::sgr, StreamKind::cjk, StreamKind::osc,
                                 StreamKind::sixel};

// The sink is built once, outside the timed loop, so construction is not measured and parser state
// carries over between iterations. That works because makeStream ends on a complete line or
// sequence, so the next pass does not begin inside one.
template <class Sink> void runParser(benchmark::State& state, const std::string& stream, std::size_t chunk)
{
    Sink sink;
    for (auto _ : state) {
        feedInChunks(sink, stream, chunk);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

// Whole KiB by integer division: 4096 gives 4KiB, 64 gives 64, and 1536 would give 1KiB, so chunk
// sizes that round alike would share a name.
std::string chunkName(std::size_t chunk)
{
    return chunk >= 1024 ? std::to_string(chunk / 1024) + "KiB" : std::to_string(chunk);
}

void registerAll(const RunMode& mode)
{
    const std::size_t size = mode.small ? 64 * 1024 : 1024 * 1024;
    for (const StreamKind kind : kKinds) {
        // One copy per stream, shared by its benchmarks (registration outlives this scope).
        const auto* stream = new std::string(makeStream(kind, size, 80, 24));
        // A chunk of 1 splits every escape sequence across calls, which makes the parser resume
        // from saved state at each byte; 65536 takes a small stream in one or two calls.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
            const std::string base = "Parser/" + std::string(name(kind)) + "/" + chunkName(chunk) + "/";
            // The lambdas run after this function has returned, so they capture the pointer and
            // the chunk size by value.
            auto* ours = benchmark::RegisterBenchmark((base + kOurs).c_str(), [stream, chunk](benchmark::State& s) {
                runParser<OurParser>(s, *stream, chunk);
            });
            auto* peer = benchmark::RegisterBenchmark((base + kPeer).c_str(), [stream, chunk](benchmark::State& s) {
                runParser<PeerParser>(s, *stream, chunk);
            });
            if (!mode.small) {
                ours->MinTime(0.2);
                peer->MinTime(0.2);
            }
        }
    }
}

// Kept out of line so callgrind can count exactly the instructions spent feeding.
template <class Sink> [[gnu::noinline]] void kolvoFeedOnce(Sink& sink, const std::string& stream, std::size_t chunk)
{
    feedInChunks(sink, stream, chunk);
}

// Reads argv[2] unchecked: main calls this only with at least three arguments. Options it does not
// know are skipped.
int feedOnce(int argc, char** argv)
{
    const char* kindName = argv[2];
    bool peer = false;
    std::size_t chunk = 65536;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer") == 0) {
            peer = true;
        } else if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            // Text that is not a number parses as 0 and becomes 1. A chunk of 0 would never
            // advance the loop in feedInChunks.
            chunk = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        }
    }
    // Only streams in kKinds are found here, so asking for tui prints the message below and exits
    // with 2.
    for (const StreamKind kind : kKinds) {
        if (name(kind) == kindName) {
            const std::string stream = makeStream(kind, 1024 * 1024, 80, 24);
            if (peer) {
                PeerParser sink;
                kolvoFeedOnce(sink, stream, chunk);
            } else {
                OurParser sink;
                kolvoFeedOnce(sink, stream, chunk);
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
    // The flag counts only as the first argument and with a stream name after it; anything else
    // goes to benchMain.
    if (argc >= 3 && std::strcmp(argv[1], "--feed-once") == 0) {
        return kolvo::bench::feedOnce(argc, argv);
    }
    return kolvo::bench::benchMain(argc, argv, kolvo::bench::registerAll);
}
