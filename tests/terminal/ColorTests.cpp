/*
 * Checks how colours with 16-bit channels are read from X colour text, written back, expanded into
 * the 256-entry palette, compared and hashed. One table drives the parsing checks, pairing each
 * input with a colour or with nullopt for text that is refused. The palette checks build their own
 * palette from a base list and compare chosen entries by index. Formatting and parsing meet in the
 * round trip, where text made from a palette entry has to parse back to that entry.
 */
#include "terminal/Color.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <unordered_set>

using kolvo::term::Color;

namespace {

struct ParseCase {
    std::string_view text;
    std::optional<Color> expected;
};

constexpr Color kBlack{0, 0, 0};

// One digit lands in the high half of each byte, so f gives 0xF0F0, not 0xFFFF. Three digits v fit
// (v << 4) | (v >> 4): 789 gives 0x7890 | 0x78 = 0x78F8. A byte that is no hex digit counts as 0
// in the "#" form, while a wrong digit count refuses the text. In rgb:ff/0/8080 the longest
// channel has four digits, so ff stays 0x00FF.
const ParseCase kParseCases[] = {
    // "#" with 3, 6, 9 or 12 digits; every channel scaled by its digit count.
    {"#fff", Color{0xF0F0, 0xF0F0, 0xF0F0}},
    {"#ff0000", Color{0xFFFF, 0, 0}},
    {"#123456789", Color{0x1232, 0x4565, 0x78F8}},
    {"#000000000000", kBlack},
    {"#FfFfFfFfFfFf", Color{0xFFFF, 0xFFFF, 0xFFFF}},
    {"#1g3", Color{0x1010, 0, 0x3030}},
    {"#\xff"
     "ab",
     Color{0, 0xA0A0, 0xB0B0}},
    {"#12345", std::nullopt},
    {"#1234567", std::nullopt},
    {"#", std::nullopt},
    {"", std::nullopt},
    // "rgb:" with 1 to 4 digits per channel, all channels scaled by the longest.
    {"rgb:f/f/f", Color{0xF0F0, 0xF0F0, 0xF0F0}},
    {"rgb:1/2/3", Color{0x1010, 0x2020, 0x3030}},
    {"rgb:ab/cd/ef", Color{0xABAB, 0xCDCD, 0xEFEF}},
    {"rgb:abc/fff/800", Color{0xABEB, 0xFFFF, 0x8080}},
    {"rgb:ffff/0000/8080", Color{0xFFFF, 0, 0x8080}},
    {"rgb:ff/0/8080", Color{0x00FF, 0, 0x8080}},
    {"rgb:12/34", Color{0x1212, 0x3434, 0}},
    {"rgb:/ff/ff", Color{0, 0xFFFF, 0xFFFF}},
    // A fifth digit starts the next channel; what follows the third channel is ignored.
    {"rgb:12345/6/7", Color{0x1234, 0x0005, 0x0006}},
    {"rgb:1/2/3/garbage", Color{0x1010, 0x2020, 0x3030}},
    {"rgb:", std::nullopt},
    {"rgb:/", std::nullopt},
    {"RGB:1/2/3", std::nullopt},
    {"rgb", std::nullopt},
    {"red", std::nullopt},
};

TEST(ColorTest, ParseColorReadsTheXColourForms)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Color::parseColor(c.text), c.expected);
    }
}

TEST(ColorTest, ParseColorTakesRawBytes)
{
    // The array has no terminating NUL, so the parser has to take the length from the span.
    const uint8_t bytes[] = {'#', '0', '0', 'f', 'f', '0', '0'};
    EXPECT_EQ(Color::parseColor(std::span<const uint8_t>(bytes)), (Color{0, 0xFFFF, 0}));
    EXPECT_EQ(Color::parseColor(std::span<const uint8_t>()), std::nullopt);
}

TEST(ColorTest, FormatAsXcolorGivesFourLowerCaseDigitsPerChannel)
{
    EXPECT_EQ(Color::defaultForeground.formatAsXcolor(), "rgb:8a3d/8a3d/8a3d");
    EXPECT_EQ((Color{0xFFFF, 0, 0x8080}).formatAsXcolor(), "rgb:ffff/0000/8080");
    EXPECT_EQ(Color::defaultBackground.formatAsXcolor(), "rgb:0000/0000/0000");
}

TEST(ColorTest, EveryPaletteEntrySurvivesAQueryReplyRoundTrip)
{
    // A host that reads a colour back (OSC 4 ; n ; ?) and sets it again must get the same value.
    for (const Color& c : Color::setupDefaultAnsiColors(Color::defaultPalette)) {
        // Four digits per channel need no scaling, which is why the round trip can be exact.
        SCOPED_TRACE(c.formatAsXcolor());
        EXPECT_EQ(Color::parseColor(c.formatAsXcolor()), c);
    }
}

TEST(ColorTest, DefaultAnsiColorsExtendTheBaseColoursToTheXterm256Palette)
{
    const auto palette = Color::setupDefaultAnsiColors(Color::defaultPalette);
    ASSERT_EQ(palette.size(), 256u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(palette[i], Color::defaultPalette[i]) << i;

    // Cube entries sit at 16 + 36r + 6g + b with levels 0 to 5: 196 is 16 + 36 * 5, pure red, and
    // 17 is blue level 1, or 95. Greys from 232 rise by 10 from 8, so 244 is 8 + 12 * 10 = 128.
    const struct {
        size_t index;
        Color expected;
    } entries[] = {
        {1, Color::fromRgb8(153, 0, 1)},       {16, kBlack},
        {17, Color::fromRgb8(0, 0, 95)},       {21, Color::fromRgb8(0, 0, 255)},
        {46, Color::fromRgb8(0, 255, 0)},      {196, Color::fromRgb8(255, 0, 0)},
        {231, Color{0xFFFF, 0xFFFF, 0xFFFF}},  {232, Color::fromRgb8(8, 8, 8)},
        {244, Color::fromRgb8(128, 128, 128)}, {255, Color::fromRgb8(238, 238, 238)},
    };
    for (const auto& e : entries)
        EXPECT_EQ(palette[e.index], e.expected) << e.index;
}

TEST(ColorTest, DefaultAnsiColorsAppendToWhateverBaseIsInstalled)
{
    const Color base[] = {Color{1, 2, 3}};
    const auto palette = Color::setupDefaultAnsiColors(base);
    // One base colour plus 216 cube colours and 24 greys makes 241, and the cube's black moves to
    // index 1.
    ASSERT_EQ(palette.size(), 241u);
    EXPECT_EQ(palette[0], base[0]);
    EXPECT_EQ(palette[1], kBlack);
}

TEST(ColorTest, EqualColoursHashAlikeAndDistinctOnesStayApart)
{
    const auto palette = Color::setupDefaultAnsiColors(Color::defaultPalette);
    const std::unordered_set<Color> distinct(palette.begin(), palette.end());
    // Entry 16 of the cube repeats entry 0 (black); every other entry differs.
    EXPECT_EQ(distinct.size(), 255u);
    EXPECT_EQ(std::hash<Color>{}(Color{1, 2, 3}), std::hash<Color>{}(Color{1, 2, 3}));
    EXPECT_NE(Color(1, 2, 3), Color(3, 2, 1));
}

} // namespace
