// Hostile input: huge counts for every control function, random streams of sequences with
// resizes in between, and payload floods. The terminal must stay consistent and bounded.
#include "TerminalFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kolvo::term::testing {
namespace {

// What must hold after any input.
void expectConsistent(TinyTerminal& tt)
{
    Terminal& t = tt.t();
    Buffer& b = tt.buffer();
    ASSERT_GE(b.x, 0);
    ASSERT_LE(b.x, t.cols);
    ASSERT_GE(b.y, 0);
    ASSERT_LT(b.y, t.rows);
    ASSERT_LE(0, b.scrollTop);
    ASSERT_LE(b.scrollTop, b.scrollBottom);
    ASSERT_LT(b.scrollBottom, t.rows);
    ASSERT_LE(0, b.marginLeft);
    ASSERT_LE(b.marginLeft, b.marginRight);
    ASSERT_LT(b.marginRight, t.cols);
    ASSERT_GE(b.yBase, 0);
    ASSERT_LE(b.yBase + t.rows, b.lines.count());
    ASSERT_EQ(b.yDisp, b.yBase);
    for (int r = 0; r < t.rows; ++r) {
        ASSERT_EQ(t.screenLine(r).count(), t.cols) << "row " << r;
    }
}

const char* const kFinals = "@ABCDEFGHIJKLMPSTXZ`abdefghlmrsu";

TEST(TerminalRobustness, HugeCountsForEveryControlFunction)
{
    for (const char* key :
         {"$v", "$x", "$z", "${", "'}", "'~", "*y", " q", "\"p", "!p", "$p", "?$p", "t", "n", "?n", "c"}) {
        SCOPED_TRACE(std::string("CSI 2147483647 ... ") + key);
        TinyTerminal tt;
        tt.feed("abc\r\n\x1b[?69h\x1b[2;8s\x1b[2;4r\x1b[?6h\x1b[3;5H");
        const std::string big =
            "2147483647;2147483647;2147483647;2147483647;2147483647;2147483647;2147483647;2147483647";
        // A private marker goes before the parameters, intermediates after them.
        const bool marker = key[0] == '?';
        tt.feed(std::string("\x1b[") + (marker ? "?" : "") + big + (marker ? key + 1 : key) + "x");
        expectConsistent(tt);
        tt.feed(std::string("\x1b[0;0;0;0;0;0;0;0") + key);
        expectConsistent(tt);
    }
    for (const char* final = kFinals; *final; ++final) {
        for (const char* prefix : {"", "?", ">"}) {
            SCOPED_TRACE(std::string("CSI ") + prefix + " 2147483647 " + *final);
            TinyTerminal tt;
            tt.feed("abc\r\n\x1b[?69h\x1b[2;8s\x1b[2;4r\x1b[3;5H");
            tt.feed(std::string("\x1b[") + prefix + "2147483647;2147483647" + *final + "x");
            expectConsistent(tt);
            tt.feed(std::string("\x1b[") + prefix + "99999999999999999999" + *final);
            expectConsistent(tt);
        }
    }
}

std::string randomStream(std::mt19937& random, int pieces)
{
    static const std::vector<std::string> fixed = {
        "\r",
        "\n",
        "\b",
        "\t",
        "\x0e",
        "\x0f",
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x1b"
        "D",
        "\x1b"
        "M",
        "\x1b"
        "E",
        "\x1b"
        "H",
        "\x1b"
        "6",
        "\x1b"
        "9",
        "\x1b#8",
        "\x1b(0",
        "\x1b(B",
        "\x1b)0",
        "\x1b"
        "c",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?47h",
        "\x1b[?1047l",
        "\x1b[?69h",
        "\x1b[?69l",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?45h",
        "\x1b]8;;http://a\x07",
        "\x1b]8;;\x07",
        "\xCC\x81",
        "\xE4\xB8\xAD",
        "\xF0\x9F\x98\x80",
        "\xE2\x82",
        "\xC3",
        "\xFF",
        "\x1bPq#0;2;100;0;0~-~\x1b\\",
        "\x1b]2;title\x07",
        "\x1b[38;2;1;2;3;48:5:9m",
        "\x1b[0m",
        "hello",
        "abcdefghijklmn",
    };
    std::string out;
    for (int i = 0; i < pieces; ++i) {
        if (random() % 3 != 0) {
            out += fixed[random() % fixed.size()];
            continue;
        }
        // A CSI with random parameters, some of them large.
        out += "\x1b[";
        if (random() % 4 == 0) {
            out += "?";
        }
        const int count = static_cast<int>(random() % 4);
        for (int k = 0; k < count; ++k) {
            if (k > 0) {
                out += ";";
            }
            const unsigned kind = random() % 4;
            out += std::to_string(kind == 0 ? random() : random() % (kind == 1 ? 200 : 12));
        }
        out += kFinals[random() % std::char_traits<char>::length(kFinals)];
    }
    return out;
}

TEST(TerminalRobustness, RandomStreamsWithResizesKeepTheTerminalConsistent)
{
    std::mt19937 random(20261221);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TinyTerminal tt(10, 5, round % 3 == 0 ? 0 : 10);
        for (int step = 0; step < 6; ++step) {
            tt.feed(randomStream(random, 60));
            expectConsistent(tt);
            if (HasFatalFailure()) {
                return;
            }
            tt.t().resize(2 + static_cast<int>(random() % 14), 1 + static_cast<int>(random() % 8));
            expectConsistent(tt);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(TerminalRobustness, PayloadsStayBoundedWithoutHostCollection)
{
    TinyTerminal tt(10, 3, 0);
    for (int i = 0; i < 20000; ++i) {
        tt.feed("\x1b]8;;http://host/" + std::to_string(i) +
                "\x07"
                "ab\x1b]8;;\x07\r\n");
    }
    EXPECT_LT(tt.t().payloadRegistry.liveCount(), 4096);
    EXPECT_EQ(tt.t().payloadRegistry.liveCount() > 0, true);

    // A link too long to keep is shown without one.
    TinyTerminal other;
    other.feed("\x1b]8;;" + std::string(Terminal::kMaxLinkLength + 1, 'u') +
               "\x07"
               "ab\x1b]8;;\x07");
    EXPECT_EQ(other.row(0), "ab");
    EXPECT_EQ(other.t().payloadRegistry.liveCount(), 0);
}

TEST(TerminalRobustness, ClustersStayBoundedWithoutHostCollection)
{
    TinyTerminal tt(10, 3, 0);
    // Every line gets clusters the table has not seen; the lines scroll away.
    for (int i = 0; i < 20000; ++i) {
        const char32_t base = 0x4E00 + static_cast<char32_t>(i);
        tt.feed(toUtf8(std::u32string{base}) + "\xCC\x81\r\n");
    }
    EXPECT_LT(tt.t().graphemeTable.size(), GraphemeTable::kDefaultMaxEntries);
    // New clusters still get their marks.
    tt.feed("e\xCC\x81");
    EXPECT_EQ(tt.cell(0, tt.cursor().second).getCharacter(tt.t().graphemeTable), U"e\u0301");
}

} // namespace
} // namespace kolvo::term::testing

namespace kolvo::term::testing {
namespace {

// Found by the random streams: an emptied alternate buffer kept the capacity of an earlier,
// taller screen, so scrolling there pushed lines into a scroll-back it must not have, and the
// next clear left yBase pointing past its lines.
TEST(TerminalRobustness, AlternateScreenNeverGrowsScrollBackAfterAResize)
{
    TinyTerminal tt(10, 5, 10);
    tt.feed("\x1b[?1049h\x1b[?1049l");
    tt.t().resize(10, 1);
    tt.feed("\x1b[?1049h1\n2\n3\n");
    EXPECT_EQ(tt.buffer().yBase, 0);
    tt.feed("\x1b[?1049l\x1b[?1049hx");
    expectConsistent(tt);
    EXPECT_EQ(tt.row(0), "x");
}

// A saved cursor on the alternate screen, left with clearing, then a narrower window: the
// emptied buffer holds no lines, and its saved column must still fit the new width.
TEST(TerminalRobustness, AlternateScreenSavedColumnFitsAWidthSetWhileItWasEmpty)
{
    TinyTerminal tt(40, 5, 0);
    tt.feed("\x1b[?1049h\x1b[1;29H\0337\x1b[?1049l"); // \0337 is ESC 7 (DECSC)
    ASSERT_EQ(tt.t().buffers().alt->savedX, 28);
    tt.t().resize(2, 5);
    tt.feed("\x1b[?1049h");
    EXPECT_EQ(tt.t().buffers().alt->savedX, 1);
    tt.feed("\0338x"); // DECRC
    expectConsistent(tt);
    EXPECT_EQ(tt.row(0), " x");
}

} // namespace
} // namespace kolvo::term::testing
