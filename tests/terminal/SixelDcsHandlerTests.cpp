// Sixel strings fed through a real parser into the decoder, checked pixel by pixel.
#include "terminal/EscapeSequenceParser.h"
#include "terminal/SixelDcsHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kolvo::term {
namespace {

// Stands in for the terminal: the first 16 palette entries of the default colours, images kept.
class RecordingHost : public SixelHost {
public:
    std::optional<Rgb16> defaultAnsiColor(int index) const override
    {
        static const int base[16][3] = {{0, 0, 0},       {153, 0, 1},   {0, 166, 3},   {153, 153, 0},
                                        {3, 0, 178},     {178, 0, 178}, {0, 165, 178}, {191, 191, 191},
                                        {138, 137, 138}, {229, 0, 1},   {0, 216, 0},   {229, 229, 0},
                                        {7, 0, 254},     {229, 0, 229}, {0, 229, 229}, {229, 229, 229}};
        if (index < 0 || index >= 256) {
            return std::nullopt;
        }
        if (index >= 16) {
            return Rgb16{1, 2, 3}; // the rest of the cube does not matter here
        }
        // Multiplying by 257 spreads 8 bits over 16 with both ends exact: 153 becomes 0x9999 and
        // 255 becomes 0xFFFF.
        const auto channel = [](int v) { return static_cast<std::uint16_t>(v * 257); };
        return Rgb16{channel(base[index][0]), channel(base[index][1]), channel(base[index][2])};
    }
    void image(std::shared_ptr<ImageCell> cell) override { images.push_back(std::move(cell)); }

    std::vector<std::shared_ptr<ImageCell>> images;
};

struct Fixture {
    // The host is declared before the parser, so it is destroyed after the handler that the parser
    // owns and that reports images to it.
    RecordingHost host;
    EscapeSequenceParser parser;
    SixelDcsHandler* sixel = nullptr;

    Fixture()
    {
        auto handler = std::make_unique<SixelDcsHandler>(host);
        sixel = handler.get();
        parser.dcsHandlers[SequenceKey("q")] = std::move(handler);
    }

