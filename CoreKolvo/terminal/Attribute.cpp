/*
 * Hashes colours and attributes for hashed containers, and writes an attribute as SGR parameters.
 * Both hashes fold fields one by one into a seed, the attribute's taking in those of its two
 * colours. The SGR text adds style flags, foreground and background in turn: bold on palette
 * colour 1 gives "0;1;31m".
 */
#include "terminal/Attribute.h"

namespace kolvo::term {

namespace {
void combine(size_t& seed, size_t value)
{
    // Mixing in the shifted seed makes order count, so swapping foreground and background normally
    // changes the hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Appends the SGR parameters of one colour; base is 3 for the foreground and 4 for the background.
void appendColor(std::string& out, const Attribute::Color& color, int base)
{
    if (!color.isAnsi256())
        return;
    const int code = color.code();
    if (code < 8) {
        out += ';' + std::to_string(base) + std::to_string(code);
    } else if (code < 16) {
        // Code 12 gives ";94" as foreground and ";104" as background.
        out += ';' + std::to_string(base + 6) + std::to_string(code - 8);
    } else {
        out += ';' + std::to_string(base) + "8;5;" + std::to_string(code);
    }
}
} // namespace

size_t Attribute::Color::hash() const
{
    size_t seed = 0;
    // The kind alone tells the two defaults apart, as neither mixes in a component.
    combine(seed, static_cast<size_t>(m_kind));
    switch (m_kind) {
    case Kind::ansi256:
        combine(seed, m_a);
        break;
    case Kind::trueColor:
        combine(seed, m_a);
        combine(seed, m_b);
        combine(seed, m_c);
        break;
    case Kind::defaultColor:
    case Kind::defaultInvertedColor:
        break;
    }
    return seed;
}

size_t Attribute::hash() const
{
    size_t seed = 0;
    combine(seed, fg.hash());
    combine(seed, bg.hash());
    combine(seed, style.rawValue);
    return seed;
}

std::string Attribute::toSgr() const
{
    // The leading 0 resets what was set before, so a flag that is off needs no parameter.
    std::string out = "0";
    // dim, italic and crossed-out are not reported: the reply keeps the flags hosts ask back for.
    static constexpr struct {
        CharacterStyle flag;
        const char* parameter;
    } kFlags[] = {
        {CharacterStyle::bold, ";1"},    {CharacterStyle::underline, ";4"}, {CharacterStyle::blink, ";5"},
        {CharacterStyle::inverse, ";7"}, {CharacterStyle::invisible, ";8"},
    };
    for (const auto& f : kFlags) {
        if (style.contains(f.flag))
            out += f.parameter;
    }
    appendColor(out, fg, 3);
    appendColor(out, bg, 4);
    out += 'm';
    return out;
}

} // namespace kolvo::term
