#!/usr/bin/env python3
"""Builds the terminal's display-width tables from the Unicode Character Database.

The terminal must measure a character exactly as the host program's wcwidth does, or the
cursor drifts from where the program believes it is. The rules:

  0 columns: control codes (C0, DEL, C1); general categories Mn, Me and Cf, except U+00AD
             SOFT HYPHEN and the prepended concatenation marks (visible signs that span the
             digits after them); the Hangul medial vowels and final consonants U+1160-U+11FF
             and U+D7B0-U+D7FF, which join the preceding initial consonant into one syllable.
  2 columns: East_Asian_Width W or F (this covers the emoji shown with emoji presentation),
             including the unassigned code points the data file lists as W; and two blocks
             inside the CJK range that the C library's wcwidth has always shown wide although
             their East_Asian_Width is N or A: the circled numbers U+3248-U+324F and the Yijing
             hexagrams U+4DC0-U+4DFF.
  1 column:  everything else, also unassigned code points and private use.

Reads UnicodeData.txt, EastAsianWidth.txt and PropList.txt (and emoji/emoji-data.txt, when
present, only to check that every emoji-presentation character came out two columns wide).
Writes CoreKolvo/terminal/UnicodeWidthTables.cpp: sorted, disjoint, inclusive intervals that
UnicodeUtil searches by bisection.

Usage: tools/gen_width_tables.py [--unicode-dir DIR] [--output FILE] [--check]
  --check  compare the freshly built file with the committed one; exit 1 when they differ,
           77 (skipped) when the installed data is missing or of another Unicode version.
Standard library only; Debian's unicode-data package installs the data in /usr/share/unicode.
"""

import argparse
import os
import re
import sys

SKIPPED = 77  # the exit status CTest counts as a skipped test
ZERO_WIDTH_CATEGORIES = {"Mn", "Me", "Cf"}
HANGUL_JOINING_BLOCKS = [(0x1160, 0x11FF), (0xD7B0, 0xD7FF)]
WIDE_AS_THE_C_LIBRARY = [(0x3248, 0x324F), (0x4DC0, 0x4DFF)]


