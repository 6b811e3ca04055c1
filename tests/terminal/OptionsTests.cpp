// Terminal options, positions and the bytes that keys send.

#include "terminal/CC.h"
#include "terminal/KeySequences.h"
#include "terminal/Position.h"
#include "terminal/TerminalOptions.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvo::term {
namespace {

TEST(TerminalOptions, DefaultsAndCopies)
{
    const TerminalOptions& d = TerminalOptions::defaults();
    EXPECT_EQ(d.cols, 80);
    EXPECT_EQ(d.rows, 25);
    EXPECT_TRUE(d.convertEol);
    EXPECT_EQ(d.termName, "xterm-color");
    EXPECT_EQ(d.cursorStyle, CursorStyle::blinkBlock);
    EXPECT_FALSE(d.screenReaderMode);
    EXPECT_EQ(d.scrollback, 500);
    EXPECT_EQ(d.tabStopWidth, 8);
    // Changing a copy, its string included, must leave the shared defaults as they were, since
    // other terminals start from them.
    TerminalOptions copy = d;
    copy.cols = 132;
    copy.termName = "other";
    EXPECT_EQ(TerminalOptions::defaults().cols, 80);
    EXPECT_EQ(TerminalOptions::defaults().termName, "xterm-color");
    EXPECT_FALSE(CC{}.send8bit);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE((Position{3, 1}), (Position{3, 2}));
    EXPECT_EQ((Position{3, 1}), (Position{3, 1}));
}

TEST(KeySequences, Bytes)
{
    // Turns the bytes into a std::string so that they compare by content with a literal. No
    // expected sequence holds a NUL, so the literals lose nothing.
    auto text = [](const KeySequences::Bytes& b) { return std::string(b.begin(), b.end()); };
    const struct {
        // A reference, so each row looks at the library's constant itself and not at a copy.
        const KeySequences::Bytes& bytes;
        const char* expected;
    } rows[] = {
        {KeySequences::enter, "\r"},
        {KeySequences::escape, "\x1b"},
        {KeySequences::tab, "\t"},
        {KeySequences::backTab, "\x1b[Z"},
        {KeySequences::deleteKey, "\x1b[3~"},
        {KeySequences::cursorUpApplication, "\x1bOA"},
        {KeySequences::cursorUpNormal, "\x1b[A"},
        {KeySequences::cursorDownApplication, "\x1bOB"},
        {KeySequences::cursorDownNormal, "\x1b[B"},
        {KeySequences::cursorRightApplication, "\x1bOC"},
        {KeySequences::cursorRightNormal, "\x1b[C"},
        {KeySequences::cursorLeftApplication, "\x1bOD"},
        {KeySequences::cursorLeftNormal, "\x1b[D"},
        {KeySequences::homeApplication, "\x1bOH"},
        {KeySequences::homeNormal, "\x1b[H"},
        {KeySequences::endApplication, "\x1bOF"},
        {KeySequences::endNormal, "\x1b[F"},
        {KeySequences::pageUp, "\x1b[5~"},
        {KeySequences::pageDown, "\x1b[6~"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text(row.bytes), row.expected);

    // F1 to F4 use ESC O with P to S, and the rest use ESC [ number ~. The numbers have gaps: 16
    // and 22 are skipped, so F5 is 15 but F6 is 17, and F11 is 23.
    const char* functionKeys[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                                  "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
    // Asserted, not just expected, because the loop below would index past a shorter list.
    ASSERT_EQ(KeySequences::functionKeys.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(text(KeySequences::functionKeys[i]), functionKeys[i]) << "F" << i + 1;
}

} // namespace
} // namespace kolvo::term
