/*
 * Converts cells between their stored integer code and text. Plain scalars are handled without a
 * lookup, while clusters go through the terminal's GraphemeTable both when stored and when read.
 * Reading never fails on a bad code but yields a substitute, and the UTF-8 helpers at the end
 * likewise replace invalid input.
 */
#include "terminal/CharData.h"

#include "terminal/GraphemeTable.h"
#include "terminal/PayloadRegistry.h"

#include <cassert>

namespace kolvo::term {

namespace {
bool isScalar(int32_t code)
{
    // Surrogates are excluded: they are halves of UTF-16 pairs, not characters.
    return code >= 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF);
}
} // namespace

CharData::CharData(Attribute attr, std::u32string_view ch, int8_t size, GraphemeTable& graphemes)
    : code(graphemes.encode(ch)), width(size), attribute(attr)
{
}

void CharData::setValue(char32_t ch, int32_t size)
{
    // The width is narrowed to 8 bits below; 200 would end up as -56.
    assert(size >= -128 && size <= 127);
    code = scalarCode(ch);
    width = static_cast<int8_t>(size);
}

void CharData::setValue(std::u32string_view ch, int32_t size, GraphemeTable& graphemes)
{
    assert(size >= -128 && size <= 127);
    code = graphemes.encode(ch);
    width = static_cast<int8_t>(size);
}

void CharData::appendCharacter(std::u32string& out, const GraphemeTable& graphemes) const
{
    assert(code >= 0);
    // The base itself names no cluster, so it takes this branch and, being above 0x10FFFF, reads
    // as a space.
    if (code <= kGraphemeBase) {
        out += isScalar(code) ? static_cast<char32_t>(code) : U' ';
        return;
    }
    const std::u32string* cluster = graphemes.decode(code);
    if (cluster)
        out += *cluster;
    else
        out += U' ';
}

std::u32string CharData::getCharacter(const GraphemeTable& graphemes) const
{
    std::u32string out;
    appendCharacter(out, graphemes);
    return out;
}

const std::any* CharData::getPayload(const PayloadRegistry& registry) const
{
    return payload.target(registry);
}

std::string CharData::debugDescription() const
{
    std::string out = "CharData: " + std::to_string(code) + " ";
    // No table is at hand here, so a cluster shows as "?".
    if (isScalar(code)) {
        const char32_t c = static_cast<char32_t>(code);
        out += toUtf8(std::u32string_view(&c, 1));
    } else {
        out += '?';
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c)
{
    // Replaced before the length is chosen, so an invalid value takes the three-byte branch.
    if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE2, 0x82, 0xAC: its top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(std::u32string_view text)
{
    std::string out;
    // A lower bound, as each scalar takes at least one byte.
    out.reserve(text.size());
    for (const char32_t c : text)
        appendUtf8(out, c);
    return out;
}

} // namespace kolvo::term
