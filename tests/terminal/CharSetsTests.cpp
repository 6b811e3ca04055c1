/*
 * Checks the maps that turn bytes into national or line-drawing characters, and the state that
 * decides which map applies. The map tests fetch a map by its designator and compare a whole
 * translated string. The GraphicSets tests play short scripts of designations and shifts, then
 * look at the active level, the current map and one translated character. A null map is the
 * default and differs from an empty map, though both leave text as it is.
 */
#include "terminal/CharSets.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using kolvo::term::CharSets;
using kolvo::term::GraphicSets;

namespace {

// What a map prints for each byte of `text`.
std::u32string translated(const CharSets::Map& map, std::string_view text)
{
    // A byte with no entry falls back to itself, so expected strings show replaced and untouched
    // positions side by side. The cast to uint8_t keeps bytes above 0x7F from becoming negative
    // indexes where char is signed.
    std::u32string out;
    for (char c : text)
        out += map[static_cast<uint8_t>(c)].value_or(static_cast<char32_t>(c));
    return out;
}

// Expected strings line up with this one by position. For 'K', the third character here, "[",
// prints as Ä.
constexpr std::string_view kNationalPositions = "#@[\\]^_`{|}~";

TEST(CharSetsTest, DecLineDrawingDrawsLinesAndSymbols)
{
    const auto* map = CharSets::find('0');
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(translated(*map, "`abcdefghijklmnopqrstuvwxyz{|}~"), U"◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·");
    // Mended: 0x5F is a blank in this set (a no-break space), not an underscore.
    EXPECT_EQ(translated(*map, "AZ_^ 09"), U"AZ\u00A0^ 09");
    EXPECT_EQ((*map)[0x7F], std::nullopt);
    // 0xE0 is 0x60 with the high bit set; it must not be folded onto the diamond that 0x60 draws.
    EXPECT_EQ((*map)[0xE0], std::nullopt);
    EXPECT_EQ((*map)[0x1F], std::nullopt);
}

TEST(CharSetsTest, NationalSetsReplaceTheirPositions)
{
    // Some sets answer to two designators, such as '5' and 'C' for Finnish, and each one is
    // checked separately.
    const struct {
        char designator;
        std::u32string_view shown;
    } cases[] = {
        {'A', U"£@[\\]^_`{|}~"},                         // United Kingdom
        {'B', U"#@[\\]^_`{|}~"},                         // United States
        {'4', U"£¾ĳ½|^_`¨f¼´"},                          // Dutch
        {'5', U"#@ÄÖÅÜ_éäöåü"},                          // Finnish
        {'C', U"#@ÄÖÅÜ_éäöåü"},  {'R', U"£à°ç§^_`éùè¨"}, // French
        {'Q', U"#àâçêî_ôéùèû"},                          // French Canadian
        {'K', U"#§ÄÖÜ^_`äöüß"},                          // German
        {'Y', U"£§°çé^_ùàòèì"},                          // Italian
        {'6', U"#ÄÆØÅÜ_äæøåü"},                          // Norwegian and Danish
        {'E', U"#ÄÆØÅÜ_äæøåü"},  {'Z', U"£§¡Ñ¿^_`°ñç~"}, // Spanish
        {'7', U"#ÉÄÖÅÜ_éäöåü"},                          // Swedish
        {'H', U"#ÉÄÖÅÜ_éäöåü"},  {'=', U"ùàéçêîèôäöüû"}, // Swiss
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.designator);
        const auto* map = CharSets::find(c.designator);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(translated(*map, kNationalPositions), c.shown);
        EXPECT_EQ(translated(*map, "Az09 "), U"Az09 ");
    }
    // United States is a map without entries, so find returns a real pointer here, not null as it
    // does for an unknown designator.
    EXPECT_TRUE(CharSets::find('B')->empty());
}

TEST(CharSetsTest, DesignatorTableHoldsExactlyTheDesignators)
{
    // The interpreter registers one ESC handler per key: G-set numbers must never appear here.
    std::string keys;
    for (const auto& [designator, map] : CharSets::all())
        keys += static_cast<char>(designator);
    // The keys are expected in ascending character order, with "=" between "7" and "A", so this
    // also relies on the order in which all() is walked.
    EXPECT_EQ(keys, "024567=ABCEHKQRYZ");
    EXPECT_EQ(*CharSets::find('2'), *CharSets::find('0'));
    EXPECT_EQ(CharSets::find('X'), nullptr);
    // This is the number 0, not the character '0', which does have a map.
    EXPECT_EQ(CharSets::find(0), nullptr);
    EXPECT_EQ(CharSets::defaultCharset, nullptr);
}

