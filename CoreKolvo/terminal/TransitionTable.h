// The parser's state × byte → action and next-state table, built once at compile time.
#pragma once

#include "terminal/ParserState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace kolvo::term {

// One flat array holds a row of 256 cells per state. A parser looks up action and next with the
// same state and byte, then carries the returned state into the next lookup. While the table is
// being built, a later add overwrites an earlier one, so the order of the steps in standard is
// part of the result.
class TransitionTable {
public:
    // Bytes 0xA0-0xFF share column 0xA0, so the last index used is 13 × 256 + 0xA0.
    static constexpr std::size_t kSize = 4095;
    // Also the highest column a lookup can reach; the cells above it in a row are never read.
    static constexpr std::uint8_t kHighColumn = 0xA0;

    // An inclusive byte range, for writing the steps below compactly.
    struct Range {
        std::uint8_t first;
        std::uint8_t last;
    };

    constexpr TransitionTable() = default;

    // Entry: action in the high nibble, next state in the low nibble.
    std::array<std::uint8_t, kSize> table{};

    // Lookups fold high bytes here: state 2 with byte 0xE2 reads 2 × 256 + 0xA0 = 672.
    static constexpr std::size_t index(ParserState state, std::uint8_t byte)
    {
        return static_cast<std::size_t>(state) * 256 + (byte < kHighColumn ? byte : kHighColumn);
    }

    constexpr std::uint8_t entry(ParserState state, std::uint8_t byte) const { return table[index(state, byte)]; }
    constexpr ParserAction action(ParserState state, std::uint8_t byte) const
    {
        // Undoes the packing done in set: an entry of 0x35 is action 3 with next state 5.
        return static_cast<ParserAction>(entry(state, byte) >> 4);
    }
    constexpr ParserState next(ParserState state, std::uint8_t byte) const
    {
        return static_cast<ParserState>(entry(state, byte) & 0x0F);
    }

    // Every byte of codes (each at most 0xA0) in row state gets action > next.
    constexpr void add(std::span<const std::uint8_t> codes, ParserState state, ParserAction action, ParserState next)
    {
        for (const std::uint8_t code : codes) {
            set(state, code, action, next);
        }
    }

    constexpr void add(std::initializer_list<Range> ranges, ParserState state, ParserAction action, ParserState next)
    {
        for (const Range range : ranges) {
            // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never end a
            // range whose last byte is 0xFF.
            for (int code = range.first; code <= range.last; ++code) {
                set(state, static_cast<std::uint8_t>(code), action, next);
            }
        }
    }

    // The table every parser runs: the VT500-series diagram with this terminal's differences.
    static constexpr TransitionTable standard();

private:
    // Writes the column as given, without the folding that index does, so an entry for the high
    // bytes has to be written at 0xA0 itself. Both enum values must fit in four bits, or they
    // would spoil each other's half of the entry.
    constexpr void set(ParserState state, std::uint8_t code, ParserAction action, ParserState next)
    {
        table[static_cast<std::size_t>(state) * 256 + code] =
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(action) << 4 | static_cast<std::uint8_t>(next));
    }
};

