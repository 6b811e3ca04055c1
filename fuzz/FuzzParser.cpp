// Feeds arbitrary bytes to the escape-sequence parser (with a real sixel decoder) and checks
// that what the handlers see is well formed, bounded, and the same however the input is cut.
#include "terminal/EscapeSequenceParser.h"
#include "terminal/SixelDcsHandler.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kolvo::term;

// Plays one input through two recorders, one given the bytes in a single call and the other in
// small chunks, and aborts unless both logs are equal at the end. Each recorder owns a parser
// whose handlers check their arguments and then append to the log, and the state left in the
// parser is checked after each chunk. The handlers and the sixel host point back into their
// recorder, so a recorder must stay where it was built. A failed check aborts, which the fuzzer
// sees as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) {
        fail(what);
    }
}

class Host : public SixelHost {
public:
    // Gives each valid index its own grey: index * 257 spreads 0 to 255 over 16 bits, so 255
    // becomes 65535. Anything outside that range has no colour.
    std::optional<Rgb16> defaultAnsiColor(int index) const override
    {
        if (index < 0 || index >= 256) {
            return std::nullopt;
        }
        const auto v = static_cast<std::uint16_t>(index * 257);
        return Rgb16{v, v, v};
    }
    void image(std::shared_ptr<ImageCell> cell) override
    {
        const RgbaImage& picture = cell->image;
        check(picture.width >= 1 && picture.width <= SixelDcsHandler::kMaxWidth, "image width within the cap");
        check(picture.height >= 1 && picture.height <= SixelDcsHandler::kMaxHeight, "image height within the cap");
        // The cast comes first so the product is computed in size_t, not in int.
        check(picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height * 4,
              "four bytes a pixel");
        // Starts at byte 3 and steps by four, which visits the alpha byte of each pixel.
        for (std::size_t i = 3; i < picture.pixels.size(); i += 4) {
            check(picture.pixels[i] == 0 || picture.pixels[i] == 255, "alpha is 0 or 255");
        }
        *log += "I" + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ";";
    }
    // Set by the recorder's constructor before anything is parsed; image() uses it without a null
    // test.
    std::string* log = nullptr;
};

// Every handler call, as a compact log; print and put runs are joined when adjacent.
class Recorder {
public:
    Recorder()
    {
        host.log = &log;
        parser.printHandler = [this](std::span<const std::uint8_t> text) {
            check(!text.empty(), "print runs are never empty");
            for (const std::uint8_t b : text) {
                check(b >= 0x20, "print runs hold no C0 control");
            }
            run('P', text);
        };
        parser.executeHandlerFallback = [this] { event("X"); };
        parser.executeHandlers[0x0A] = [this] { event("LF"); };
        // Shared by the fallback and the registered handlers below, so both routes log in one
        // format. With nothing collected, final m, parameter 4 and sub-parameter 3, the entry is
        // "Cm;4:3".
        const auto csi = [this](const Params& params, std::span<const std::uint8_t> collect, std::uint8_t final) {
            check(params.size() >= 1 && params.size() <= Params::kCapacity, "parameter count");
            check(collect.size() <= EscapeSequenceParser::kMaxIntermediates, "intermediate count");
            std::string text = "C" + std::string(collect.begin(), collect.end()) + char(final);
            for (std::size_t i = 0; i < params.size(); ++i) {
                check(params[i] >= 0, "parameters are not negative");
                text += (params.isSubParameter(i) ? ":" : ";") + std::to_string(params[i]);
            }
            event(text);
        };
        parser.csiHandlerFallback = csi;
        parser.csiHandlers[SequenceKey("m")] = [csi](const Params& p, std::span<const std::uint8_t> c) {
            csi(p, c, 'm');
        };
        parser.csiHandlers[SequenceKey("?h")] = [csi](const Params& p, std::span<const std::uint8_t> c) {
            csi(p, c, 'h');
        };
        parser.escHandlerFallback = [this](std::span<const std::uint8_t> collect, std::uint8_t final) {
            check(collect.size() <= EscapeSequenceParser::kMaxIntermediates, "intermediate count");
            event("E" + std::string(collect.begin(), collect.end()) + char(final));
        };
        parser.oscHandlerFallback = [this](int command) { event("O?" + std::to_string(command)); };
        // These commands log their text; any other number reaches the fallback above, which logs
        // the number alone.
        for (int command : {0, 2, 4, 8}) {
            parser.oscHandlers[command] = [this, command](std::span<const std::uint8_t> data) {
                check(data.size() <= EscapeSequenceParser::kMaxOscLength, "OSC text within the cap");
                event("O" + std::to_string(command) + "=" + std::string(data.begin(), data.end()));
            };
        }
        // The state goes back unchanged, so recording an error does not steer the parser.
        parser.errorHandler = [this](const ParsingState& state) {
            event("!" + std::string(toString(state.currentState)));
            return state;
        };
        parser.dcsHandlers[SequenceKey("q")] = std::make_unique<SixelDcsHandler>(host);
        auto dcs = std::make_unique<Dcs>(*this);
        // The raw pointer is taken before the move hands ownership to the parser's table. It must
        // be set before parsing starts, because checkpoint() dereferences it.
        m_dcs = dcs.get();
        parser.dcsHandlers[SequenceKey("$q")] = std::move(dcs);
        parser.printStateReset = [this] { checkpoint(); };
    }

