#pragma once

// The terminal's colour value (16 bits per channel, the resolution of X colour strings), the
// default colours, the 256-colour palette rule and the X colour-string parser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvo::term {

class Color {
public:
    constexpr Color() = default;
    constexpr Color(uint16_t red, uint16_t green, uint16_t blue) : red(red), green(green), blue(blue) {}

    /// An 8-bit-per-channel colour, each channel stretched to 16 bits (0xFF becomes 0xFFFF).
    static constexpr Color fromRgb8(uint8_t red, uint8_t green, uint8_t blue)
    {
        return {static_cast<uint16_t>(red * 257), static_cast<uint16_t>(green * 257),
                static_cast<uint16_t>(blue * 257)};
    }

    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    friend constexpr bool operator==(const Color&, const Color&) = default;

    /// "rgb:rrrr/gggg/bbbb" in lower-case hexadecimal: the form of colour-query replies.
    std::string formatAsXcolor() const;

    static const Color defaultForeground;
    static const Color defaultBackground;
    /// The 16 base colours: ANSI 0-7 and their bright forms 8-15.
    static const std::array<Color, 16> defaultPalette;

    /// The given colours followed by the 6 x 6 x 6 colour cube and the 24 greys: given the 16
    /// base colours, the 256-entry palette.
    static std::vector<Color> setupDefaultAnsiColors(std::span<const Color> initial);

    /// An X colour string, "#" with 3, 6, 9 or 12 hex digits or "rgb:" with 1 to 4
    /// hex digits per channel; nothing when the text has neither form.
    static std::optional<Color> parseColor(std::span<const uint8_t> text);
    static std::optional<Color> parseColor(std::string_view text);
};

inline constexpr Color Color::defaultForeground{0x8A3D, 0x8A3D, 0x8A3D};
inline constexpr Color Color::defaultBackground{0, 0, 0};
inline constexpr std::array<Color, 16> Color::defaultPalette{
    Color::fromRgb8(0, 0, 0),       Color::fromRgb8(153, 0, 1),     Color::fromRgb8(0, 166, 3),
    Color::fromRgb8(153, 153, 0),   Color::fromRgb8(3, 0, 178),     Color::fromRgb8(178, 0, 178),
    Color::fromRgb8(0, 165, 178),   Color::fromRgb8(191, 191, 191), Color::fromRgb8(138, 137, 138),
    Color::fromRgb8(229, 0, 1),     Color::fromRgb8(0, 216, 0),     Color::fromRgb8(229, 229, 0),
    Color::fromRgb8(7, 0, 254),     Color::fromRgb8(229, 0, 229),   Color::fromRgb8(0, 229, 229),
    Color::fromRgb8(229, 229, 229),
};

} // namespace kolvo::term

template <> struct std::hash<kolvo::term::Color> {
    size_t operator()(const kolvo::term::Color& c) const noexcept
    {
        // red, green, blue in that order, 16 bits each: distinct colours never collide.
        return std::hash<uint64_t>{}((uint64_t{c.red} << 32) | (uint64_t{c.green} << 16) | uint64_t{c.blue});
    }
};