    // The image a sixel string produces, or none.
    std::shared_ptr<ImageCell> draw(const std::string& data)
    {
        // The count taken beforehand tells a string that drew nothing from one that drew: without
        // it an earlier image would be returned as this string's result.
        const std::size_t before = host.images.size();
        parser.parse(std::string_view("\x1bP0;1;0q"));
        parser.parse(data);
        parser.parse(std::string_view("\x1b\\"));
        return host.images.size() > before ? host.images.back() : nullptr;
    }
};

using Rgba = std::array<int, 4>;
// The digits stand for the host's default entries 1 and 5. Half intensity is 127 because 50
// percent of 255 is 127.5 and the fraction is dropped.
const std::map<char, Rgba> kLegend = {
    {'.', {0, 0, 0, 0}},       {'K', {0, 0, 0, 255}},       {'R', {255, 0, 0, 255}},   {'G', {0, 255, 0, 255}},
    {'B', {0, 0, 255, 255}},   {'W', {255, 255, 255, 255}}, {'M', {255, 0, 255, 255}}, {'1', {153, 0, 1, 255}},
    {'5', {178, 0, 178, 255}}, {'h', {127, 127, 127, 255}}, {'r', {127, 0, 0, 255}},
};

// One string per row, one legend letter per pixel.
std::vector<std::string> picture(const RgbaImage& image)
{
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            const Rgba rgba = {p[0], p[1], p[2], p[3]};
            char letter = '?';
            for (const auto& [key, value] : kLegend) {
                if (value == rgba) {
                    letter = key;
                }
            }
            row += letter;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> rows(int count, const std::string& row)
{
    return std::vector<std::string>(static_cast<std::size_t>(count), row);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SixelDcsHandler, DecodesSmallImages)
{
    struct Case {
        const char* data;
        // The height follows the lowest pixel a sixel sets: a lone '@' gives one row, while '@-@'
        // gives seven, the first band in full and one row of the next.
        std::vector<std::string> expected;
    };
    // A data character less 63 is six bits, the lowest for the top pixel: '~' is 63 and fills the
    // column, '@' is 1, 'o' is 48 for the bottom two and '?' is 0, which only moves on. '!'
    // repeats, '$' returns to the start of the band and '-' begins the next one. In the case with
    // 'o', two dark red columns are drawn first, then blue overwrites the bottom two pixels of the
    // left one.
    const Case cases[] = {
        {"#0;2;100;0;0~~", rows(6, "RR")},
        {"#1~", rows(6, "1")},
        {"#300~", rows(6, ".")},
        {"#0;2;0;0;100!5@", {"BBBBB"}},
        {"#0;2;0;0;100!0@@", {"B"}},
        {"#0~-~", rows(12, "K")},
        {"#0~$#1~", rows(6, "1")},
        {"#0@-@", concat(concat({"K"}, rows(5, ".")), {"K"})},
        {"#0;2;50;50;50~", rows(6, "h")},
        {"#0;2;200;0;0~", rows(6, "R")}, // percentages past 100 are clamped
        {"#0;2;50;0;0!2~$#1;2;0;0;100o", concat(rows(4, "rr"), {"Br", "Br"})},
        {"\"1;1;2;6#0;2;100;0;0~~", rows(6, "RR")},              // raster attributes are skipped
        {"~~#0;2;0;100;0w", concat(rows(3, "."), rows(3, "G"))}, // drawing before any '#' is skipped
        {"#0;2;100;0;0?~", rows(6, ".R")},
        {"#0;2;100;0;0~\n %~", rows(6, "RR")}, // bytes outside the alphabet are skipped
        {"#0;2;100;0;0!3?~", rows(6, "...R")},
        {"#0;;2;100;0;0~", rows(6, "R")}, // an empty parameter is skipped
        // HLS: DEC hue 0 is blue, 120 red, 240 green; lightness 100 is white.
        {"#0;1;0;50;100~", rows(6, "B")},
        {"#0;1;120;50;100~", rows(6, "R")},
        {"#0;1;240;50;100~", rows(6, "G")},
        {"#0;1;60;50;100~", rows(6, "M")},
        {"#0;1;0;100;0~", rows(6, "W")},
        {"#0;1;480;50;100~", rows(6, "R")}, // hue wraps around
    };
    for (const Case& c : cases) {
        Fixture fixture;
        const auto cell = fixture.draw(c.data);
        ASSERT_NE(cell, nullptr) << c.data;
        EXPECT_EQ(picture(cell->image), c.expected) << c.data;
        EXPECT_EQ(cell->image.pixels.size(), static_cast<std::size_t>(cell->image.width * cell->image.height * 4));
        EXPECT_FALSE(cell->width.has_value());
        EXPECT_FALSE(cell->height.has_value());
    }
}

TEST(SixelDcsHandler, NoImageWithoutPixels)
{
    for (const char* data : {"??", "#0", "", "#0;2;100;0;0", "#", "#0;2;100;0;0?\?\?-$"}) {
        Fixture fixture;
        EXPECT_EQ(fixture.draw(data), nullptr) << data;
    }
}

TEST(SixelDcsHandler, RegistersDoNotCarryOverToTheNextImage)
{
    Fixture fixture;
    ASSERT_NE(fixture.draw("#5;2;100;0;0~"), nullptr);
    // The second string selects register 5 without defining it, so it must get the host's default
    // entry 5 and not the red defined before.
    const auto second = fixture.draw("#5~");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(picture(second->image), rows(6, "5"));
}

TEST(SixelDcsHandler, CancelledStringDrawsNothingAndTheNextOneStartsClean)
{
    Fixture fixture;
    // Byte 0x18 cancels the string after two complete columns, and no terminator follows. The next
    // image must be one blue column, with nothing left from these.
    fixture.parser.parse(std::string_view("\x1bPq#0;2;100;0;0~~\x18"));
    EXPECT_TRUE(fixture.host.images.empty());
    const auto cell = fixture.draw("#0;2;0;0;100~");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(picture(cell->image), rows(6, "B"));
}

TEST(SixelDcsHandler, RepeatsAreClampedToTheWidthCap)
{
    Fixture fixture;
    // The first count exceeds even 64 bits, so it has to saturate while being read. The second
    // repeat starts at the cap and must not add columns.
    const auto cell = fixture.draw("#0;2;100;0;0!99999999999999999999~!5~");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->image.width, SixelDcsHandler::kMaxWidth);
    EXPECT_EQ(cell->image.height, 6);
}

TEST(SixelDcsHandler, BandsPastTheHeightCapAreDropped)
{
    {
        Fixture fixture;
        // Band 682 starts at row 4092: its last two rows fall past the cap.
        const auto cell = fixture.draw("#0~" + std::string(682, '-') + "~");
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->image.height, SixelDcsHandler::kMaxHeight);
        EXPECT_EQ(cell->image.width, 1);
    }
    {
        Fixture fixture;
        // This band would start at row 600000, so it is dropped whole: neither its rows nor its
        // 9999 columns may enlarge the image.
        const auto cell = fixture.draw("#0~" + std::string(100000, '-') + "!9999~");
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->image.height, 6);
        EXPECT_EQ(cell->image.width, 1);
    }
}

TEST(SixelDcsHandler, OverdrawingStopsAtTheWriteBudget)
{
    Fixture fixture;
    std::string data = "#0;2;100;0;0";
    // Each '$' returns to column 0, so the passes overwrite the same pixels: 4096 x 6 x 200000 is
    // about 4.9 billion writes for a single band. The first pass settles the size, so stopping
    // early does not change it.
    for (int i = 0; i < 200000; ++i) {
        data += "!4096~$";
    }
    const auto cell = fixture.draw(data);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->image.width, SixelDcsHandler::kMaxWidth);
    EXPECT_EQ(cell->image.height, 6);
}

TEST(SixelDcsHandler, CollectedDataIsCapped)
{
    RecordingHost host;
    SixelDcsHandler handler(host);
    handler.hook({}, Params{}, 'q');
    // '?' sets no pixel, so the flood tests only the storage limit, and unhook, which ends the
    // string, has nothing to draw.
    const std::vector<std::uint8_t> chunk(1 << 20, '?');
    for (std::size_t sent = 0; sent < 3 * SixelDcsHandler::kMaxDataLength; sent += chunk.size()) {
        handler.put(chunk);
    }
    EXPECT_EQ(handler.data.size(), SixelDcsHandler::kMaxDataLength);
    handler.unhook();
    EXPECT_TRUE(host.images.empty());
}

} // namespace
} // namespace kolvo::term
