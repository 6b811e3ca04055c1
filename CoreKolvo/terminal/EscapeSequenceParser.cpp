#include "terminal/EscapeSequenceParser.h"

#include "terminal/TerminalLog.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kolvo::term {

namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Past this a parameter restarts from 0 (the value still fits 64 bits after one more digit).
constexpr std::int64_t kRestartAbove = 922337203685477570;

constexpr std::int32_t clampToInt(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

constexpr bool isDigit(std::uint8_t b)
{
    return b >= '0' && b <= '9';
}

// The first index at or after i whose byte is a C0 control (below 0x20), or end.
std::size_t scanText(const std::uint8_t* bytes, std::size_t i, std::size_t end)
{
#if defined(__SSE2__)
    const __m128i controlBits = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= end) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chunk, controlBits), zero));
        if (mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        i += 16;
    }
#endif
    while (i < end && bytes[i] >= 0x20) {
        ++i;
    }
    return i;
}

// Bytes that stay in a DCS string's data run: everything but CAN, SUB, ESC, DEL and C1 controls.
constexpr std::array<bool, 256> makeDcsDataTable()
{
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = !(b == kCan || b == kSub || b == kEsc || b == 0x7F || (b >= 0x80 && b <= 0x9F));
    }
    return table;
}
constexpr std::array<bool, 256> kDcsData = makeDcsDataTable();

void appendList(std::string& text, std::span<const std::uint8_t> bytes)
{
    text += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(bytes[i]);
    }
    text += ']';
}

} // namespace

std::string toString(const ParsingState& state)
{
    std::string text = "ParsingState(position: " + std::to_string(state.position) +
                       ", code: " + std::to_string(state.code) +
                       ", currentState: " + std::string(toString(state.currentState)) +
                       ", print: " + std::to_string(state.print) + ", dcs: " + std::to_string(state.dcs) + ", osc: ";
    appendList(text, state.osc);
    text += ", collect: ";
    appendList(text, state.collect);
    text += ", parameters: [";
    for (std::size_t i = 0; i < state.parameters.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(state.parameters[i]);
    }
    text += "], abort: ";
    text += state.abort ? "true" : "false";
    text += ')';
    return text;
}

EscapeSequenceParser::EscapeSequenceParser()
{
    printHandler = [](std::span<const std::uint8_t>) {};
    printStateReset = [] {};
    errorHandler = [](const ParsingState& state) { return state; };
    escHandlerFallback = [](std::span<const std::uint8_t>, std::uint8_t) {};
    executeHandlerFallback = [] {};
    csiHandlerFallback = [](const Params&, std::span<const std::uint8_t>, std::uint8_t final) {
        log("Cannot handle ESC-" + std::to_string(final));
    };
    oscHandlerFallback = [](int) {};
    // Swallows the second byte of an ST (ESC \) after an OSC or DCS string.
    escHandlers[SequenceKey("\\")] = [](std::span<const std::uint8_t>, std::uint8_t) {};
}

void EscapeSequenceParser::reset()
{
    m_currentState = ParserState::ground;
    m_osc.clear();
    clearSequence();
    m_activeDcs = nullptr;
    m_dcsLength = 0;
    ++m_resets;
    if (printStateReset) {
        printStateReset();
    }
}

int EscapeSequenceParser::parseInt(std::span<const std::uint8_t> data)
{
    std::int64_t value = 0;
    for (const std::uint8_t b : data) {
        if (!isDigit(b)) {
            break;
        }
        value = value * 10 + (b - '0');
        if (value > kRestartAbove) {
            return 0;
        }
    }
    return clampToInt(value);
}

// The small steps of the parse loop, inline: a dense stream runs them once per sequence or
// parameter, where a call costs as much as the step.
inline void EscapeSequenceParser::clearSequence()
{
    if (m_saved.paramsMarked) [[unlikely]] {
        // The mark cannot bring back a cleared list: keep the whole list the call started with.
        m_saved.params.assignUsed(m_params);
        m_saved.paramsMarked = false;
        m_saved.paramsKept = true;
    }
    m_params.clear();
    m_paramValue = 0;
    m_paramsDropped = false;
    m_collectLength = 0;
}

inline void EscapeSequenceParser::clearOsc()
{
    if (!m_oscSwapped && m_oscLengthAtStart > 0) {
        m_osc.swap(m_oscSaved);
        m_oscSwapped = true;
    }
    m_osc.clear();
}