    void feed(std::span<const std::uint8_t> bytes)
    {
        parser.parse(bytes);
        check(static_cast<int>(parser.currentState()) < kParserStateCount, "state in range");
        check(parser.osc().size() <= EscapeSequenceParser::kMaxOscLength, "OSC text within the cap");
        check(parser.collect().size() <= EscapeSequenceParser::kMaxIntermediates, "intermediates within the cap");
        // Input may stop in the middle of a DCS string, so a handler still active after a chunk is
        // fine in that one state.
        check(parser.activeDcsHandler() == nullptr || parser.currentState() == ParserState::dcsPassthrough,
              "a handler is active only inside a DCS string");
    }

    // Members are destroyed in reverse order, so the parser and its handlers go before the host
    // and the log they refer to.
    std::string log;
    Host host;
    EscapeSequenceParser parser;

private:
    class Dcs : public DcsHandler {
    public:
        explicit Dcs(Recorder& owner) : m_owner(owner) {}
        // Restarts the byte count, so the cap applies to each string separately. The event runs
        // checkpoint(), so the parser must already report an active handler here; otherwise the
        // string would be marked closed and the next put would abort.
        void hook(std::span<const std::uint8_t>, const Params&, std::uint8_t) override
        {
            check(!m_open, "hook after hook without unhook or cancel");
            m_open = true;
            m_bytes = 0;
            m_owner.event("H");
        }
        void put(std::span<const std::uint8_t> data) override
        {
            check(m_open && m_owner.parser.activeDcsHandler() == this && !data.empty(), "put inside a string");
            // Summed over all puts of a string, since a cut input can deliver its data in several
            // calls.
            m_bytes += data.size();
            check(m_bytes <= EscapeSequenceParser::kMaxDcsLength, "DCS data within the cap");
            m_owner.run('D', data);
        }
        void unhook() override
        {
            check(m_open, "unhook after hook");
            m_open = false;
            m_owner.event("U");
        }
        // A cancelled string gets no unhook; the parser must not call this handler again before a hook.
        void cancelled() { m_open = false; }

    private:
        Recorder& m_owner;
        bool m_open = false;
        std::size_t m_bytes = 0;
    };

    // Ends the entry with a separator and closes any open run, so text printed after an event
    // starts a new run instead of joining the one before it.
    void event(const std::string& text)
    {
        log += text;
        log += '\x1e';
        m_lastRun = 0;
        checkpoint();
    }

    // Once no handler is active, a string this handler was given has ended (unhooked or
    // cancelled); every road to a new DCS string passes a clear, which calls printStateReset.
    void checkpoint()
    {
        if (parser.activeDcsHandler() == nullptr) {
            m_dcs->cancelled();
        }
    }

    // Joins neighbouring calls of one kind, because a cut in the input may split a run. "ab" in
    // one call and "a" then "b" in two both log one separator followed by "Pab"; without this the
    // two logs would differ for no real reason.
    void run(char kind, std::span<const std::uint8_t> bytes)
    {
        if (m_lastRun != kind) {
            log += '\x1e';
            log += kind;
            m_lastRun = kind;
        }
        log.append(bytes.begin(), bytes.end());
    }

    // Kind of the run still open, 'P' or 'D'; 0 when the last entry was an event or nothing is
    // logged yet.
    char m_lastRun = 0;
    Dcs* m_dcs = nullptr;
};

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);

    Recorder whole;
    whole.feed(input);

    // The same bytes cut into chunks whose lengths come from the input itself.
    Recorder pieces;
    // Mixes every byte into the seed, so the cuts vary between inputs yet repeat exactly when one
    // input is replayed.
    std::uint32_t seed = 2166136261u;
    for (const std::uint8_t b : input) {
        seed = (seed ^ b) * 16777619u;
    }
    std::size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        // Draws 1 to 17 bytes and limits that to what is left: a draw of 12 with 5 remaining feeds
        // 5. The 1 guarantees progress, and the shift skips the low bits, which repeat quickly in
        // this kind of generator.
        const std::size_t length = std::min<std::size_t>(size - at, 1 + (seed >> 16) % 17);
        pieces.feed(input.subspan(at, length));
        at += length;
    }
    check(whole.log == pieces.log, "the same log however the input is cut");
    return 0;
}
