#include "terminal/UnicodeUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using kolvo::term::UnicodeUtil;

namespace {

struct WidthCase {
    uint32_t rune;
    int width;
    const char* what;
};

const WidthCase kWidthCases[] = {
    {0x41, 1, "ASCII letter"},
    {0x20, 1, "space"},
    {0x7E, 1, "tilde"},
    {0x00, 0, "NUL"},
    {0x0A, 0, "line feed"},
    {0x1B, 0, "escape"},
    {0x7F, 0, "DEL"},
    {0x85, 0, "C1 next line"},
    {0x9F, 0, "last C1 control"},
    {0xA0, 1, "no-break space, one column as wcwidth has it"},
    {0xA1, 1, "inverted exclamation mark"},
    {0xAD, 1, "soft hyphen, a format character shown as a hyphen"},
    {0x0301, 0, "combining acute accent"},
    {0x0483, 0, "combining Cyrillic titlo"},
    {0x0488, 0, "enclosing mark Me"},
    {0x0903, 1, "Devanagari visarga, a spacing mark Mc"},
    {0x0E31, 0, "Thai vowel sign, Mn"},
    {0x0600, 1, "Arabic number sign, a prepended concatenation mark"},
    {0x200B, 0, "zero width space"},
    {0x200D, 0, "zero width joiner"},
    {0x2028, 1, "line separator"},
    {0xFE0F, 0, "emoji presentation selector"},
    {0xE0001, 0, "language tag"},
    {0xE0100, 0, "variation selector 17"},
    {0x1160, 0, "Hangul medial vowel filler"},
    {0x11FF, 0, "last Hangul final consonant"},
    {0xD7B0, 0, "Hangul Jamo extended-B medial vowel"},
    {0x1100, 2, "Hangul initial consonant"},
    {0x115F, 2, "Hangul initial filler"},
    {0x2329, 2, "left-pointing angle bracket"},
    {0x2E80, 2, "first CJK radical"},
    {0x3000, 2, "ideographic space"},
    {0x303F, 1, "ideographic half fill space"},
    {0x3248, 2, "circled number ten on black square"},
    {0x4DC0, 2, "Yijing hexagram"},
    {0x4E2D, 2, "CJK ideograph"},
    {0xAC00, 2, "first Hangul syllable"},
    {0xD7A3, 2, "last Hangul syllable"},
    {0xD7A4, 1, "after the Hangul syllables"},
    {0xE000, 1, "private use"},
    {0xF900, 2, "CJK compatibility ideograph"},
    {0xFE10, 2, "presentation form for vertical comma"},
    {0xFF01, 2, "fullwidth exclamation mark"},
    {0xFF61, 1, "halfwidth ideographic full stop"},
    {0xFFE6, 2, "fullwidth won sign"},
    {0x1F1E6, 1, "regional indicator, half of a flag"},
    {0x1F3FB, 2, "skin tone modifier"},
    {0x1F600, 2, "grinning face emoji"},
    {0x1F4A9, 2, "pile of poo emoji"},
    {0x1FAE8, 2, "shaking face, new in Unicode 15"},
    {0x20000, 2, "CJK extension B"},
    {0x2A6E0, 2, "unassigned in plane 2, reserved wide"},
    {0x2FFFE, 1, "plane 2 noncharacter"},
    {0x3FFFD, 2, "last wide code point of plane 3"},
    {0x0378, 1, "unassigned"},
    {0x10FFFF, 1, "last code point"},
    {0x110000, 1, "beyond Unicode"},
};

TEST(UnicodeUtilTest, ColumnWidthOfControlsMarksWideAndNarrowCharacters)
{
    for (const auto& c : kWidthCases)
        EXPECT_EQ(UnicodeUtil::columnWidth(c.rune), c.width) << std::hex << "U+" << c.rune << " " << c.what;
}

// Bisection is only right on sorted, disjoint intervals, and a scalar cannot be both zero and
// two columns wide.
TEST(UnicodeUtilTest, WidthTablesAreSortedDisjointAndApart)
{
    for (auto table : {UnicodeUtil::combiningRanges, UnicodeUtil::wideRanges}) {
        ASSERT_FALSE(table.empty());
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_LE(table[i].lo, table[i].hi) << i;
            EXPECT_LE(table[i].hi, 0x10FFFFu) << i;
            if (i > 0) {
                EXPECT_GT(table[i].lo, table[i - 1].hi + 1) << "intervals " << i - 1 << " and " << i;
            }
        }
    }
    for (const auto& zero : UnicodeUtil::combiningRanges) {
        for (const auto& wide : UnicodeUtil::wideRanges) {
            EXPECT_TRUE(zero.hi < wide.lo || wide.hi < zero.lo) << std::hex << zero.lo << " " << wide.lo;
        }
    }
    EXPECT_STREQ(UnicodeUtil::unicodeVersion, "15.0.0");
}

