#pragma once

// One cell of the screen or the scroll-back: a character, its column width, an optional payload
// handle and an attribute, in 16 bytes with no references, so lines are flat arrays of cells.

#include "terminal/Attribute.h"
#include "terminal/TinyAtom.h"

#include <any>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvo::term {

class GraphemeTable;
class PayloadRegistry;

struct CharData {
    /// Codes below this are Unicode scalars stored directly; codes above it name a cluster of
    /// the terminal's GraphemeTable.
    static constexpr int32_t kGraphemeBase = 0x400000;

    /// The character: 0 for an empty cell, a scalar, or a grapheme code.
    int32_t code = 0;
    /// Columns the character takes: 1, or 2 for a wide one (whose second column is a cell of its
    /// own); 0 for a mark that could not be joined.
    int8_t width = 1;
    Attribute attribute = defaultAttribute;
    TinyAtom payload;
    /// Always 0. Not stored: the space goes to keeping the cell at 16 bytes.
    // NOLINTNEXTLINE(readability-identifier-naming): the cell field's own name.
    static constexpr uint8_t unused = 0;

    /// Default colours, no style: every blank cell the screen model makes, and the terminal's
    /// initial current attribute.
    static const Attribute defaultAttribute;
    /// Code 0, width 1, no payload, the default attribute: the fill of blank lines.
    static const CharData Null;

    constexpr CharData() = default;
    /// A cell of one scalar (no table needed).
    constexpr CharData(Attribute attr, char32_t ch, int8_t size) : code(scalarCode(ch)), width(size), attribute(attr) {}
    /// A cell of any character; a cluster of several scalars gets a code from the table.
    CharData(Attribute attr, std::u32string_view ch, int8_t size, GraphemeTable& graphemes);

    /// Replaces character and width; attribute and payload stay. size must fit in -128..127.
    void setValue(char32_t ch, int32_t size);
    void setValue(std::u32string_view ch, int32_t size, GraphemeTable& graphemes);

    /// The character; an invalid scalar or an unknown grapheme code reads as a space, code 0 as U+0000.
    std::u32string getCharacter(const GraphemeTable& graphemes) const;
    /// Appends getCharacter() to out without a temporary string.
    void appendCharacter(std::u32string& out, const GraphemeTable& graphemes) const;

    constexpr bool isSimpleRune() const { return code < kGraphemeBase; }
    constexpr bool hasPayload() const { return payload.code != 0; }
    void setPayload(TinyAtom atom) { payload = atom; }
    /// The payload registered under the cell's atom, or nullptr.
    const std::any* getPayload(const PayloadRegistry& registry) const;

    /// "CharData: " + the code in decimal + " " + the scalar, or "?" for anything else.
    std::string debugDescription() const;

    friend constexpr bool operator==(const CharData&, const CharData&) = default;

private:
    static constexpr int32_t scalarCode(char32_t ch)
    {
        return ch < static_cast<char32_t>(kGraphemeBase) ? static_cast<int32_t>(ch) : 0xFFFD;
    }
};

inline constexpr Attribute CharData::defaultAttribute{Attribute::Color::defaultColor(),
                                                      Attribute::Color::defaultColor(), CharacterStyle::none};
inline constexpr CharData CharData::Null{};

static_assert(sizeof(CharData) == 16, "a cell is 16 bytes");

/// Appends the UTF-8 form of one scalar; an invalid scalar becomes U+FFFD.
void appendUtf8(std::string& out, char32_t c);

/// The UTF-8 form of a sequence of scalars; invalid scalars become U+FFFD.
std::string toUtf8(std::u32string_view text);

} // namespace kolvo::term