void EscapeSequenceParser::appendOsc(const std::uint8_t* first, const std::uint8_t* last)
{
    const std::size_t room = kMaxOscLength - std::min(m_osc.size(), kMaxOscLength);
    const std::size_t n = std::min(static_cast<std::size_t>(last - first), room);
    m_osc.insert(m_osc.end(), first, first + n);
}

inline void EscapeSequenceParser::separateParam(bool subParameter)
{
    if (m_paramsDropped) {
        return;
    }
    m_params.setLast(clampToInt(m_paramValue));
    m_paramValue = 0;
    m_paramsDropped = !m_params.append(subParameter);
}

inline void EscapeSequenceParser::finishParams()
{
    if (!m_paramsDropped) {
        m_params.setLast(clampToInt(m_paramValue));
    }
}

void EscapeSequenceParser::collectByte(std::uint8_t b)
{
    if (m_collectLength < kMaxIntermediates) {
        m_collect[m_collectLength++] = b;
    }
}

void EscapeSequenceParser::putDcs(std::span<const std::uint8_t> data)
{
    if (m_activeDcs == nullptr || data.empty()) {
        return;
    }
    const std::size_t room = kMaxDcsLength - std::min(m_dcsLength, kMaxDcsLength);
    data = data.first(std::min(data.size(), room));
    if (!data.empty()) {
        m_dcsLength += data.size();
        m_activeDcs->put(data);
    }
}

void EscapeSequenceParser::execute(std::uint8_t code)
{
    if (const ExecuteHandler& handler = executeHandlers[code]) {
        handler();
    } else if (executeHandlerFallback) {
        executeHandlerFallback();
    }
}

void EscapeSequenceParser::dispatchCsi(std::uint8_t final)
{
    finishParams();
    const CsiHandler* handler = csiHandlers.find(collect(), final);
    if (handler != nullptr && *handler) {
        (*handler)(m_params, collect());
    } else if (csiHandlerFallback) {
        csiHandlerFallback(m_params, collect(), final);
    }
}

void EscapeSequenceParser::dispatchEsc(std::uint8_t final)
{
    const auto it = escHandlers.find(SequenceKey(collect(), final));
    if (it != escHandlers.end() && it->second) {
        it->second(collect(), final);
    } else if (escHandlerFallback) {
        escHandlerFallback(collect(), final);
    }
}

void EscapeSequenceParser::hookDcs(std::uint8_t final)
{
    finishParams();
    const auto it = dcsHandlers.find(SequenceKey(collect(), final));
    // A string nobody claims leaves no handler active, so its data reaches no one.
    m_activeDcs = it != dcsHandlers.end() ? it->second.get() : nullptr;
    m_dcsLength = 0;
    if (m_activeDcs != nullptr) {
        m_activeDcs->hook(collect(), m_params, final);
    }
}

void EscapeSequenceParser::dispatchOsc()
{
    const std::span<const std::uint8_t> text = m_osc;
    const auto semicolon = std::find(text.begin(), text.end(), std::uint8_t(';'));
    int command = 0;
    std::span<const std::uint8_t> data;
    if (semicolon == text.end()) {
        command = parseInt(text);
    } else {
        const auto split = static_cast<std::size_t>(semicolon - text.begin());
        command = parseInt(text.first(split));
        data = text.subspan(split + 1);
    }
    const auto it = oscHandlers.find(command);
    if (it != oscHandlers.end() && it->second) {
        it->second(data);
    } else if (oscHandlerFallback) {
        oscHandlerFallback(command);
    }
}

