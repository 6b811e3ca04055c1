#pragma once

// A cell's attribute: foreground, background and style. Kept to 9 bytes of byte-aligned fields
// so that a whole cell (CharData) stays 16 bytes.

#include "terminal/CharacterStyle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kolvo::term {

struct Attribute {
    /// A colour as a cell refers to it: a palette index, a direct colour, or one of the defaults.
    class Color {
    public:
        enum class Kind : uint8_t { ansi256, trueColor, defaultColor, defaultInvertedColor };

        constexpr Color() = default;
        static constexpr Color ansi256(uint8_t code) { return Color(Kind::ansi256, code, 0, 0); }
        static constexpr Color trueColor(uint8_t red, uint8_t green, uint8_t blue)
        {
            return Color(Kind::trueColor, red, green, blue);
        }
        /// The default foreground as foreground, the default background as background.
        static constexpr Color defaultColor() { return Color(Kind::defaultColor, 0, 0, 0); }
        /// The opposite default: the default background as foreground and vice versa.
        static constexpr Color defaultInvertedColor() { return Color(Kind::defaultInvertedColor, 0, 0, 0); }

        constexpr Kind kind() const { return m_kind; }
        constexpr bool isAnsi256() const { return m_kind == Kind::ansi256; }
        constexpr bool isTrueColor() const { return m_kind == Kind::trueColor; }
        constexpr bool isDefault() const { return m_kind == Kind::defaultColor; }
        constexpr bool isDefaultInverted() const { return m_kind == Kind::defaultInvertedColor; }
        /// The palette index of an ansi256 colour (0 for the other kinds).
        constexpr uint8_t code() const { return m_kind == Kind::ansi256 ? m_a : 0; }
        constexpr uint8_t red() const { return m_kind == Kind::trueColor ? m_a : 0; }
        constexpr uint8_t green() const { return m_kind == Kind::trueColor ? m_b : 0; }
        constexpr uint8_t blue() const { return m_kind == Kind::trueColor ? m_c : 0; }

        friend constexpr bool operator==(const Color&, const Color&) = default;
        size_t hash() const;

    private:
        constexpr Color(Kind kind, uint8_t a, uint8_t b, uint8_t c) : m_kind(kind), m_a(a), m_b(b), m_c(c) {}

        Kind m_kind = Kind::defaultColor;
        uint8_t m_a = 0;
        uint8_t m_b = 0;
        uint8_t m_c = 0;
    };

    Color fg = Color::defaultColor();
    Color bg = Color::defaultColor();
    CharacterStyle style;

    /// Default foreground on the inverted default background, no style.
    static const Attribute empty;

    /// The SGR parameters that reproduce this attribute, ending in "m" (the reply to DECRQSS for SGR).
    std::string toSgr() const;

    friend constexpr bool operator==(const Attribute&, const Attribute&) = default;
    size_t hash() const;
};

inline constexpr Attribute Attribute::empty{Color::defaultColor(), Color::defaultInvertedColor(), CharacterStyle::none};

static_assert(sizeof(Attribute::Color) == 4 && alignof(Attribute::Color) == 1);
static_assert(sizeof(Attribute) == 9 && alignof(Attribute) == 1);

} // namespace kolvo::term

template <> struct std::hash<kolvo::term::Attribute::Color> {
    size_t operator()(const kolvo::term::Attribute::Color& c) const noexcept { return c.hash(); }
};

template <> struct std::hash<kolvo::term::Attribute> {
    size_t operator()(const kolvo::term::Attribute& a) const noexcept { return a.hash(); }
};
