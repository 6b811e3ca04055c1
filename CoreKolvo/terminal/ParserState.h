// The escape-sequence parser's states and actions (the DEC VT500-series parser diagram).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kolvo::term {

// The values run without a gap from 0 to 13, which parserStateFromRaw needs to accept a plain
// range and toString needs to use the value as an array index.
enum class ParserState : std::uint8_t {
    ground = 0,
    escape = 1,
    escapeIntermediate = 2,
    csiEntry = 3,
    csiParam = 4,
    csiIntermediate = 5,
    csiIgnore = 6,
    sosPmApcString = 7,
    oscString = 8,
    dcsEntry = 9,
    dcsParam = 10,
    dcsIgnore = 11,
    dcsIntermediate = 12,
    dcsPassthrough = 13,
};

// One past dcsPassthrough (13). A new state needs this raised and its name added at the matching
// place in toString.
inline constexpr int kParserStateCount = 14;

// None for a raw value of 14 or more.
constexpr std::optional<ParserState> parserStateFromRaw(std::uint8_t raw)
{
    if (raw >= kParserStateCount) {
        return std::nullopt;
    }
    return static_cast<ParserState>(raw);
}

// The action code sits in a table entry's high nibble; 15 is never written.
enum class ParserAction : std::uint8_t {
    ignore = 0,
    error = 1,
    print = 2,
    execute = 3,
    oscStart = 4,
    oscPut = 5,
    oscEnd = 6,
    csiDispatch = 7,
    param = 8,
    collect = 9,
    escDispatch = 10,
    clear = 11,
    dcsHook = 12,
    dcsPut = 13,
    dcsUnhook = 14,
};

// One past dcsUnhook (14), so 15, which a nibble can also hold, has no name and prints as
// "invalid".
inline constexpr int kParserActionCount = 15;

constexpr std::string_view toString(ParserState state)
{
    // Must keep the order of the enum values. A name too many fails to compile, but one too few
    // leaves an empty string at the end with no error.
    constexpr std::string_view names[kParserStateCount] = {
        "ground",          "escape",    "escapeIntermediate", "csiEntry",       "csiParam",
        "csiIntermediate", "csiIgnore", "sosPmApcString",     "oscString",      "dcsEntry",
        "dcsParam",        "dcsIgnore", "dcsIntermediate",    "dcsPassthrough",
    };
    const auto raw = static_cast<std::uint8_t>(state);
    // A cast can put any byte into the enum, so the range is checked before the array is read: 14
    // gives "invalid".
    return raw < kParserStateCount ? names[raw] : std::string_view("invalid");
}

constexpr std::string_view toString(ParserAction action)
{
    // Indexed by action value in the same way: entry 7 is "csiDispatch".
    constexpr std::string_view names[kParserActionCount] = {
        "ignore", "error",   "print",       "execute", "oscStart", "oscPut", "oscEnd",    "csiDispatch",
        "param",  "collect", "escDispatch", "clear",   "dcsHook",  "dcsPut", "dcsUnhook",
    };
    const auto raw = static_cast<std::uint8_t>(action);
    return raw < kParserActionCount ? names[raw] : std::string_view("invalid");
}

} // namespace kolvo::term
