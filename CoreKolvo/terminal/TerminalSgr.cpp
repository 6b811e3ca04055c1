// SGR, ECMA-48 8.3.117, with the xterm extended colours (ITU T.416 forms).
#include "terminal/Terminal.h"

#include <algorithm>
#include <string>

namespace kolvo::term {

namespace {

using CellColor = Attribute::Color;

// Saturates rather than wraps: 300 becomes 255, where a bare cast would give 44, and a negative
// value becomes 0. Palette indexes pass through here as well as RGB components, so 38;5;300
// selects entry 255.
std::uint8_t channel(std::int32_t value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Flattens the list for the log line about an unknown code. Sub-parameters get the same comma as
// the others, so 4:3 and 4;3 both read "[4, 3]".
std::string listText(const Params& pars)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(pars[i]);
    }
    return text + "]";
}

// 38;5;N and 38;2;R;G;B: the semicolon forms take exactly their values, and the walk goes on
// after them. Returns the index of the next parameter to apply.
std::size_t semicolonColor(const Params& pars, std::size_t i, std::optional<CellColor>& color)
{
    const std::size_t n = pars.size();
    // Returning n ends the caller's walk with color still empty. The codes before the introducer
    // keep their effect.
    if (i + 1 >= n) {
        return n;
    }
    switch (pars[i + 1]) {
    case 5:
        if (i + 2 >= n) {
            return n;
        }
        color = CellColor::ansi256(channel(pars[i + 2]));
        return i + 3;
    case 2:
        // A cut-off form swallows what is left of the list: in 38;2;10;20 the 10 and 20 must not
        // be read as codes of their own.
        if (i + 4 >= n) {
            return n;
        }
        color = CellColor::trueColor(channel(pars[i + 2]), channel(pars[i + 3]), channel(pars[i + 4]));
        // With i at 0, 38;2;10;20;30;1 resumes at index 5, so the final 1 is applied as bold.
        return i + 5;
    default:
        // Not an extended colour form: drop the introducer, read the next value as a code.
        return i + 1;
    }
}

// 38:5:N, 38:2:R:G:B and 38:2:CS:R:G:B[:...]: the sub-parameters after the introducer.
std::optional<CellColor> colonColor(const Params& pars, std::size_t first, std::size_t end)
{
    // At least 1, since the caller comes here only when a sub-parameter follows the introducer;
    // reading pars[first] relies on that.
    const std::size_t count = end - first;
    if (pars[first] == 5 && count >= 2) {
        return CellColor::ansi256(channel(pars[first + 1]));
    }
    // Five or more values mean a colour space sits between the 2 and the red, and it is skipped:
    // 38:2:0:10:20:30 has count 5 and takes 10, 20, 30 from first + 2 on. Values after the blue
    // are ignored. With exactly four there is no such slot, and red is at first + 1.
    if (pars[first] == 2 && count >= 5) {
        return CellColor::trueColor(channel(pars[first + 2]), channel(pars[first + 3]), channel(pars[first + 4]));
    }
    if (pars[first] == 2 && count == 4) {
        return CellColor::trueColor(channel(pars[first + 1]), channel(pars[first + 2]), channel(pars[first + 3]));
    }
    return std::nullopt;
}

// One SGR code as the flags it adds and the flags it takes away; applying an entry inserts set,
// then removes clear.
struct StyleCode {
    int code;
    CharacterStyle set;
    CharacterStyle clear;
};

// The order matters for the first eight entries, which the single-code path reaches by position
// instead of searching; new codes belong after them. 22 clears bold and dim together, as both
// share that one off code.
constexpr StyleCode kStyleCodes[] = {
    {1, CharacterStyle::bold, CharacterStyle::none},
    {2, CharacterStyle::dim, CharacterStyle::none},
    {3, CharacterStyle::italic, CharacterStyle::none},
    {4, CharacterStyle::underline, CharacterStyle::none},
    {5, CharacterStyle::blink, CharacterStyle::none},
    {7, CharacterStyle::inverse, CharacterStyle::none},
    {8, CharacterStyle::invisible, CharacterStyle::none},
    {9, CharacterStyle::crossedOut, CharacterStyle::none},
    {22, CharacterStyle::none, CharacterStyle::bold | CharacterStyle::dim},
    {23, CharacterStyle::none, CharacterStyle::italic},
    {24, CharacterStyle::none, CharacterStyle::underline},
    {25, CharacterStyle::none, CharacterStyle::blink},
    {27, CharacterStyle::none, CharacterStyle::inverse},
    {28, CharacterStyle::none, CharacterStyle::invisible},
    {29, CharacterStyle::none, CharacterStyle::crossedOut},
};

} // namespace