// A guard that switches the C library to its UTF-8 locale for the test and back afterwards.
class CUtf8Locale {
public:
    CUtf8Locale() : m_previous(std::setlocale(LC_CTYPE, nullptr)) { m_active = std::setlocale(LC_CTYPE, "C.UTF-8"); }
    ~CUtf8Locale() { std::setlocale(LC_CTYPE, m_previous.c_str()); }
    bool active() const { return m_active != nullptr; }

private:
    std::string m_previous;
    const char* m_active = nullptr;
};

bool isControl(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The host measures text with glibc's wcwidth; every scalar it can measure must take the same
// number of columns here. Intended differences, all where wcwidth answers -1 (not printable):
// - controls (C0, DEL, C1) take 0 columns: the terminal acts on them and never prints them;
// - scalars the C library's Unicode data does not know (unassigned there, or new in a later
//   Unicode version than its own, or the line and paragraph separators) take their Unicode 15
//   width here: 2 in the ranges reserved for wide ideographs, 0 for new combining marks and for
//   the Hangul jamo block, else 1. Debian 12's C library (2.36) carries Unicode 14 data, so the
//   characters new in Unicode 15 (U+1FAE8 SHAKING FACE, CJK extension H) are among these.
TEST(UnicodeUtilTest, ColumnWidthAgreesWithTheCLibraryOnEveryScalarItMeasures)
{
    CUtf8Locale locale;
    if (!locale.active() || wcwidth(0x4E00) != 2)
        GTEST_SKIP() << "no C.UTF-8 locale with width data";

    size_t measured = 0;
    std::vector<std::string> mismatches;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const int theirs = wcwidth(static_cast<wchar_t>(cp));
        const int ours = UnicodeUtil::columnWidth(cp);
        const bool differs = theirs < 0 ? (isControl(cp) ? ours != 0 : ours < 0 || ours > 2) : theirs != ours;
        measured += theirs >= 0;
        if (differs && mismatches.size() < 50) {
            char line[64];
            std::snprintf(line, sizeof line, "U+%04X wcwidth %d, ours %d", cp, theirs, ours);
            mismatches.push_back(line);
        }
    }
    EXPECT_TRUE(mismatches.empty()) << [&] {
        std::string all;
        for (const auto& m : mismatches)
            all += m + "\n";
        return all;
    }();
    // Every assigned scalar of the C library's data (Unicode 14 or later): far more than the
    // assigned ones below the ideographs, so a locale without width data cannot pass unnoticed.
    EXPECT_GT(measured, 280000u);
    RecordProperty("measured", std::to_string(measured));
}

// The lead-byte table tells the print path how many bytes to gather and which second bytes are
// legal; it must agree with the C library's UTF-8 decoder for every lead and second byte.
TEST(UnicodeUtilTest, Utf8FirstByteTableAgreesWithTheCLibraryDecoder)
{
    const auto& table = UnicodeUtil::utf8FirstByteTable;
    const struct {
        uint8_t byte;
        uint8_t entry;
    } fixed[] = {{0x41, 0xF0}, {0x80, 0xF1}, {0xC0, 0xF1}, {0xC3, 0x02}, {0xE0, 0x13}, {0xF4, 0x44}, {0xF8, 0xF1}};
    for (auto f : fixed)
        EXPECT_EQ(table[f.byte], f.entry) << std::hex << int(f.byte);

    CUtf8Locale locale;
    if (!locale.active())
        GTEST_SKIP() << "no C.UTF-8 locale";
    const std::pair<uint8_t, uint8_t> secondByteRanges[] = {
        {0x80, 0xBF}, {0xA0, 0xBF}, {0x80, 0x9F}, {0x90, 0xBF}, {0x80, 0x8F}};
    // The C library also decodes the old five- and six-byte forms and values past U+10FFFF;
    // well-formed UTF-8 is what it decodes to a Unicode scalar.
    auto decodes = [](const char* bytes, size_t n) {
        std::mbstate_t state{};
        wchar_t wc = 0;
        return std::mbrtowc(&wc, bytes, n, &state) == n && static_cast<uint32_t>(wc) <= 0x10FFFF;
    };
    for (int b = 0; b < 256; ++b) {
        const uint8_t entry = table[b];
        SCOPED_TRACE(b);
        if (entry == UnicodeUtil::kAscii) {
            const char one[] = {static_cast<char>(b)};
            EXPECT_TRUE(b == 0 || decodes(one, 1));
            EXPECT_LT(b, 0x80);
            continue;
        }
        const size_t length = entry == UnicodeUtil::kNoLead ? 4 : entry & 0x0F;
        ASSERT_GE(length, 2u);
        ASSERT_LE(length, 4u);
        for (int second = 0x80; second <= 0xBF; ++second) {
            const char bytes[4] = {static_cast<char>(b), static_cast<char>(second), '\x80', '\x80'};
            bool legal = false;
            if (entry != UnicodeUtil::kNoLead) {
                auto [lo, hi] = secondByteRanges[entry >> 4];
                legal = second >= lo && second <= hi;
            }
            EXPECT_EQ(decodes(bytes, length), legal) << "second byte " << second;
        }
    }
}

} // namespace
