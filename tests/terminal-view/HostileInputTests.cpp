// Hostile input to a whole terminal: each row must end with bounded memory and a screen that
// still works. Nothing here is timed; a row that never ends is stopped by the test time-out.
#include "terminal/Terminal.h"
#include "terminal/TerminalDelegate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kolvo::term;

namespace {

// Takes the terminal's replies in place of a host and tallies them: total size, forbidden control
// bytes, and a sample for the failure message.
class Replies : public TerminalDelegate {
public:
    void send(Terminal&, std::span<const std::uint8_t> data) override
    {
        bytes += data.size();
        if (last.size() < 4096)
            last.assign(data.begin(), data.end());
        for (const std::uint8_t b : data) {
            // Only the introducers may be controls: a reply must not echo a host's controls back.
            if ((b < 0x20 && b != 0x1b) || b == 0x7f)
                ++controls;
        }
    }
    std::size_t bytes = 0;
    std::size_t controls = 0;
    std::string last;
};

// Peak resident memory since the last reset, in bytes (0 where the kernel does not say).
long long peakResident()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel gives the figure in kB after the six characters of the label; stoll skips the
        // blanks and stops at the unit, hence the factor 1024.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// Memory resident at this moment, used as the baseline that the later peak is measured against.
long long resident()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

void resetPeak()
{
    // Writing 5 sets the kernel's peak back to the current resident size. Without it, a higher
    // peak from earlier in the process would be counted against the row.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Feeds prefix, then unit repeated count times in pieces of about 64 KB, then suffix: the
// stream a host would deliver, without building it whole.
void feedRepeated(Terminal& t, const std::string& prefix, const std::string& unit, long long count,
                  const std::string& suffix)
{
    t.feed(std::string_view(prefix));
    std::string block;
    // unit must not be empty, as its size is the divisor; a unit longer than 64 KB still gets one
    // copy per block.
    const long long perBlock = std::max<long long>(1, 65536 / static_cast<long long>(unit.size()));
    for (long long i = 0; i < perBlock; ++i)
        block += unit;
    // Blocks are cut between units, but an open sequence or string runs on across many feed()
    // calls. For "1;" a million times, a block holds 32768 units: 30 full blocks go out, then the
    // remaining 16960 units as 33920 bytes.
    for (long long left = count; left > 0; left -= perBlock) {
        if (left >= perBlock)
            t.feed(std::string_view(block));
        else
            t.feed(std::string_view(block.data(), static_cast<std::size_t>(left) * unit.size()));
    }
    t.feed(std::string_view(suffix));
}

struct Row {
    const char* name;
    std::string prefix;
    std::string unit;
    long long count;
    std::string suffix;
};

// Twenty nines exceed even an unsigned 64-bit integer, so a parser that adds up digits unchecked
// would overflow.
const char* const kHuge = "99999999999999999999";

// prefix and suffix open and close a sequence that unit keeps extending; where both are empty,
// unit is complete in itself. "\x9b" and "31m" are separate literals because a hex escape would
// swallow the digits that follow it.
std::vector<Row> rows()
{
    const std::string esc = "\x1b";
    const std::string huge = kHuge;
    return {
        {"huge cursor and editing parameters", "",
         esc + "[" + huge + ";" + huge + "H" + esc + "[" + huge + "A" + esc + "[" + huge + "@" + esc + "[" + huge +
             "L" + esc + "[" + huge + "M" + esc + "[" + huge + "P" + esc + "[" + huge + "X" + esc + "[" + huge + "S" +
             esc + "[" + huge + "T" + esc + "[" + huge + "I" + esc + "[" + huge + "Z" + esc + "[" + huge + "E" + esc +
             "[" + huge + ";" + huge + "r" + esc + "[" + huge + "g",
         1000, ""},
        {"huge colour and style parameters", "",
         esc + "[38;5;" + huge + ";48;2;" + huge + ";" + huge + ";1;" + huge + "mx", 10000, ""},
        {"a million parameters in one sequence", esc + "[", "1;", 1000000, "m"},
        {"huge repeat counts", "a", esc + "[2147483647b" + esc + "[" + huge + "b", 1000, ""},
        {"an endless OSC title", esc + "]0;", "x", 64LL << 20, "\x07"},
        {"an endless OSC 8 link", esc + "]8;;http://", "y", 32LL << 20, "\x07text"},
        {"an endless DCS request", esc + "P$q", "z", 64LL << 20, esc + "\\"},
        {"an endless unknown DCS string", esc + "P1;2|", "w", 64LL << 20, esc + "\\"},
        {"a sixel image asking for gigabytes", esc + "Pq\"1;1;1000000;1000000#0;2;100;0;0#0", "!2147483647~$-", 4096,
         esc + "\\"},
        {"sixel repeats past any width", esc + "Pq#1;2;0;100;0#1", "!999999999~", 20000, esc + "\\"},
        {"sixel bands past any height", esc + "Pq#1~", "-~", 2000000, esc + "\\"},
        {"many small images", "", esc + "Pq#0;2;0;0;100#0~~" + esc + "\\", 100000, ""},
        {"a million distinct links", "", esc + "]8;;http://h/" + std::string(8, 'a') + "\x07L", 1000000, ""},
        {"title stacks pushed a million times", "", esc + "[22;0t" + esc + "]2;title\x07", 1000000, ""},
        {"title stacks popped a million times", "", esc + "[23;0t", 1000000, ""},
        {"a million combining marks", "e", "\xcc\x81", 1000000, ""},
        {"a million combining marks on a wide character", "\xe4\xb8\xad", "\xcd\x82", 1000000, ""},
        {"DECRQSS with control characters", "",
         esc + "P$q\x01\x02\x03\x7f" + "m" + esc + "\\" + esc + "P$q\x1b[2J" + esc + "\\" + esc + "P$q\x0a\x0d r" +
             esc + "\\" + esc + "P$q\x9b" + "31m" + esc + "\\" + "\x90$q\x07\x9c",
         1000, ""},
        {"saved cursors and resets in a loop", "",
         esc + "7" + esc + "[?1049h" + esc + "[?1049l" + esc + "8" + esc + "c", 20000, ""},
        {"scroll regions and origin mode churn", "",
         esc + "[3;2r" + esc + "[?6h" + esc + "[?69h" + esc + "[" + huge + ";1s" + esc + "[" + huge + "d" + esc +
             "[?6l" + esc + "[r\n",
         50000, ""},
    };
}

// Allowed growth over the baseline, 192 MB: three times the longest input here, the 64 MB strings.
constexpr long long kMemoryBound = 192LL << 20;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The latter is tested in a
// nested #if, since a preprocessor that lacks it could not parse the call.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class HostileInput : public ::testing::TestWithParam<Row> {};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in Row's namespace;
// otherwise a failure would print the object's raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace

TEST_P(HostileInput, EndsWithBoundedMemoryAndAWorkingScreen)
{
    const Row& row = GetParam();
    // Declared before the terminal that is given it as delegate, so it is destroyed after it.
    Replies replies;
    auto terminal = std::make_unique<Terminal>(replies, TerminalOptions::defaults());
    // Taken once the terminal exists, so its initial buffers are not counted as growth.
    const long long before = resident();
    resetPeak();

    feedRepeated(*terminal, row.prefix, row.unit, row.count, row.suffix);
    // Runs before the peak is read, so memory used by the collection itself is counted too.
    terminal->garbageCollectPayload();

    const long long peak = peakResident();
    // The address sanitizer holds freed memory back in its quarantine, so resident size says
    // nothing about what the terminal keeps there; its build checks the rest.
    if (peak > 0 && !kAddressSanitizer) {
        EXPECT_LT(peak - before, kMemoryBound) << "memory grew by " << (peak - before) / (1 << 20) << " MB";
    }
    EXPECT_LE(terminal->parser().osc().size(), EscapeSequenceParser::kMaxOscLength);
    EXPECT_LE(terminal->terminalTitle().size(), EscapeSequenceParser::kMaxOscLength);
    EXPECT_EQ(replies.controls, 0u) << "a reply carried a control character: " << replies.last;
    EXPECT_LT(replies.bytes, std::size_t{64} << 20) << "replies are bounded by the requests";

    // Whatever state the input left, a string is ended, the modes reset, and the screen works.
    terminal->feed(std::string_view("\x18\x1b\\\x1b[!p\x1b[?1049l\x1b[r\x1b[0m\x1b[H\x1b[2Jworks"));
    const Buffer& b = terminal->buffer();
    // The buffer holds exactly the lines above the screen plus one screenful, so no input has left
    // rows missing or surplus.
    EXPECT_EQ(b.lines.count(), b.yBase + terminal->rows);
    // The text starts at the home position and "works" has five letters, which puts the cursor at
    // column 5 of row 0.
    EXPECT_EQ(terminal->getCursorLocation(), (std::pair<int, int>{5, 0}));
    std::u32string text;
    for (int c = 0; c < 5; ++c)
        terminal->screenLine(0)[c].appendCharacter(text, terminal->graphemeTable);
    EXPECT_EQ(text, U"works");
    // Reads each visible cell through the grapheme table, so a cell with an overlong cluster or a
    // wrong reference shows here; the assertion stops at the first bad one.
    for (int r = 0; r < terminal->rows; ++r) {
        for (int c = 0; c < terminal->cols; ++c)
            ASSERT_LE(terminal->screenLine(r)[c].getCharacter(terminal->graphemeTable).size(),
                      Terminal::kMaxCellScalars)
                << "row " << r << " column " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileInput, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so "an
                             // endless OSC 8 link" becomes an_endless_OSC_8_link. Row names must
                             // stay distinct after this replacement, because GoogleTest rejects
                             // duplicates. The cast matters because isalnum() is undefined for
                             // negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