// Applies the codes from left to right to the attribute that later output uses. Short common
// sequences change m_curAttr directly and return; the rest goes through the walk, which must give
// the same result for them.
void Terminal::cmdCharAttributes(const Params& pars)
{
    if (pars.size() == 1) {
        // One plain code, most of what programs send: the colours without the walk below.
        const int p = pars[0];
        if (p == 0) {
            m_curAttr = CharData::defaultAttribute;
            return;
        }
        if (p >= 30 && p <= 37) {
            m_curAttr.fg = CellColor::ansi256(static_cast<std::uint8_t>(p - 30));
            return;
        }
        if (p >= 40 && p <= 47) {
            m_curAttr.bg = CellColor::ansi256(static_cast<std::uint8_t>(p - 40));
            return;
        }
        if ((p >= 1 && p <= 5) || (p >= 7 && p <= 9)) {
            // The table's first entries, in order (6 has none).
            static_assert(kStyleCodes[0].code == 1 && kStyleCodes[4].code == 5 && kStyleCodes[5].code == 7 &&
                          kStyleCodes[7].code == 9);
            // The gap at 6 shifts the later codes by one: 5 is at index 4, 7 at index 5, 9 at
            // index 7.
            const StyleCode& style = kStyleCodes[p <= 5 ? p - 1 : p - 2];
            m_curAttr.style.insert(style.set);
            m_curAttr.style.remove(style.clear);
            return;
        }
    }
    if (pars.size() == 3 && (pars[0] == 38 || pars[0] == 48) && pars[1] == 5 && !pars.isSubParameter(1) &&
        !pars.isSubParameter(2)) {
        // 38;5;N and 48;5;N alone, as colour themes send them.
        const CellColor color = CellColor::ansi256(channel(pars[2]));
        (pars[0] == 38 ? m_curAttr.fg : m_curAttr.bg) = color;
        return;
    }
    if (pars.size() == 5 && (pars[0] == 38 || pars[0] == 48) && pars[1] == 2 && !pars.isSubParameter(1) &&
        !pars.isSubParameter(2) && !pars.isSubParameter(3) && !pars.isSubParameter(4)) {
        // 38;2;R;G;B and 48;2;R;G;B alone.
        const CellColor color = CellColor::trueColor(channel(pars[2]), channel(pars[3]), channel(pars[4]));
        (pars[0] == 38 ? m_curAttr.fg : m_curAttr.bg) = color;
        return;
    }
    // The walk edits a copy, stored back once at the end. An empty list therefore leaves the
    // attribute unchanged.
    Attribute attr = m_curAttr;
    const std::size_t n = pars.size();
    std::size_t i = 0;
    while (i < n) {
        // Kept because i moves on before the code is applied, and the underline case still has to
        // look at the value after it.
        const std::size_t at = i;
        const int p = pars[i];
        std::size_t subEnd = i + 1;
        // Gathers the colon values belonging to this code: for 4:3;1 subEnd stops at 2, so the 3
        // is never taken for italic.
        while (subEnd < n && pars.isSubParameter(subEnd)) {
            ++subEnd;
        }
        const bool hasSubs = subEnd > i + 1;
        std::size_t next = hasSubs ? subEnd : i + 1;

        if (p == 38 || p == 48 || p == 58) {
            std::optional<CellColor> color;
            if (hasSubs) {
                // next already points past the group, so a malformed colon form is dropped whole
                // and leaves the colour as it was.
                color = colonColor(pars, i + 1, subEnd);
            } else {
                // Here the length depends on the form, so the callee decides where the walk
                // resumes.
                next = semicolonColor(pars, i, color);
            }
            // 58 (underline colour) is consumed with its values; cells keep no underline colour.
            if (color && p == 38) {
                attr.fg = *color;
            } else if (color && p == 48) {
                attr.bg = *color;
            }
            i = next;
            continue;
        }
        i = next;

        if (p == 0) {
            // Discards what earlier codes in the same list did: 1;0;3 ends up italic only.
            attr = CharData::defaultAttribute;
        } else if (p == 4 && hasSubs) {
            // 4:0 is "no underline"; 4:1 to 4:5 are underline shapes, all drawn as one.
            if (pars[at + 1] == 0) {
                attr.style.remove(CharacterStyle::underline);
            } else {
                attr.style.insert(CharacterStyle::underline);
            }
        } else if (p >= 30 && p <= 37) {
            attr.fg = CellColor::ansi256(static_cast<std::uint8_t>(p - 30));
        } else if (p == 39) {
            attr.fg = CellColor::defaultColor();
        } else if (p >= 40 && p <= 47) {
            attr.bg = CellColor::ansi256(static_cast<std::uint8_t>(p - 40));
        } else if (p == 49) {
            attr.bg = CellColor::defaultColor();
        } else if (p >= 90 && p <= 97) {
            // The bright colours are palette entries 8 to 15: 90 - 82 = 8 and 97 - 82 = 15. The
            // backgrounds below do the same with 92.
            attr.fg = CellColor::ansi256(static_cast<std::uint8_t>(p - 82));
        } else if (p >= 100 && p <= 107) {
            attr.bg = CellColor::ansi256(static_cast<std::uint8_t>(p - 92));
        } else if (p == 21) {
            // Double underline on some terminals; deliberately ignored.
        } else if (auto style = std::find_if(std::begin(kStyleCodes), std::end(kStyleCodes),
                                             [p](const StyleCode& s) { return s.code == p; });
                   style != std::end(kStyleCodes)) {
            attr.style.insert(style->set);
            attr.style.remove(style->clear);
        } else {
            // An unknown code is skipped along with its sub-parameters, and the codes after it
            // still apply.
            log("Unknown SGR attribute: " + std::to_string(p) + " " + listText(pars));
        }
    }
    m_curAttr = attr;
}

} // namespace kolvo::term
