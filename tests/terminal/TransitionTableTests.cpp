// The table built from the ordered steps against the resulting table written out state by state.
#include "terminal/TransitionTable.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace kolvo::term {
namespace {

using S = ParserState;
using A = ParserAction;

// A range of table columns with both ends included; a single byte is written with first equal to
// last.
struct Span {
    int first;
    int last;
};

// What the parser does on a byte and the state it is in afterwards.
struct Entry {
    A action;
    S next;
};

// The resulting table, transcribed row by row rather than replayed step by step. Column 0xA0
// stands for every byte from 0xA0 up.
class ExpectedTable {
public:
    // Later writes replace earlier ones, so the order matters: error fills the row first, then the
    // transitions shared by the states, then each state's own exceptions. Moving the shared block
    // below the rows would undo exceptions such as the OSC and DCS handling of ESC.
    ExpectedTable()
    {
        for (int s = 0; s < kParserStateCount; ++s) {
            const auto state = static_cast<S>(s);
            // A byte a row does not mention is an error.
            set(state, {{0x00, 0xA0}}, A::error, S::ground);
            // What holds in every state unless its row says otherwise.
            set(state, {{0x18, 0x18}, {0x1A, 0x1A}}, A::execute, S::ground);
            set(state, {{0x1B, 0x1B}}, A::clear, S::escape);
            set(state, {{0x80, 0x8F}, {0x91, 0x97}, {0x99, 0x9A}}, A::execute, S::ground);
            set(state, {{0x90, 0x90}}, A::clear, S::dcsEntry);
            set(state, {{0x98, 0x98}, {0x9E, 0x9F}}, A::ignore, S::sosPmApcString);
            set(state, {{0x9B, 0x9B}}, A::clear, S::csiEntry);
            set(state, {{0x9C, 0x9C}}, A::ignore, S::ground);
            set(state, {{0x9D, 0x9D}}, A::oscStart, S::oscString);
            set(state, {{0xA0, 0xA0}}, A::error, S::ground);
        }

        // row() leaves out 0x18, 0x1A and 0x1B, so the shared cancel and escape entries remain in
        // force here and in the rows below.
        row(S::ground, A::execute, S::ground);
        set(S::ground, {{0x20, 0x7E}}, A::print, S::ground);
        set(S::ground, {{0x7F, 0x7F}}, A::error, S::ground);

        // The gaps in the escDispatch spans are the bytes that open a longer sequence. Each
        // matches an 8-bit control 0x40 higher: 0x5B leads to csiEntry just as 0x9B does, and 0x50
        // to dcsEntry like 0x90.
        row(S::escape, A::execute, S::escape);
        set(S::escape, {{0x20, 0x2F}}, A::collect, S::escapeIntermediate);
        set(S::escape, {{0x30, 0x4F}, {0x51, 0x57}, {0x59, 0x5A}, {0x5C, 0x5C}, {0x60, 0x7E}}, A::escDispatch,
            S::ground);
        set(S::escape, {{0x50, 0x50}}, A::clear, S::dcsEntry);
        set(S::escape, {{0x58, 0x58}, {0x5E, 0x5F}}, A::ignore, S::sosPmApcString);
        set(S::escape, {{0x5B, 0x5B}}, A::clear, S::csiEntry);
        set(S::escape, {{0x5D, 0x5D}}, A::oscStart, S::oscString);
        set(S::escape, {{0x7F, 0x7F}}, A::ignore, S::escape);

        // After an intermediate byte the openers lose their meaning: 0x5B is an ordinary final
        // byte here and is dispatched.
        row(S::escapeIntermediate, A::execute, S::escapeIntermediate);
        set(S::escapeIntermediate, {{0x20, 0x2F}}, A::collect, S::escapeIntermediate);
        set(S::escapeIntermediate, {{0x30, 0x7E}}, A::escDispatch, S::ground);
        set(S::escapeIntermediate, {{0x7F, 0x7F}}, A::ignore, S::escapeIntermediate);

        // The bytes 0x3C-0x3F are collected only in this first position. In ESC [ ? 2 5 h the
        // question mark is collected, the digits are parameters in csiParam and h dispatches. A
        // leading colon is an error, unlike one after a digit.
        row(S::csiEntry, A::execute, S::csiEntry);
        set(S::csiEntry, {{0x20, 0x2F}}, A::collect, S::csiIntermediate);
        set(S::csiEntry, {{0x30, 0x39}, {0x3B, 0x3B}}, A::param, S::csiParam);
        set(S::csiEntry, {{0x3A, 0x3A}}, A::error, S::ground);
        set(S::csiEntry, {{0x3C, 0x3F}}, A::collect, S::csiParam);
        set(S::csiEntry, {{0x40, 0x7E}}, A::csiDispatch, S::ground);
        set(S::csiEntry, {{0x7F, 0x7F}}, A::ignore, S::csiEntry);

        // The param span includes the colon 0x3A. A marker that comes late spoils the sequence: in
        // ESC [ 1 ? h the question mark leads to csiIgnore and the h is swallowed there.
        row(S::csiParam, A::execute, S::csiParam);
        set(S::csiParam, {{0x20, 0x2F}}, A::collect, S::csiIntermediate);
        set(S::csiParam, {{0x30, 0x3B}}, A::param, S::csiParam);
        set(S::csiParam, {{0x3C, 0x3F}}, A::ignore, S::csiIgnore);
        set(S::csiParam, {{0x40, 0x7E}}, A::csiDispatch, S::ground);
        set(S::csiParam, {{0x7F, 0x7F}}, A::ignore, S::csiParam);

        // Parameters may not follow an intermediate byte, so 0x30-0x3F sends the rest of the
        // sequence to csiIgnore.
        row(S::csiIntermediate, A::execute, S::csiIntermediate);
        set(S::csiIntermediate, {{0x20, 0x2F}}, A::collect, S::csiIntermediate);
        set(S::csiIntermediate, {{0x30, 0x3F}}, A::ignore, S::csiIgnore);
        set(S::csiIntermediate, {{0x40, 0x7E}}, A::csiDispatch, S::ground);
        set(S::csiIntermediate, {{0x7F, 0x7F}}, A::ignore, S::csiIntermediate);

        // A final byte still ends the sequence but dispatches nothing. Control characters inside
        // it are executed all the same.
        row(S::csiIgnore, A::execute, S::csiIgnore);
        set(S::csiIgnore, {{0x20, 0x3F}}, A::ignore, S::csiIgnore);
        set(S::csiIgnore, {{0x40, 0x7E}}, A::ignore, S::ground);
        set(S::csiIgnore, {{0x7F, 0x7F}}, A::ignore, S::csiIgnore);

        // Text is discarded until a shared entry leaves the state, such as 0x9C or ESC. Column
        // 0xA0 keeps its shared error entry, so a byte from 0xA0 up also returns to ground.
        row(S::sosPmApcString, A::ignore, S::sosPmApcString);
        set(S::sosPmApcString, {{0x20, 0x7F}}, A::ignore, S::sosPmApcString);

        // 0x07 lies inside the span that row() fills, so its oscEnd entry has to be written
        // afterwards. ESC, 0x18 and 0x1A finish the string too, and all of them go to ground
        // rather than to escape.
        row(S::oscString, A::ignore, S::oscString);
        set(S::oscString, {{0x07, 0x07}}, A::oscEnd, S::ground);
        set(S::oscString, {{0x20, 0x7F}}, A::oscPut, S::oscString);
        set(S::oscString, {{0x18, 0x18}, {0x1A, 0x1B}}, A::oscEnd, S::ground);
        set(S::oscString, {{0xA0, 0xA0}}, A::oscPut, S::oscString);
        // Corrected: every byte 0x80-0x9F is string data (the 8-bit ST 0x9C included, being a
        // UTF-8 continuation byte), where the original row had the transitions from anywhere and
        // 0x9C oscEnd > ground.
        set(S::oscString, {{0x80, 0x9F}}, A::oscPut, S::oscString);

        // Unlike the CSI states, control characters are ignored here instead of executed, and a
        // leading colon leads to dcsIgnore instead of an error.
        row(S::dcsEntry, A::ignore, S::dcsEntry);
        set(S::dcsEntry, {{0x20, 0x2F}}, A::collect, S::dcsIntermediate);
        set(S::dcsEntry, {{0x30, 0x39}, {0x3B, 0x3B}}, A::param, S::dcsParam);
        set(S::dcsEntry, {{0x3A, 0x3A}}, A::ignore, S::dcsIgnore);
        set(S::dcsEntry, {{0x3C, 0x3F}}, A::collect, S::dcsParam);
        set(S::dcsEntry, {{0x40, 0x7E}}, A::dcsHook, S::dcsPassthrough);
        set(S::dcsEntry, {{0x7F, 0x7F}}, A::ignore, S::dcsEntry);

        // The colon is no parameter byte here, in contrast to csiParam: it makes the whole string
        // ignored.
        row(S::dcsParam, A::ignore, S::dcsParam);
        set(S::dcsParam, {{0x20, 0x2F}}, A::collect, S::dcsIntermediate);
        set(S::dcsParam, {{0x30, 0x39}, {0x3B, 0x3B}}, A::param, S::dcsParam);
        set(S::dcsParam, {{0x3A, 0x3A}, {0x3C, 0x3F}}, A::ignore, S::dcsIgnore);
        set(S::dcsParam, {{0x40, 0x7E}}, A::dcsHook, S::dcsPassthrough);
        set(S::dcsParam, {{0x7F, 0x7F}}, A::ignore, S::dcsParam);

        // There is no exit on a final byte as in csiIgnore, since the data after it must be
        // swallowed as well. Shared entries such as ESC and 0x9C end the state.
        row(S::dcsIgnore, A::ignore, S::dcsIgnore);
        set(S::dcsIgnore, {{0x20, 0x7F}}, A::ignore, S::dcsIgnore);

        // As in csiIntermediate, a parameter byte after an intermediate one is malformed and turns
        // the rest into ignored input.
        row(S::dcsIntermediate, A::ignore, S::dcsIntermediate);
        set(S::dcsIntermediate, {{0x20, 0x2F}}, A::collect, S::dcsIntermediate);
        set(S::dcsIntermediate, {{0x30, 0x3F}}, A::ignore, S::dcsIgnore);
        set(S::dcsIntermediate, {{0x40, 0x7E}}, A::dcsHook, S::dcsPassthrough);
        set(S::dcsIntermediate, {{0x7F, 0x7F}}, A::ignore, S::dcsIntermediate);

        // Most control characters are data here and are passed on, but 0x18 and 0x1A keep execute
        // > ground. The last line of this block replaces the shared entries for ESC and 0x9C, so
        // that both end the data with dcsUnhook.
        row(S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
        set(S::dcsPassthrough, {{0x20, 0x7E}}, A::dcsPut, S::dcsPassthrough);
        set(S::dcsPassthrough, {{0x7F, 0x7F}}, A::ignore, S::dcsPassthrough);
        set(S::dcsPassthrough, {{0x1B, 0x1B}, {0x9C, 0x9C}}, A::dcsUnhook, S::ground);
    }

    // Takes a column from 0 to 0xA0, not a raw byte: bytes above 0xA0 have no column of their own
    // and would index past the row.
    Entry at(S state, int column) const { return m_entries[static_cast<int>(state)][column]; }

private:
    // The row's entry for E (0x00-0x17, 0x19, 0x1C-0x1F).
    void row(S state, A action, S next) { set(state, {{0x00, 0x17}, {0x19, 0x19}, {0x1C, 0x1F}}, action, next); }

    // Overwrites whatever the columns held before, which is what lets the constructor go from
    // general entries to exceptions.
    void set(S state, std::initializer_list<Span> spans, A action, S next)
    {
        for (const Span span : spans) {
            for (int b = span.first; b <= span.last; ++b) {
                m_entries[static_cast<int>(state)][b] = {action, next};
            }
        }
    }

    // 0xA1 columns: one for each byte 0x00-0x9F and a shared one for the rest.
    Entry m_entries[kParserStateCount][0xA1] = {};
};

// Gives text such as print > ground, so that a failed comparison shows names instead of raw enum
// values.
std::string describe(Entry entry)
{
    return std::string(toString(entry.action)) + " > " + std::string(toString(entry.next));
}

// Compares action and next state together, and goes on after a mismatch so that one run lists all
// differing entries.
TEST(TransitionTable, EveryEntryMatchesTheResultingTable)
{
    const ExpectedTable expected;
    const TransitionTable& built = kTransitionTable;
    for (int s = 0; s < kParserStateCount; ++s) {
        const auto state = static_cast<S>(s);
        for (int column = 0; column <= 0xA0; ++column) {
            const Entry want = expected.at(state, column);
            const Entry got{built.action(state, static_cast<std::uint8_t>(column)),
                            built.next(state, static_cast<std::uint8_t>(column))};
            EXPECT_EQ(describe(got), describe(want))
                << "state " << toString(state) << ", byte 0x" << std::hex << column;
        }
    }
}

// The table is looked up with raw bytes, so folding 0xA0-0xFF into one column must happen inside
// it. The range checks guard against entries that would cast to an action or state that does not
// exist.
TEST(TransitionTable, HighBytesShareColumnA0AndNoEntryIsOutOfRange)
{
    for (int s = 0; s < kParserStateCount; ++s) {
        const auto state = static_cast<S>(s);
        for (int b = 0xA0; b <= 0xFF; ++b) {
            EXPECT_EQ(kTransitionTable.entry(state, static_cast<std::uint8_t>(b)), kTransitionTable.entry(state, 0xA0));
        }
        for (int column = 0; column <= 0xA0; ++column) {
            const std::uint8_t entry = kTransitionTable.entry(state, static_cast<std::uint8_t>(column));
            // An entry packs the action into the high four bits and the next state into the low
            // four: 0xB1 is action 11 and state 1.
            EXPECT_LT(entry >> 4, kParserActionCount);
            EXPECT_LT(entry & 0x0F, kParserStateCount);
        }
    }
    // Rows are 256 entries apart although columns beyond 0xA0 are not used. The last state with
    // byte 0xFF therefore lands on 13 * 256 + 160 = 3488, the highest index a lookup can give.
    EXPECT_EQ(TransitionTable::index(S::dcsPassthrough, 0xFF), 13u * 256 + 0xA0);
    EXPECT_LT(TransitionTable::index(S::dcsPassthrough, 0xFF), TransitionTable::kSize);
}

// Spells out entries where neighbouring bytes or similar states differ, independently of
// ExpectedTable, so a slip made in both big tables would still show up here.
TEST(TransitionTable, NamedEdgeEntries)
{
    struct Case {
        S state;
        std::uint8_t byte;
        A action;
        S next;
    };
    const Case cases[] = {
        {S::ground, 0x41, A::print, S::ground},
        {S::csiParam, 0x3A, A::param, S::csiParam},
        {S::csiEntry, 0x3A, A::error, S::ground},
        {S::escape, 0x18, A::execute, S::ground},
        {S::escape, 0x19, A::execute, S::escape},
        {S::dcsPassthrough, 0x18, A::execute, S::ground},
        {S::dcsPassthrough, 0x19, A::dcsPut, S::dcsPassthrough},
        {S::sosPmApcString, 0x9C, A::ignore, S::ground},
        {S::sosPmApcString, 0xC3, A::error, S::ground},
        {S::oscString, 0x9C, A::oscPut, S::oscString}, // corrected: was oscEnd > ground
        {S::oscString, 0x9B, A::oscPut, S::oscString}, // corrected: was clear > csiEntry
        {S::oscString, 0xE2, A::oscPut, S::oscString},
        {S::oscString, 0x07, A::oscEnd, S::ground},
    };
    for (const Case& c : cases) {
        // The cast makes the byte print as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(kTransitionTable.action(c.state, c.byte), c.action) << toString(c.state) << " " << int(c.byte);
        EXPECT_EQ(kTransitionTable.next(c.state, c.byte), c.next) << toString(c.state) << " " << int(c.byte);
    }
    for (int s = 0; s < kParserStateCount; ++s) {
        const auto state = static_cast<S>(s);
        // The packed bytes are literals on purpose of the check: renumbering the actions or states
        // changes them even when the names still match. ESC has three outcomes, as the two
        // data-carrying states must close their string first.
        const std::uint8_t want = state == S::oscString        ? 0x60  // oscEnd > ground
                                  : state == S::dcsPassthrough ? 0xE0  // dcsUnhook > ground
                                                               : 0xB1; // clear > escape
        EXPECT_EQ(kTransitionTable.entry(state, 0x1B), want) << toString(state);
    }
}

// Raw values 0 to 13 map to states. 14 is the first one past the end and must give an empty
// result, not a state cast from an invalid number.
TEST(TransitionTable, StateRawValues)
{
    EXPECT_EQ(parserStateFromRaw(13), S::dcsPassthrough);
    EXPECT_EQ(parserStateFromRaw(0), S::ground);
    EXPECT_FALSE(parserStateFromRaw(14).has_value());
    EXPECT_FALSE(parserStateFromRaw(255).has_value());
}

} // namespace
} // namespace kolvo::term