constexpr TransitionTable TransitionTable::standard()
{
    using S = ParserState;
    using A = ParserAction;
    const std::initializer_list<Range> printables = {{0x20, 0x7E}};
    // 0x18, 0x1A and 0x1B are left out on purpose: they cancel or restart a sequence from any
    // state, and adding this list to a state must not overwrite those transitions.
    const std::initializer_list<Range> executables = {{0x00, 0x17}, {0x19, 0x19}, {0x1C, 0x1F}};
    const std::initializer_list<Range> printablesAndExecutables = {
        {0x00, 0x17}, {0x19, 0x19}, {0x1C, 0x1F}, {0x20, 0x7E}};

    TransitionTable t;
    // 1. Anything undefined is an error that returns to ground.
    for (int s = 0; s < kParserStateCount; ++s) {
        // Filling each row up to 0xA0 first means a combination that no later step names still has
        // a defined outcome. The states must be numbered from 0 without gaps for the loop to reach
        // them all.
        t.add({{0x00, 0xA0}}, static_cast<S>(s), A::error, S::ground);
    }
    // 2.
    t.add(printables, S::ground, A::print, S::ground);
    // 3. The transitions from anywhere.
    for (int raw = 0; raw < kParserStateCount; ++raw) {
        const auto s = static_cast<S>(raw);
        // These abandon a sequence halfway: 0x18 inside a CSI is executed and the parser is back
        // in ground, with nothing dispatched.
        t.add({{0x18, 0x18}, {0x1A, 0x1A}, {0x99, 0x9A}}, s, A::execute, S::ground);
        t.add({{0x80, 0x8F}}, s, A::execute, S::ground);
        // Includes 0x90 only for the moment; the last line of this loop turns it into the start of
        // a DCS, so it has to stay after this one.
        t.add({{0x90, 0x97}}, s, A::execute, S::ground);
        t.add({{0x9C, 0x9C}}, s, A::ignore, S::ground);
        // An ESC in the middle of a sequence starts a new one. The OSC and DCS passthrough rows
        // replace this entry further down, because there ESC has to finish the string first.
        t.add({{0x1B, 0x1B}}, s, A::clear, S::escape);
        t.add({{0x9D, 0x9D}}, s, A::oscStart, S::oscString);
        t.add({{0x98, 0x98}, {0x9E, 0x9F}}, s, A::ignore, S::sosPmApcString);
        t.add({{0x9B, 0x9B}}, s, A::clear, S::csiEntry);
        t.add({{0x90, 0x90}}, s, A::clear, S::dcsEntry);
    }
    // 4.-11.
    t.add(executables, S::ground, A::execute, S::ground);
    // The state stays the same, so a control character inside an escape or CSI sequence is carried
    // out at once and the sequence then goes on.
    t.add(executables, S::escape, A::execute, S::escape);
    t.add({{0x7F, 0x7F}}, S::escape, A::ignore, S::escape);
    // In an OSC string controls are dropped instead of executed. BEL is among them until the
    // oscEnd line below replaces its entry, so that line must come later.
    t.add(executables, S::oscString, A::ignore, S::oscString);
    t.add(executables, S::csiEntry, A::execute, S::csiEntry);
    t.add({{0x7F, 0x7F}}, S::csiEntry, A::ignore, S::csiEntry);
    t.add(executables, S::csiParam, A::execute, S::csiParam);
    t.add({{0x7F, 0x7F}}, S::csiParam, A::ignore, S::csiParam);
    t.add(executables, S::csiIgnore, A::execute, S::csiIgnore);
    t.add(executables, S::csiIntermediate, A::execute, S::csiIntermediate);
    t.add({{0x7F, 0x7F}}, S::csiIntermediate, A::ignore, S::csiIntermediate);
    t.add(executables, S::escapeIntermediate, A::execute, S::escapeIntermediate);
    t.add({{0x7F, 0x7F}}, S::escapeIntermediate, A::ignore, S::escapeIntermediate);
    // 12.-13. OSC.
    t.add({{0x5D, 0x5D}}, S::escape, A::oscStart, S::oscString);
    t.add(printables, S::oscString, A::oscPut, S::oscString);
    t.add({{0x7F, 0x7F}}, S::oscString, A::oscPut, S::oscString);
    // Overrides both the ignored BEL and the transitions from anywhere, so that leaving the string
    // reports oscEnd. The 0x9C entry holds only until step 33 makes that byte text.
    t.add({{0x9C, 0x9C}, {0x1B, 0x1B}, {0x18, 0x18}, {0x1A, 0x1A}, {0x07, 0x07}}, S::oscString, A::oscEnd, S::ground);
    t.add({{0x1C, 0x1F}}, S::oscString, A::ignore, S::oscString);
    // 14.-15. SOS, PM, APC: contents ignored.
    t.add({{0x58, 0x58}, {0x5E, 0x5F}}, S::escape, A::ignore, S::sosPmApcString);
    t.add(printablesAndExecutables, S::sosPmApcString, A::ignore, S::sosPmApcString);
    t.add({{0x9C, 0x9C}}, S::sosPmApcString, A::ignore, S::ground);
    t.add({{0x7F, 0x7F}}, S::sosPmApcString, A::ignore, S::sosPmApcString);
    // 16.-22. CSI; a colon separates parameters like a semicolon.
    t.add({{0x5B, 0x5B}}, S::escape, A::clear, S::csiEntry);
    // A final byte straight after the introducer dispatches without any parameter, as in CSI H.
    t.add({{0x40, 0x7E}}, S::csiEntry, A::csiDispatch, S::ground);
    t.add({{0x30, 0x39}, {0x3B, 0x3B}}, S::csiEntry, A::param, S::csiParam);
    // A private marker is accepted only as the first byte. In CSI ? 25 h the "?" is collected, 2
    // and 5 are parameters, and h dispatches.
    t.add({{0x3C, 0x3F}}, S::csiEntry, A::collect, S::csiParam);
    t.add({{0x30, 0x39}, {0x3B, 0x3B}}, S::csiParam, A::param, S::csiParam);
    t.add({{0x40, 0x7E}}, S::csiParam, A::csiDispatch, S::ground);
    // A marker after a parameter makes the sequence malformed. It goes to csiIgnore, which
    // swallows the rest up to the final byte, so its tail is not printed as text.
    t.add({{0x3C, 0x3F}}, S::csiParam, A::ignore, S::csiIgnore);
    t.add({{0x3A, 0x3A}}, S::csiParam, A::param, S::csiParam);
    t.add({{0x20, 0x3F}, {0x7F, 0x7F}}, S::csiIgnore, A::ignore, S::csiIgnore);
    // The final byte ends the ignored sequence without a csiDispatch.
    t.add({{0x40, 0x7E}}, S::csiIgnore, A::ignore, S::ground);
    t.add({{0x20, 0x2F}}, S::csiEntry, A::collect, S::csiIntermediate);
    t.add({{0x20, 0x2F}}, S::csiIntermediate, A::collect, S::csiIntermediate);
    // Parameters may not follow an intermediate byte, so CSI ! 1 p is consumed without being
    // dispatched.
    t.add({{0x30, 0x3F}}, S::csiIntermediate, A::ignore, S::csiIgnore);
    t.add({{0x40, 0x7E}}, S::csiIntermediate, A::csiDispatch, S::ground);
    t.add({{0x20, 0x2F}}, S::csiParam, A::collect, S::csiIntermediate);
    // 23.-25. ESC.
    t.add({{0x20, 0x2F}}, S::escape, A::collect, S::escapeIntermediate);
    t.add({{0x20, 0x2F}}, S::escapeIntermediate, A::collect, S::escapeIntermediate);
    t.add({{0x30, 0x7E}}, S::escapeIntermediate, A::escDispatch, S::ground);
    // The gaps are the bytes that open longer sequences: 0x50, 0x58, 0x5B, 0x5D, 0x5E and 0x5F.
    // Covering them here would overwrite the entries made for them above.
    t.add({{0x30, 0x4F}, {0x51, 0x57}, {0x59, 0x5A}, {0x5C, 0x5C}, {0x60, 0x7E}}, S::escape, A::escDispatch, S::ground);
    t.add({{0x50, 0x50}}, S::escape, A::clear, S::dcsEntry);
    // 26.-31. DCS.
    t.add(executables, S::dcsEntry, A::ignore, S::dcsEntry);
    t.add({{0x7F, 0x7F}}, S::dcsEntry, A::ignore, S::dcsEntry);
    t.add({{0x20, 0x2F}}, S::dcsEntry, A::collect, S::dcsIntermediate);
    t.add({{0x3A, 0x3A}}, S::dcsEntry, A::ignore, S::dcsIgnore);
    t.add({{0x30, 0x39}, {0x3B, 0x3B}}, S::dcsEntry, A::param, S::dcsParam);
    t.add({{0x3C, 0x3F}}, S::dcsEntry, A::collect, S::dcsParam);
    t.add(executables, S::dcsIgnore, A::ignore, S::dcsIgnore);
    // There is no final byte to wait for here: printable text is swallowed until a transition from
    // anywhere, such as ESC or 0x9C, leaves the state.
    t.add({{0x20, 0x7F}}, S::dcsIgnore, A::ignore, S::dcsIgnore);
    t.add(executables, S::dcsParam, A::ignore, S::dcsParam);
    t.add({{0x7F, 0x7F}}, S::dcsParam, A::ignore, S::dcsParam);
    t.add({{0x30, 0x39}, {0x3B, 0x3B}}, S::dcsParam, A::param, S::dcsParam);
    // Unlike in csiParam, a colon is not a separator in a DCS header and discards the whole
    // string.
    t.add({{0x3A, 0x3A}, {0x3C, 0x3F}}, S::dcsParam, A::ignore, S::dcsIgnore);
    t.add({{0x20, 0x2F}}, S::dcsParam, A::collect, S::dcsIntermediate);
    t.add(executables, S::dcsIntermediate, A::ignore, S::dcsIntermediate);
    t.add({{0x7F, 0x7F}}, S::dcsIntermediate, A::ignore, S::dcsIntermediate);
    t.add({{0x20, 0x2F}}, S::dcsIntermediate, A::collect, S::dcsIntermediate);
    t.add({{0x30, 0x3F}}, S::dcsIntermediate, A::ignore, S::dcsIgnore);
    // The final byte of the header hooks the handler, and what follows is data. The next two lines
    // do the same for headers without intermediates or without parameters.
    t.add({{0x40, 0x7E}}, S::dcsIntermediate, A::dcsHook, S::dcsPassthrough);
    t.add({{0x40, 0x7E}}, S::dcsParam, A::dcsHook, S::dcsPassthrough);
    t.add({{0x40, 0x7E}}, S::dcsEntry, A::dcsHook, S::dcsPassthrough);
    // Control characters such as line feeds are passed on as data here, not executed.
    t.add(printablesAndExecutables, S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
    t.add({{0x7F, 0x7F}}, S::dcsPassthrough, A::ignore, S::dcsPassthrough);
    // Replaces the transitions from anywhere for these two bytes, so that the hook is paired with
    // an unhook when the string ends.
    t.add({{0x1B, 0x1B}, {0x9C, 0x9C}}, S::dcsPassthrough, A::dcsUnhook, S::ground);
    // 32. UTF-8 lead and continuation bytes are OSC text.
    t.add({{0xA0, 0xA0}}, S::oscString, A::oscPut, S::oscString);
    // 33. So are 0x80-0x9F: with UTF-8 they are continuation bytes (0x9C too), so only BEL and
    // ESC \ end an OSC string and a title comes out the same however the stream is cut.
    t.add({{0x80, 0x9F}}, S::oscString, A::oscPut, S::oscString);
    return t;
}

// Being constexpr, it is evaluated by the compiler: a write outside the array would fail the
// build, and parsers share one read-only table with no start-up cost.
inline constexpr TransitionTable kTransitionTable = TransitionTable::standard();

} // namespace kolvo::term