def data_lines(path):
    """Yields (fields, comment) of the non-empty lines of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line, _, comment = raw.partition("#")
            line = line.strip()
            if line:
                yield [field.strip() for field in line.split(";")], comment.strip()


def code_range(text):
    lo, _, hi = text.partition("..")
    return int(lo, 16), int(hi or lo, 16)


def unicode_version(unicode_dir):
    with open(os.path.join(unicode_dir, "EastAsianWidth.txt"), encoding="utf-8") as f:
        match = re.search(r"EastAsianWidth-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not match:
        sys.exit("gen_width_tables: EastAsianWidth.txt has no version line")
    return match.group(1)


def general_categories(unicode_dir):
    """Maps every assigned code point to its general category (First/Last ranges expanded)."""
    categories = {}
    range_start = None
    for fields, _ in data_lines(os.path.join(unicode_dir, "UnicodeData.txt")):
        cp, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        if name.endswith(", Last>"):
            for c in range(range_start, cp + 1):
                categories[c] = category
            range_start = None
            continue
        categories[cp] = category
    return categories


def property_code_points(path, wanted):
    points = set()
    for fields, _ in data_lines(path):
        if fields[1] == wanted:
            lo, hi = code_range(fields[0])
            points.update(range(lo, hi + 1))
    return points


def east_asian_wide(unicode_dir):
    points = set()
    for fields, _ in data_lines(os.path.join(unicode_dir, "EastAsianWidth.txt")):
        if fields[1] in ("W", "F"):
            lo, hi = code_range(fields[0])
            points.update(range(lo, hi + 1))
    return points


def widths(unicode_dir):
    categories = general_categories(unicode_dir)
    prepended = property_code_points(os.path.join(unicode_dir, "PropList.txt"), "Prepended_Concatenation_Mark")
    wide = east_asian_wide(unicode_dir)
    for lo, hi in WIDE_AS_THE_C_LIBRARY:
        wide.update(range(lo, hi + 1))

    zero = set()
    for cp, category in categories.items():
        if category == "Cc":
            zero.add(cp)
        elif category in ZERO_WIDTH_CATEGORIES and cp != 0x00AD and cp not in prepended:
            zero.add(cp)
    for lo, hi in HANGUL_JOINING_BLOCKS:
        zero.update(range(lo, hi + 1))
    surrogates = {cp for cp, category in categories.items() if category == "Cs"}
    zero -= surrogates
    wide -= zero | surrogates
    return zero, wide


def intervals(points):
    result = []
    for cp in sorted(points):
        if result and result[-1][1] == cp - 1:
            result[-1][1] = cp
        else:
            result.append([cp, cp])
    return result


def check_emoji(unicode_dir, wide):
    path = os.path.join(unicode_dir, "emoji", "emoji-data.txt")
    if not os.path.exists(path):
        return
    # Regional indicators stay one column each: a pair of them shows one two-column flag.
    regional_indicators = set(range(0x1F1E6, 0x1F1FF + 1))
    missing = property_code_points(path, "Emoji_Presentation") - wide - regional_indicators
    if missing:
        sys.exit("gen_width_tables: emoji-presentation characters not wide: "
                 + ", ".join("U+%04X" % cp for cp in sorted(missing)))


def render(version, zero_ranges, wide_ranges):
    def table(name, ranges):
        rows = ["    {0x%05X, 0x%05X}," % (lo, hi) for lo, hi in ranges]
        return ["const UnicodeUtil::LH %s[] = {" % name, *rows, "};", ""]

    lines = [
        "// Generated by tools/gen_width_tables.py from the Unicode %s character database. Do not edit." % version,
        "// %d zero-width intervals, %d two-column intervals." % (len(zero_ranges), len(wide_ranges)),
        "",
        '#include "terminal/UnicodeUtil.h"',
        "",
        "namespace kolvo::term {",
        "",
        "namespace {",
        "",
        "// clang-format off",
        *table("kZeroWidth", zero_ranges),
        *table("kDoubleWidth", wide_ranges),
        "// clang-format on",
        "",
        "} // namespace",
        "",
        'const char UnicodeUtil::unicodeVersion[] = "%s";' % version,
        "const std::span<const UnicodeUtil::LH> UnicodeUtil::combiningRanges{kZeroWidth};",
        "const std::span<const UnicodeUtil::LH> UnicodeUtil::wideRanges{kDoubleWidth};",
        "",
        "} // namespace kolvo::term",
        "",
    ]
    return "\n".join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unicode-dir", default="/usr/share/unicode")
    parser.add_argument("--output", default=os.path.join(root, "CoreKolvo", "terminal", "UnicodeWidthTables.cpp"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    if not os.path.exists(os.path.join(args.unicode_dir, "UnicodeData.txt")):
        print("gen_width_tables: no Unicode data in %s (Debian package unicode-data)" % args.unicode_dir)
        sys.exit(SKIPPED if args.check else 1)
    version = unicode_version(args.unicode_dir)
    zero, wide = widths(args.unicode_dir)
    check_emoji(args.unicode_dir, wide)
    text = render(version, intervals(zero), intervals(wide))

    if args.check:
        with open(args.output, encoding="utf-8") as f:
            committed = f.read()
        committed_version = re.search(r"Unicode (\S+) character database", committed)
        if committed_version and committed_version.group(1) != version:
            # Another Unicode version is installed: the tables are not wrong, only pinned to theirs.
            print("gen_width_tables: tables are Unicode %s, installed data is %s; not compared"
                  % (committed_version.group(1), version))
            sys.exit(SKIPPED)
        if committed != text:
            sys.exit("gen_width_tables: %s is out of date; run tools/gen_width_tables.py" % args.output)
        return
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    print("Unicode %s: %d zero-width and %d two-column intervals -> %s"
          % (version, len(intervals(zero)), len(intervals(wide)), args.output))


if __name__ == "__main__":
    main()
