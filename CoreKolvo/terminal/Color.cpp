#include "terminal/Color.h"

#include <algorithm>
#include <cstdio>

namespace kolvo::term {

namespace {

std::optional<uint8_t> hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// A value of `digits` hex digits stretched to 16 bits by repeating its bits (F -> F0F0,
// AB -> ABAB, ABC -> ABEB).
uint16_t scaled(uint32_t v, size_t digits)
{
    switch (digits) {
    case 1:
        return static_cast<uint16_t>(v * 0x1010);
    case 2:
        return static_cast<uint16_t>(v * 0x0101);
    case 3:
        return static_cast<uint16_t>((v << 4) | (v >> 4));
    default:
        return static_cast<uint16_t>(v);
    }
}

// "#" followed by 3, 6, 9 or 12 characters, a third of them per channel. A channel's value is
// the run of hex digits its characters start with.
std::optional<Color> parseHashForm(std::span<const uint8_t> digits)
{
    const size_t n = digits.size();
    if (n != 3 && n != 6 && n != 9 && n != 12)
        return std::nullopt;
    const size_t k = n / 3;
    std::array<uint16_t, 3> channels{};
    for (size_t i = 0; i < 3; ++i) {
        uint32_t v = 0;
        for (uint8_t c : digits.subspan(i * k, k)) {
            auto d = hexDigit(c);
            if (!d)
                break;
            v = v * 16 + *d;
        }
        channels[i] = scaled(v, k);
    }
    return Color(channels[0], channels[1], channels[2]);
}

// "rgb:" followed by three channels of at most four hex digits each. A channel ends at a
// non-hex character (consumed, with one "/" right after it), after its fourth digit (with one
// "/" right after it), or at the end of the text. All channels are scaled by the longest one.
std::optional<Color> parseRgbForm(std::span<const uint8_t> text)
{
    size_t pos = 0;
    size_t longest = 0;
    std::array<uint32_t, 3> values{};
    auto skipSlash = [&] {
        if (pos < text.size() && text[pos] == '/')
            ++pos;
    };
    for (uint32_t& v : values) {
        size_t digits = 0;
        while (pos < text.size()) {
            auto d = hexDigit(text[pos++]);
            if (!d) {
                skipSlash();
                break;
            }
            v = v * 16 + *d;
            if (++digits == 4) {
                skipSlash();
                break;
            }
        }
        longest = std::max(longest, digits);
    }
    if (longest == 0)
        return std::nullopt;
    return Color(scaled(values[0], longest), scaled(values[1], longest), scaled(values[2], longest));
}

} // namespace

std::string Color::formatAsXcolor() const
{
    char text[sizeof "rgb:ffff/ffff/ffff"];
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", unsigned{red}, unsigned{green}, unsigned{blue});
    return text;
}

std::vector<Color> Color::setupDefaultAnsiColors(std::span<const Color> initial)
{
    static constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
    std::vector<Color> colors(initial.begin(), initial.end());
    colors.reserve(initial.size() + 240);
    for (int i = 0; i < 216; ++i)
        colors.push_back(fromRgb8(kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]));
    for (int i = 0; i < 24; ++i) {
        const auto grey = static_cast<uint8_t>(8 + 10 * i);
        colors.push_back(fromRgb8(grey, grey, grey));
    }
    return colors;
}

std::optional<Color> Color::parseColor(std::span<const uint8_t> text)
{
    static constexpr std::string_view kRgbPrefix = "rgb:";
    if (!text.empty() && text[0] == '#')
        return parseHashForm(text.subspan(1));
    if (text.size() >= kRgbPrefix.size() && std::equal(kRgbPrefix.begin(), kRgbPrefix.end(), text.begin()))
        return parseRgbForm(text.subspan(kRgbPrefix.size()));
    return std::nullopt;
}

std::optional<Color> Color::parseColor(std::string_view text)
{
    return parseColor(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace kolvo::term
