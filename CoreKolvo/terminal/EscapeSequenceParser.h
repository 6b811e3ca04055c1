// Splits the host's byte stream into print runs, control codes and ESC, CSI, OSC and DCS
// sequences, and hands each to the handler registered for it.
#pragma once

#include "terminal/CsiHandlerMap.h"
#include "terminal/DcsHandler.h"
#include "terminal/Params.h"
#include "terminal/ParserState.h"
#include "terminal/SequenceKey.h"
#include "terminal/TransitionTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvo::term {

// What the error handler is told about an undefined byte. The views are valid during the call.
struct ParsingState {
    std::ptrdiff_t position = 0; // index of the byte in the chunk
    std::uint8_t code = 0;
    ParserState currentState = ParserState::ground;
    std::ptrdiff_t print = -1; // start of the pending print run, or -1
    std::ptrdiff_t dcs = -1;   // start of the pending DCS data run, or -1
    std::span<const std::uint8_t> osc;
    std::span<const std::uint8_t> collect;
    std::span<const std::int32_t> parameters; // always empty
    bool abort = false;                       // set by the handler to stop parse() at this byte
};

// Every field with its value, for the terminal's error log line.
std::string toString(const ParsingState& state);

using PrintHandler = std::function<void(std::span<const std::uint8_t> text)>;
using ExecuteHandler = std::function<void()>;
using CsiFallback =
    std::function<void(const Params& parameters, std::span<const std::uint8_t> intermediates, std::uint8_t final)>;
using EscHandler = std::function<void(std::span<const std::uint8_t> intermediates, std::uint8_t final)>;
using OscHandler = std::function<void(std::span<const std::uint8_t> data)>;
using OscFallback = std::function<void(int command)>;
using ErrorHandler = std::function<ParsingState(const ParsingState& state)>;

// Not thread-safe: one owner feeds it from one thread; handlers run synchronously inside parse().
// A handler may call reset() (a full reset arrives as ESC c) but not parse(), and must not remove
// its own registration while it runs. Parser state carries over between chunks, so a sequence may
// be split anywhere.
class EscapeSequenceParser {
public:
    // Caps on what hostile input can make the parser hold; what goes past is dropped.
    static constexpr std::size_t kMaxIntermediates = 4;
    static constexpr std::size_t kMaxOscLength = std::size_t{1} << 20;
    static constexpr std::size_t kMaxDcsLength = std::size_t{8} << 20;

    EscapeSequenceParser();
    EscapeSequenceParser(const EscapeSequenceParser&) = delete;
    EscapeSequenceParser& operator=(const EscapeSequenceParser&) = delete;

    // The registry, filled by the owner. CSI, ESC and DCS handlers are keyed by the collected
    // intermediates and private markers followed by the final byte ("?h", " q", "$q", "m").
    CsiHandlerMap csiHandlers;
    std::unordered_map<int, OscHandler> oscHandlers;
    std::array<ExecuteHandler, 256> executeHandlers;
    std::unordered_map<SequenceKey, EscHandler, SequenceKey::Hash> escHandlers;
    std::unordered_map<SequenceKey, std::unique_ptr<DcsHandler>, SequenceKey::Hash> dcsHandlers;

    PrintHandler printHandler;
    // Told that a control sequence began or ended.
    std::function<void()> printStateReset;
    ErrorHandler errorHandler;
    EscHandler escHandlerFallback;
    ExecuteHandler executeHandlerFallback;
    CsiFallback csiHandlerFallback;
    OscFallback oscHandlerFallback;

    // Back to ground, dropping collected text, parameters, intermediates and the active DCS
    // handler (without unhook); then printStateReset. Handlers stay.
    void reset();
    void parse(std::span<const std::uint8_t> data);
    void parse(std::string_view data)
    {
        parse(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }

    // The leading decimal number of a slice: 0 when it does not start with a digit or when the
    // value passes 922337203685477570; at most INT32_MAX.
    static int parseInt(std::span<const std::uint8_t> data);

    ParserState initialState() const { return ParserState::ground; }
    ParserState currentState() const { return m_currentState; }
    DcsHandler* activeDcsHandler() const { return m_activeDcs; }
    const TransitionTable& table() const { return kTransitionTable; }
    std::span<const std::uint8_t> osc() const { return m_osc; }
    const Params& params() const { return m_params; }
    std::span<const std::uint8_t> collect() const { return {m_collect.data(), m_collectLength}; }

private:
    // What an aborting error handler restores: the state a call started in. Kept in place, not
    // built per call, and the parameters and intermediates only when the call starts inside a
    // sequence: from ground every way to a state that reads them goes through a clear. Of the
    // parameters only a mark is kept, unless the call clears them (then the whole list, once).
    struct Saved {
        ParserState state = ParserState::ground;
        Params::Mark paramsMark;
        // Set when the call started inside a sequence and has not cleared its parameters yet.
        bool paramsMarked = false;
        bool paramsKept = false;
        Params params;
        std::int64_t paramValue = 0;
        bool paramsDropped = false;
        std::array<std::uint8_t, kMaxIntermediates> collect{};
        std::size_t collectLength = 0;
        DcsHandler* activeDcs = nullptr;
        std::size_t dcsLength = 0;
    };

    void clearSequence();
    void clearOsc();
    void appendOsc(const std::uint8_t* first, const std::uint8_t* last);
    void separateParam(bool subParameter);
    void finishParams();
    void collectByte(std::uint8_t b);
    void putDcs(std::span<const std::uint8_t> data);
    void dispatchOsc();
    void dispatchCsi(std::uint8_t final);
    void dispatchEsc(std::uint8_t final);
    void hookDcs(std::uint8_t final);
    void execute(std::uint8_t code);

    ParserState m_currentState = ParserState::ground;
    Params m_params;
    // Digits accumulate here in 64 bits; handlers see the value clamped to 0..INT32_MAX.
    std::int64_t m_paramValue = 0;
    // Set once the parameter list is full: further digits and separators are dropped.
    bool m_paramsDropped = false;
    std::array<std::uint8_t, kMaxIntermediates> m_collect{};
    std::size_t m_collectLength = 0;
    std::vector<std::uint8_t> m_osc;
    DcsHandler* m_activeDcs = nullptr;
    std::size_t m_dcsLength = 0;
    // Counts reset() calls, so the parse loop sees a reset made by one of its handlers.
    std::uint32_t m_resets = 0;

    Saved m_saved;
    // What an aborting error handler restores: the OSC text a chunk started with, kept aside
    // when the chunk clears it (swapping buffers, so nothing is copied).
    std::vector<std::uint8_t> m_oscSaved;
    std::size_t m_oscLengthAtStart = 0;
    bool m_oscSwapped = false;
};

} // namespace kolvo::term