// A tiny script of designations and shifts, as the interpreter calls them.
void run(GraphicSets& sets, const std::vector<std::string_view>& steps)
{
    // Steps that aren't a known shift or reset go to selectCharset whole. The first byte picks the
    // slot: "(" is G0, ")" and "-" are G1, "*" and "." are G2, "+" and "/" are G3.
    for (auto step : steps) {
        if (step == "SI")
            sets.setgLevel(0);
        else if (step == "SO" || step == "LS1R")
            sets.setgLevel(1);
        else if (step == "LS2")
            sets.setgLevel(2);
        else if (step == "LS3")
            sets.setgLevel(3);
        else if (step == "%G")
            sets.cmdSelectDefaultCharset();
        else if (step == "?2") { // DEC private mode 2 drops all four designations.
            // Only the designations are cleared. The level stays where it was, so the case that
            // shifts out first still ends on level 1, now printing a plain q.
            for (uint8_t g = 0; g < 4; ++g)
                sets.setgCharset(g, nullptr);
        } else
            sets.selectCharset({reinterpret_cast<const uint8_t*>(step.data()), step.size()});
    }
}

TEST(GraphicSetsTest, DesignationsAndShiftsChooseWhatPrints)
{
    // Order matters in these cases. After ")0" nothing changes until SO selects G1, but after SO a
    // ")0" takes effect at once. An unknown designator or a lone "(" puts G0 back to the default,
    // "%G" also returns to level 0, and ",0" names no slot and leaves everything as it was.
    const struct {
        std::vector<std::string_view> steps;
        uint8_t gLevel;
        char32_t q;     // what "q" prints
        bool noCharset; // charset is the default (no map), not merely an empty one
    } cases[] = {
        {{}, 0, U'q', true},
        {{"(0"}, 0, U'─', false},
        {{"(0", "(B"}, 0, U'q', false},
        {{")0"}, 0, U'q', true},
        {{")0", "SO"}, 1, U'─', false},
        {{")0", "SO", "SI"}, 0, U'q', true},
        {{"-0", "SO"}, 1, U'─', false},
        {{"*0", "LS2"}, 2, U'─', false},
        {{".0", "LS2"}, 2, U'─', false},
        {{"+0", "LS3"}, 3, U'─', false},
        {{"/0", "LS3"}, 3, U'─', false},
        {{")0", "LS1R"}, 1, U'─', false},
        {{"(0", "%G"}, 0, U'q', true},
        {{"(0", "SO", "%G"}, 0, U'q', true},
        {{")0", "SO", "?2"}, 1, U'q', true},
        {{"SO", ")0"}, 1, U'─', false},
        {{"(0", "(X"}, 0, U'q', true},
        {{"(0", ",0"}, 0, U'─', false},
        {{"(0", "("}, 0, U'q', true},
        {{")0", "SO", "(0A"}, 0, U'─', false},
        {{"(0", "(A"}, 0, U'q', false},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (auto s : c.steps)
            trace += std::string(s) + " ";
        SCOPED_TRACE(trace);
        GraphicSets sets;
        run(sets, c.steps);
        EXPECT_EQ(sets.gLevel, c.gLevel);
        // translate gives nullopt for a byte without an entry, so the fallback stands for printing
        // the byte unchanged.
        EXPECT_EQ(sets.translate('q').value_or(U'q'), c.q);
        EXPECT_EQ(sets.charset == nullptr, c.noCharset);
    }
}

TEST(GraphicSetsTest, ShiftsOutsideG0ToG3ChangeNothing)
{
    GraphicSets sets;
    run(sets, {")0", "SO"});
    // The snapshot is taken with G1 designated and active, so a stray reset to level 0 or to the
    // default map would show up in the comparison.
    const GraphicSets before = sets;
    sets.setgLevel(4);
    // The character '0' is 48 as a number, far outside the valid levels 0 to 3.
    sets.setgLevel('0');
    sets.setgCharset(4, CharSets::find('A'));
    EXPECT_EQ(sets, before);
}

TEST(GraphicSetsTest, EachTerminalKeepsItsOwnDesignations)
{
    GraphicSets first;
    GraphicSets second;
    run(first, {"(0", ")A", "SO"});
    EXPECT_EQ(first.translate('#'), U'£');
    EXPECT_EQ(second.translate('q'), std::nullopt);
    // The second terminal shifts to its own G1, which has no map. If designations were shared, "#"
    // would print as £ here, as it does in the first.
    run(second, {"SO"});
    EXPECT_EQ(second.translate('#'), std::nullopt);
    EXPECT_EQ(second.g[0], nullptr);

    // A terminal made after another designated keeps the defaults too.
    GraphicSets third;
    EXPECT_EQ(third, GraphicSets{});
}

} // namespace