void EscapeSequenceParser::parse(std::span<const std::uint8_t> data)
{
    using S = ParserState;
    using A = ParserAction;

    const std::uint8_t* const bytes = data.data();
    const std::size_t length = data.size();
    m_saved.state = m_currentState;
    m_saved.activeDcs = m_activeDcs;
    m_saved.dcsLength = m_dcsLength;
    m_saved.paramsMarked = m_currentState != S::ground;
    m_saved.paramsKept = false;
    if (m_saved.paramsMarked) {
        m_saved.paramsMark = m_params.mark();
        m_saved.paramValue = m_paramValue;
        m_saved.paramsDropped = m_paramsDropped;
        m_saved.collect = m_collect;
        m_saved.collectLength = m_collectLength;
    }
    m_oscLengthAtStart = m_osc.size();
    m_oscSwapped = false;

    S state = m_currentState;
    std::size_t dcsStart = kNone;
    const std::uint32_t resets = m_resets;
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t b = bytes[i];
        if (state == S::ground && b >= 0x20) {
            // Plain text: one scan, one slice; C1 bytes are text here too.
            const std::size_t end = i + 1 < length ? scanText(bytes, i + 1, length) : length;
            if (printHandler) {
                printHandler(data.subspan(i, end - i));
            }
            i = end;
            // The C0 controls that end a line of text (CR, LF, BS, TAB...): execute and stay in
            // ground, as the table has it (CAN and SUB lead to ground too), without looking
            // them up. ESC goes through the table.
            while (i < length && bytes[i] < 0x20 && bytes[i] != kEsc) {
                execute(bytes[i]);
                ++i;
                if (m_resets != resets) [[unlikely]] {
                    m_resets = resets;
                    dcsStart = kNone;
                    break;
                }
            }
            continue;
        }
        if (state == S::csiParam || state == S::csiEntry) {
            // Digits and semicolons, the bulk of every CSI sequence, without the table: the
            // same param action the table gives them in both states, leading to csiParam.
            if (isDigit(b)) {
                // The whole run of digits in one go, the value held in a register.
                if (!m_paramsDropped) {
                    std::int64_t value = m_paramValue;
                    do {
                        value = value * 10 + (bytes[i] - '0');
                        if (value > kRestartAbove) {
                            value = 0;
                        }
                        ++i;
                    } while (i < length && isDigit(bytes[i]));
                    m_paramValue = value;
                } else {
                    do {
                        ++i;
                    } while (i < length && isDigit(bytes[i]));
                }
                state = S::csiParam;
                continue;
            }
            if (b == ';') {
                separateParam(false);
                state = S::csiParam;
                ++i;
                continue;
            }
            if (b >= 0x40 && b <= 0x7E) {
                // The final byte: csiDispatch and back to ground, as the table has it in both
                // states, without the checks that only other states need.
                dispatchCsi(b);
                if (m_resets != resets) [[unlikely]] {
                    m_resets = resets;
                    dcsStart = kNone;
                }
                state = S::ground;
                ++i;
                continue;
            }
        }

        if (state == S::escape && b == '[') {
            // The '[' of an ESC [ that a chunk boundary split: escape is only ever entered through
            // a clear (ESC itself, or the end of a string), with nothing collected since, so of
            // the table's clear only printStateReset is left to do, then csiEntry.
            if (printStateReset) {
                printStateReset();
            }
            state = S::csiEntry;
            if (m_resets != resets) [[unlikely]] {
                m_resets = resets;
                state = S::ground;
            }
            ++i;
            continue;
        }
        const std::uint8_t entry = kTransitionTable.table[TransitionTable::index(state, b)];
        auto action = static_cast<A>(entry >> 4);
        auto next = static_cast<S>(entry & 0x0F);
        if (action == A::error && b >= TransitionTable::kHighColumn) {
            // Bytes from 0xA0 up have no transitions of their own: ignored where the sequence is
            // being ignored anyway, data inside a DCS string, errors elsewhere.
            if (state == S::csiIgnore || state == S::dcsIgnore) {
                action = A::ignore;
                next = state;
            } else if (state == S::dcsPassthrough) {
                action = A::dcsPut;
                next = state;
            }
        }
        if (state == S::dcsPassthrough && next != S::dcsPassthrough && action != A::dcsUnhook) {
            // Left by CAN, SUB or a C1 control: the data so far is handed over (as a chunk end
            // would), then the string is cancelled, so a later string never reaches this handler.
            if (dcsStart != kNone) {
                putDcs(data.subspan(dcsStart, i - dcsStart));
                dcsStart = kNone;
            }
            m_activeDcs = nullptr;
        }
        switch (action) {
        case A::ignore:
            if (dcsStart != kNone) {
                putDcs(data.subspan(dcsStart, i - dcsStart));
                dcsStart = kNone;
            }
            break;
        case A::error: {
            ParsingState report;
            report.position = static_cast<std::ptrdiff_t>(i);
            report.code = b;
            report.currentState = state;
            report.dcs = dcsStart == kNone ? -1 : static_cast<std::ptrdiff_t>(dcsStart);
            report.osc = m_osc;
            report.collect = collect();
            if (errorHandler && errorHandler(report).abort) {
                // Back to what the call started with; handlers already called keep their effects.
                m_currentState = m_saved.state;
                if (m_saved.state != S::ground) {
                    if (m_saved.paramsKept) {
                        m_params.assignUsed(m_saved.params);
                    } else {
                        m_params.rollBack(m_saved.paramsMark);
                    }
                    m_paramValue = m_saved.paramValue;
                    m_paramsDropped = m_saved.paramsDropped;
                    m_collect = m_saved.collect;
                    m_collectLength = m_saved.collectLength;
                }
                m_activeDcs = m_saved.activeDcs;
                m_dcsLength = m_saved.dcsLength;
                if (m_oscSwapped) {
                    m_osc.swap(m_oscSaved);
                }
                m_osc.resize(m_oscLengthAtStart);
                return;
            }
            break;
        }
        case A::print:
            // Only the ground row prints, and ground text never reaches the table.
            if (printHandler) {
                printHandler(data.subspan(i, 1));
            }
            break;
        case A::execute:
            execute(b);
            break;
        case A::oscStart:
            clearOsc();
            break;
        case A::oscPut: {
            // Takes the whole run of string text at once; C0 controls other than the ends are skipped.
            std::size_t j = i;
            while (j < length) {
                const std::uint8_t c = bytes[j];
                if (c >= 0x20) {
                    const std::size_t end = scanText(bytes, j + 1, length);
                    appendOsc(bytes + j, bytes + end);
                    j = end;
                } else if (c == kBel || c == kCan || c == kSub || c == kEsc) {
                    break;
                } else {
                    ++j;
                }
            }
            i = j;
            state = S::oscString;
            continue;
        }
        case A::oscEnd:
            if (!m_osc.empty() && b != kCan && b != kSub) {
                dispatchOsc();
            }
            clearOsc();
            clearSequence();
            if (printStateReset) {
                printStateReset();
            }
            dcsStart = kNone;
            next = b == kEsc ? S::escape : S::ground;
            break;
        case A::csiDispatch:
            dispatchCsi(b);
            break;
        case A::param:
            if (isDigit(b)) {
                if (!m_paramsDropped) {
                    m_paramValue = m_paramValue * 10 + (b - '0');
                    if (m_paramValue > kRestartAbove) {
                        m_paramValue = 0;
                    }
                }
            } else {
                separateParam(b == ':');
            }
            break;
        case A::collect:
            collectByte(b);
            break;
        case A::escDispatch:
            dispatchEsc(b);
            break;
        case A::clear:
            clearOsc();
            clearSequence();
            if (printStateReset) {
                printStateReset();
            }
            dcsStart = kNone;
            if (next == S::escape && i + 1 < length && bytes[i + 1] == '[') {
                // ESC [ in one step: the '[' clears again what was just cleared, so of its
                // clear only the second printStateReset is left to do, then csiEntry.
                if (printStateReset) {
                    printStateReset();
                }
                next = S::csiEntry;
                ++i;
            }
            break;
        case A::dcsHook:
            hookDcs(b);
            break;
        case A::dcsPut: {
            if (dcsStart == kNone) {
                dcsStart = i;
            }
            std::size_t j = i + 1;
            while (j < length && kDcsData[bytes[j]]) {
                ++j;
            }
            i = j;
            continue;
        }
        case A::dcsUnhook:
            if (m_activeDcs != nullptr) {
                if (dcsStart != kNone) {
                    putDcs(data.subspan(dcsStart, i - dcsStart));
                }
                DcsHandler* handler = std::exchange(m_activeDcs, nullptr);
                handler->unhook();
            }
            clearOsc();
            clearSequence();
            if (printStateReset) {
                printStateReset();
            }
            dcsStart = kNone;
            next = b == kEsc ? S::escape : S::ground;
            break;
        }
        if (m_resets != resets) [[unlikely]] {
            // A handler reset the parser (ESC c): go on from ground with nothing pending.
            m_resets = resets;
            next = S::ground;
            dcsStart = kNone;
        }
        state = next;
        ++i;
    }

    if (state == S::dcsPassthrough && dcsStart != kNone) {
        putDcs(data.subspan(dcsStart));
    }
    m_currentState = state;
}

} // namespace kolvo::term
