// Cells, attributes, style flags, and the per-terminal grapheme and payload tables.

#include "terminal/Attribute.h"
#include "terminal/CharData.h"
#include "terminal/GraphemeTable.h"
#include "terminal/PayloadRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace kolvo::term {
namespace {

using Color = Attribute::Color;

TEST(CharacterStyle, SetAlgebraAndPackedAttribute)
{
    // The raw value is the plain sum of the flags set: bold is 1 and italic is 64, so this set
    // reads back as 65.
    CharacterStyle s{CharacterStyle::bold, CharacterStyle::italic};
    EXPECT_EQ(s.rawValue, 1 + 64);
    EXPECT_TRUE(s.contains(CharacterStyle::bold));
    EXPECT_FALSE(s.contains(CharacterStyle::underline));
    EXPECT_TRUE(CharacterStyle::bold.isSubset(s));
    EXPECT_TRUE(s.isSuperset(CharacterStyle::italic));
    EXPECT_EQ(s - CharacterStyle::bold, CharacterStyle::italic);
    // Symmetric difference drops what both sides share. Bold is in both and cancels out, which
    // leaves italic (64) from the left and dim (32) from the right, 96 in total.
    EXPECT_EQ((s ^ CharacterStyle{CharacterStyle::bold, CharacterStyle::dim}).rawValue, 64 + 32);
    s.remove(CharacterStyle::italic);
    s.insert(CharacterStyle::crossedOut);
    EXPECT_EQ(s.rawValue, 1 + 128);
    EXPECT_TRUE(CharacterStyle::none.isEmpty());
    // Bits 18 to 25 of a packed attribute, the value read as unsigned.
    EXPECT_EQ(CharacterStyle::fromAttribute(0x5 << 18).rawValue, 5);
    // With every input bit set, the result must still be masked to the eight style bits. A shift
    // by 18 without the mask would leave 14 bits, 0x3FFF, and flags that don't exist.
    EXPECT_EQ(CharacterStyle::fromAttribute(-1).rawValue, 0xFF);
}

TEST(Attribute, EqualityAndHashDistinguishCaseAndValues)
{
    EXPECT_EQ(Color::ansi256(3), Color::ansi256(3));
    EXPECT_NE(Color::ansi256(3), Color::ansi256(4));
    EXPECT_NE(Color::trueColor(1, 2, 3), Color::trueColor(1, 2, 4));
    EXPECT_NE(Color::defaultColor(), Color::defaultInvertedColor());
    // A palette index 0 and the default colour share no representation.
    EXPECT_NE(Color::ansi256(0), Color::defaultColor());
    // These two compare unequal although both turn into the same "0m" in the SGR table below, so
    // equality can't be judged from the escape text.
    EXPECT_NE(Attribute::empty, CharData::defaultAttribute);
    const Attribute inverted{Color::defaultInvertedColor(), Color::defaultInvertedColor(), CharacterStyle::none};
    EXPECT_NE(inverted, Attribute::empty);

    // Three distinct attributes go in first, then one more is inserted twice. The size of 4 holds
    // only if equal attributes hash alike and compare equal, so that the second insertion is
    // dropped.
    std::unordered_set<Attribute> seen{Attribute::empty, CharData::defaultAttribute, inverted};
    seen.insert(Attribute{Color::trueColor(9, 9, 9), Color::ansi256(200), CharacterStyle::bold});
    seen.insert(Attribute{Color::trueColor(9, 9, 9), Color::ansi256(200), CharacterStyle::bold});
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Attribute, ToSgrTable)
{
    // All eight flags are set, yet the expected strings carry just 1, 4, 5, 7 and 8 after the
    // reset: dim, italic and crossedOut add no code to the output.
    const CharacterStyle all{CharacterStyle::bold,    CharacterStyle::underline, CharacterStyle::blink,
                             CharacterStyle::inverse, CharacterStyle::invisible, CharacterStyle::dim,
                             CharacterStyle::italic,  CharacterStyle::crossedOut};
    // The colour rows sit on the edges of the palette ranges. Foreground 7 gives 37, 9 gives 91
    // (90 + 9 - 8), 15 gives 97, and 16 is the first to need the long form 38;5;16. Backgrounds
    // follow the same steps from 40, 100 and 48;5. Bold with foreground 7 stays 37 and isn't
    // brightened to 97.
    const struct {
        Attribute attribute;
        const char* sgr;
    } rows[] = {
        {Attribute::empty, "0m"},
        {CharData::defaultAttribute, "0m"},
        {{Color::ansi256(1), Color::defaultColor(), CharacterStyle::bold}, "0;1;31m"},
        {{Color::ansi256(9), Color::ansi256(200), CharacterStyle::none}, "0;91;48;5;200m"},
        {{Color::trueColor(1, 2, 3), Color::defaultColor(), CharacterStyle::none}, "0m"},
        {{Color::ansi256(7), Color::ansi256(0), all}, "0;1;4;5;7;8;37;40m"},
        {{Color::ansi256(15), Color::ansi256(0), all}, "0;1;4;5;7;8;97;40m"},
        {{Color::ansi256(16), Color::ansi256(8), CharacterStyle::none}, "0;38;5;16;100m"},
        {{Color::defaultColor(), Color::ansi256(15), CharacterStyle::none}, "0;107m"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.attribute.toSgr(), row.sgr);
}

TEST(CharData, IsSixteenBytesAndNullIsBlank)
{
    // Cells are stored in bulk, one per column of each line, so a new field that enlarges the
    // struct raises the memory of the whole scroll-back.
    EXPECT_EQ(sizeof(CharData), 16u);
    // The blank cell holds code 0, not a space (32), but still takes up one column.
    EXPECT_EQ(CharData::Null.code, 0);
    EXPECT_EQ(CharData::Null.width, 1);
    EXPECT_EQ(CharData::Null.payload.code, 0);
    EXPECT_EQ(CharData::Null.unused, 0);
    EXPECT_EQ(CharData::Null.attribute, CharData::defaultAttribute);
}

TEST(CharData, CodingAndReadingBack)
{
    GraphemeTable graphemes;
    const Attribute a = CharData::defaultAttribute;
    EXPECT_EQ(CharData(a, U'A', 1).code, 65);
    EXPECT_EQ(CharData(a, U'\u00e9', 1).code, 233);
    // A supplementary-plane scalar is stored as itself: it needs no table entry.
    EXPECT_EQ(CharData(a, U"\U0001F600", 2, graphemes).code, 0x1F600);
    // The emoji above went through the overload that takes the table, so a size of 0 shows that
    // single scalars bypass it.
    EXPECT_EQ(graphemes.size(), 0u);

    // Two scalars can't fit in one code, so the cluster is stored in the table and the cell keeps
    // a handle. Handles start at 0x400001, well above the last Unicode scalar 0x10FFFF, so the two
    // kinds of code can't collide.
    const CharData composed(a, U"e\u0301", 1, graphemes);
    EXPECT_EQ(composed.code, 0x400001);
    // Encoding the same cluster again must return its existing handle. The next new cluster then
    // gets 0x400002, which shows that no entry was spent on the repeat.
    EXPECT_EQ(CharData(a, U"e\u0301", 1, graphemes).code, 0x400001);
    EXPECT_EQ(CharData(a, U"a\u0308", 1, graphemes).code, 0x400002);
    EXPECT_EQ(composed.getCharacter(graphemes), U"e\u0301");
    EXPECT_FALSE(composed.isSimpleRune());

    CharData cell = CharData::Null;
    // Codes are written straight into the cell to reach values that normal text doesn't produce. A
    // surrogate (0xD800), a value past the last scalar and an unknown handle all read as a space,
    // while code 0 reads as a real NUL character.
    const struct {
        int32_t code;
        std::u32string expected;
    } reads[] = {
        {0, std::u32string(1, U'\0')}, {65, U"A"},       {0xD800, U" "}, {0x110000, U" "}, {0x3FFFFF, U" "},
        {0x1F600, U"\U0001F600"},      {0x400999, U" "}, // a grapheme code never handed out
    };
    for (const auto& r : reads) {
        cell.code = r.code;
        EXPECT_EQ(cell.getCharacter(graphemes), r.expected) << r.code;
    }
    // The split is purely numeric, at 0x400000. A code just below it counts as simple even though
    // it reads back as a space.
    cell.code = 0x3FFFFF;
    EXPECT_TRUE(cell.isSimpleRune());
    cell.code = 0x400000;
    EXPECT_FALSE(cell.isSimpleRune());

    CharData styled(Attribute{Color::ansi256(2), Color::defaultColor(), CharacterStyle::bold}, U'x', 1);
    styled.setPayload(TinyAtom{7});
    // Changing the value replaces the code and width only. The payload and attribute set earlier
    // must survive, or rewriting a character would lose its link and colours.
    styled.setValue(U'\u4e2d', 2);
    EXPECT_EQ(styled.code, 0x4e2d);
    EXPECT_EQ(styled.width, 2);
    EXPECT_EQ(styled.payload.code, 7);
    EXPECT_EQ(styled.attribute.fg, Color::ansi256(2));

    EXPECT_EQ(CharData(a, U'A', 1).debugDescription(), "CharData: 65 A");
    // No table is passed here, so a cluster can't be resolved and prints as "?" after its decimal
    // code (0x400001 is 4194305).
    EXPECT_EQ(composed.debugDescription(), "CharData: 4194305 ?");
}

TEST(GraphemeTable, IsPerTerminalAndBounded)
{
    GraphemeTable first;
    GraphemeTable second;
    // Both tables give out the same first code for different clusters, so a code means something
    // only together with the table that issued it.
    EXPECT_EQ(first.encode(U"e\u0301"), 0x400001);
    EXPECT_EQ(second.encode(U"a\u0308"), 0x400001);
    EXPECT_EQ(*second.decode(0x400001), U"a\u0308");
    EXPECT_EQ(*first.decode(0x400001), U"e\u0301");

    // A hostile cluster of thousands of marks keeps only its first scalars.
    std::u32string huge = U"e" + std::u32string(5000, U'\u0301');
    const int32_t code = first.encode(huge);
    EXPECT_EQ(first.decode(code)->size(), GraphemeTable::kMaxClusterScalars);
    // Encoding the overlong cluster again finds the shortened entry instead of adding a second
    // one.
    EXPECT_EQ(first.encode(huge), code);

    // A full table keeps its clusters and stores new ones as their base character.
    GraphemeTable small(2);
    EXPECT_EQ(small.encode(U"a\u0301"), 0x400001);
    EXPECT_EQ(small.encode(U"b\u0301"), 0x400002);
    // With both slots taken, the third cluster loses its mark and comes back as a plain scalar.
    // Clusters already stored are still found, as the next line shows.
    EXPECT_EQ(small.encode(U"c\u0301"), U'c');
    EXPECT_EQ(small.encode(U"a\u0301"), 0x400001);
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(small.encode(U""), U' ');

    // A collection frees the clusters no cell uses; their codes serve new clusters.
    std::vector<bool> marks = small.makeMarks();
    // Marks are indexed from the first handle, so marks[1] stands for 0x400002. Index 0 stays
    // clear, which frees 0x400001.
    marks[1] = true;
    small.collect(marks);
    EXPECT_EQ(small.size(), 1u);
    EXPECT_EQ(small.decode(0x400001), nullptr);
    EXPECT_EQ(*small.decode(0x400002), U"b\u0301");
    EXPECT_EQ(small.encode(U"c\u0301"), 0x400001);
    EXPECT_EQ(*small.decode(0x400001), U"c\u0301");
    // A survivor keeps its code across a collection; cells hold only the number, so renumbering
    // would change what they show.
    EXPECT_EQ(small.encode(U"b\u0301"), 0x400002);
}

TEST(PayloadRegistry, HandsOutCodesInOrderAndResolvesTargets)
{
    PayloadRegistry registry;
    auto a = registry.lookup(std::string("id=1;http://a"));
    auto b = TinyAtom::lookup(registry, std::string("id=2;http://b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->code, 1);
    EXPECT_EQ(b->code, 2);
    EXPECT_EQ(std::any_cast<std::string>(*a->target(registry)), "id=1;http://a");
    EXPECT_EQ(TinyAtom::empty.target(registry), nullptr);

    CharData cell = CharData::Null;
    EXPECT_FALSE(cell.hasPayload());
    EXPECT_EQ(cell.getPayload(registry), nullptr);
    cell.setPayload(*b);
    EXPECT_TRUE(cell.hasPayload());
    EXPECT_EQ(std::any_cast<std::string>(*cell.getPayload(registry)), "id=2;http://b");

    // Code 1 is released twice, once through each entry point. The copy in `a` still holds the
    // number but now resolves to null.
    TinyAtom::release(registry, 1);
    registry.release(1);
    EXPECT_EQ(a->target(registry), nullptr);
    // Fresh codes come first; a released one waits until they run out.
    EXPECT_EQ(registry.lookup(std::string("c"))->code, 3);
}

TEST(PayloadRegistry, CollectedCodesAreReusedSoALongSessionNeverRunsOut)
{
    PayloadRegistry registry;
    // Codes start at 1 because 0 means no payload. Each payload equals its own code, so the later
    // read of code 5 proves that the right entry was kept.
    for (int i = 1; i <= PayloadRegistry::kMaxCode; ++i)
        ASSERT_EQ(registry.lookup(i)->code, i);
    EXPECT_FALSE(registry.lookup(0).has_value());

    // Keep code 5 referenced; everything else is collected.
    std::vector<bool> marks = PayloadRegistry::makeMarks();
    // Here marks are indexed by the code itself, unlike the grapheme table's marks, which start at
    // its first handle.
    marks[5] = true;
    registry.collect(marks);
    EXPECT_EQ(registry.liveCount(), 1);
    EXPECT_EQ(std::any_cast<int>(*registry.target(5)), 5);

    // Many collection rounds later handles are still available.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1000; ++i) {
            auto atom = registry.lookup(std::string("link"));
            ASSERT_TRUE(atom.has_value());
            // Code 5 is still in use, so handing it out again would make its cells point at
            // another payload.
            EXPECT_NE(atom->code, 5);
        }
        registry.collect(marks);
    }
    EXPECT_EQ(registry.liveCount(), 1);
    // One live payload is enough to keep this true once the codes have been used up; it turns
    // false after a collection that leaves nothing live.
    EXPECT_TRUE(registry.needsCollection());
    marks[5] = false;
    registry.collect(marks);
    EXPECT_FALSE(registry.needsCollection());
}

TEST(PayloadRegistry, OneTerminalsCollectionLeavesAnothersPayloads)
{
    PayloadRegistry first;
    PayloadRegistry second;
    auto mine = first.lookup(std::string("mine"));
    auto theirs = second.lookup(std::string("theirs"));
    ASSERT_TRUE(mine && theirs);
    // Equal codes make the test meaningful: if the registries shared storage, collecting the first
    // with no marks set would also drop the second's payload.
    EXPECT_EQ(mine->code, theirs->code);
    first.collect(PayloadRegistry::makeMarks());
    EXPECT_EQ(mine->target(first), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(*theirs->target(second)), "theirs");
}

} // namespace
} // namespace kolvo::term
