// Where a program's line feed leaves the cursor in a terminal behind a pseudo-terminal: shell
// command lines that print "abc", a line feed and "def<n>" under the pty's output processing
// (onlcr) or without it, also after a full or a soft reset and with LNM set by the program,
// and the column the second line must start at.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace kolvo::test {

struct LineFeedCase {
    const char* name;
    // Sent as typed, line end included; the printed text is spelled with octal escapes so that
    // the echoed command line never matches it.
    QString command;
    int column;
};

inline std::vector<LineFeedCase> lineFeedCases()
{
    // Each ends by printing "done<n>" once the pty has its output processing back, so the next
    // command line is typed (and echoed) only after that.
    const auto printing = [](int n, const char* before, bool onlcr) {
        const QString print = QStringLiteral("printf '%1a\\142c\\nd\\145f%2\\n'").arg(QLatin1String(before)).arg(n);
        const QString done = QStringLiteral("; echo do''ne%1\n").arg(n);
        return (onlcr ? print : QStringLiteral("stty -onlcr; %1; stty onlcr").arg(print)) + done;
    };
    // LNM last: it stays set for whatever the shell prints afterwards.
    return {
        {"onlcr: the pty returns the carriage", printing(0, "", true), 0},
        {"-onlcr: a bare line feed only moves down", printing(1, "", false), 3},
        {"-onlcr after RIS", printing(2, "\\033c", false), 3},
        {"-onlcr after DECSTR", printing(3, "\\033[!p", false), 3},
        {"-onlcr with LNM set by the program", printing(4, "\\033[20h", false), 0},
    };
}

inline bool lineFeedCaseDone(const QString& screen, int n)
{
    return screen.contains(QStringLiteral("done%1").arg(n));
}

// The column "def<n>" starts at on the row under "abc" in the screen text (rows joined by line
// feeds; cells the cursor passed over read as blanks or NULs), or nothing before both are there.
inline std::optional<int> secondLineColumn(const QString& screen, int n)
{
    const QRegularExpression pattern(QStringLiteral("(?:^|\\n)abc\\n([ \\x{0}]*)def%1").arg(n));
    const QRegularExpressionMatch match = pattern.match(screen);
    if (!match.hasMatch())
        return std::nullopt;
    return int(match.capturedLength(1));
}

} // namespace kolvo::test
