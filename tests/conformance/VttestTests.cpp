// Debian's vttest on a real pseudo-terminal, each screen compared with a reviewed reference, with
// a ratchet of known gaps: a screen that newly fails fails the test, and so does a listed screen
// that has started to pass, so the list only shrinks.
#include "conformance/VttestSession.h"
#include "terminal-view/HeadlessFixture.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace kolvo::conformance;

namespace {

constexpr const char* kReturn = "\r";
constexpr const char* kPush = "Push <RETURN>";
constexpr const char* kMainMenu = "Enter choice number (0 - 12)";

// Keys to send, then the text that shows the screen is drawn; a named step is then compared
// with references/<menu>/<name>.txt.
struct Step {
    std::string keys;
    std::string waitText;
    std::string name;
    // vttest is waiting for a reply the terminal may not give: after a quiet spell without
    // waitText, RETURN ends its wait (the screen then shows what was missing).
    bool mayWaitForReply = false;
};

struct Menu {
    std::string id;
    std::vector<Step> steps;
};

void PrintTo(const Menu& menu, std::ostream* os)
{
    *os << menu.id;
}

// Screens each ended by RETURN, the first reached by keys.
std::vector<Step> pushScreens(const std::string& keys, const std::vector<std::string>& names, bool mayWait = false)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < names.size(); ++i)
        steps.push_back({i == 0 ? keys : kReturn, kPush, names[i], mayWait});
    return steps;
}

std::vector<Menu> menus()
{
    std::vector<Menu> out;
    const auto menu = [&out](const std::string& id, std::vector<Step> steps, const char* back) {
        steps.push_back({back, kMainMenu, ""});
        out.push_back({id, std::move(steps)});
    };
    menu("cursor",
         pushScreens("1\r", {"border-80", "border-132", "autowrap-80", "autowrap-132", "controls-in-sequences",
                             "leading-zeros"}),
         kReturn);
    menu("screen",
         pushScreens("2\r", {"wraparound", "tabs", "132-light", "80-light", "132-dark", "80-dark", "soft-scroll-region",
                             "soft-scroll-full", "jump-scroll-region", "jump-scroll-full", "origin-bottom",
                             "origin-top", "rendition-dark", "rendition-light", "save-restore"}),
         kReturn);
    menu("charsets", pushScreens("3\r", {"installed"}), kReturn);
    menu("vt102",
         pushScreens("8\r",
                     {"accordion-80", "accordion-end-80", "insert-mode-80", "delete-char-80", "staggered-80",
                      "staggered-again-80", "insert-char-80", "accordion-132", "accordion-end-132", "insert-mode-132",
                      "delete-char-132", "staggered-132", "staggered-again-132", "insert-char-132"}),
         kReturn);
    {
        const std::string subMenu = "Enter choice number (0 - 7)";
        std::vector<Step> steps{{"6\r", subMenu, ""}};
        // The answerback message is empty, so vttest shows only the RETURN that ends its wait.
        steps.push_back({"1\r", "Finish this test with RETURN", ""});
        steps.push_back({kReturn, kPush, "answerback"});
        steps.push_back({kReturn, subMenu, ""});
        // DECREQTPARM (item 7) is left out: this terminal does not offer it.
        for (const auto& [key, name] : {std::pair{"3\r", "status-reports"}, std::pair{"4\r", "primary-attributes"},
                                        std::pair{"5\r", "secondary-attributes"}}) {
            steps.push_back({key, kPush, name, true});
            steps.push_back({kReturn, subMenu, ""});
        }
        menu("reports", std::move(steps), "0\r");
    }
    // Sub-menus of menu 11 ("non-VT100"), each item one screen ended by RETURN.
    const auto subMenu = [&out](const std::string& id, const std::vector<std::pair<std::string, std::string>>& path,
                                const std::vector<std::pair<std::string, std::string>>& items) {
        std::vector<Step> steps;
        for (const auto& [keys, prompt] : path)
            steps.push_back({keys, prompt, ""});
        // An item of several screens names them with "|" between; "name@text" waits for that text
        // instead of "Push <RETURN>", for a screen drawn over one that showed it already.
        for (const auto& [keys, names] : items) {
            const QStringList screens = QString::fromStdString(names).split('|');
            for (qsizetype i = 0; i < screens.size(); ++i) {
                const QStringList nameAndText = screens[i].split('@');
                const std::string wait = nameAndText.size() > 1 ? nameAndText[1].toStdString() : kPush;
                steps.push_back({i == 0 ? keys : kReturn, wait, nameAndText[0].toStdString(), true});
            }
            steps.push_back({kReturn, path.back().second, ""});
        }
        for (size_t i = path.size() - 1; i > 0; --i)
            steps.push_back({"0\r", path[i - 1].second, ""});
        steps.push_back({"0\r", kMainMenu, ""});
        out.push_back({id, std::move(steps)});
    };
    const std::pair<std::string, std::string> nonVt100{"11\r", "Enter choice number (0 - 8)"};
    subMenu("iso6429-cursor", {nonVt100, {"5\r", "Enter choice number (0 - 9)"}},
            {{"1\r", "hpa"},
             {"2\r", "cbt"},
             {"3\r", "cha"},
             {"4\r", "cht"},
             {"5\r", "hpr"},
             {"6\r", "vpa"},
             {"7\r", "cnl"},
             {"8\r", "cpl"},
             {"9\r", "vpr"}});
    // Protected areas (item 1) are left out: this terminal has no protected cells.
    subMenu("iso6429-misc", {nonVt100, {"7\r", "Enter choice number (0 - 6)"}},
            {{"2\r", "rep"}, {"3\r", "sd"}, {"4\r", "sl"}, {"5\r", "sr"}, {"6\r", "su"}});
    // Of the VT220 display tests only ECH leaves a screen to compare; the others test the
    // keyboard, the cursor's visibility or protected cells.
    subMenu("vt220-display", {nonVt100, {"1\r", "Enter choice number (0 - 7)"}, {"2\r", "Enter choice number (0 - 4)"}},
            {{"3\r", "ech"}});
    subMenu(
        "vt220-reports",
        {nonVt100,
         {"1\r", "Enter choice number (0 - 7)"},
         {"1\r", "Enter choice number (0 - 1)"},
         {"1\r", "Enter choice number (0 - 4)"}},
        {{"1\r", "keyboard-status"}, {"2\r", "operating-status"}, {"3\r", "printer-status"}, {"4\r", "udk-status"}});
    {
        // VT420 cursor movement: DECBI, DECFI and the box drawn by moving within the margins,
        // first on the whole screen, then with DECLRMM and margins on the top and left halves,
        // then in origin mode as well. vttest leaves its region colouring off, so the screens
        // are judged by their text, as vttest's own instructions put it.
        const std::string vt420 = "Menu 11.3.2: VT420 Cursor-Movement Tests";
        std::vector<Step> steps{
            {"11\r", "Enter choice number (0 - 8)", ""}, {"3\r", "Menu 11.3: VT420 Tests", ""}, {"2\r", vt420, ""}};
        const auto items = [&steps, &vt420](const std::string& suffix) {
            for (const auto& [key, name] : {std::pair{"7\r", "decbi"}, std::pair{"8\r", "decfi"},
                                            std::pair{"9\r", "movement"}, std::pair{"10\r", "other-movement"}}) {
                steps.push_back({key, kPush, std::string(name) + suffix});
                steps.push_back({kReturn, vt420, ""});
            }
        };
        items("");
        steps.push_back({"3\r", "3. Disable DECLRMM", ""});
        steps.push_back({"4\r", "set to top half of screen", ""});
        steps.push_back({"5\r", "set to left half of screen", ""});
        items("-margins");
        steps.push_back({"2\r", "2. Disable DECOM", ""});
        items("-origin");
        steps.push_back({"0\r", "Menu 11.3: VT420 Tests", ""});
        steps.push_back({"0\r", "Menu 11: Non-VT100 Tests", ""});
        steps.push_back({"0\r", kMainMenu, ""});
        out.push_back({"vt420-cursor", std::move(steps)});
    }
    subMenu("xterm-alternate",
            {nonVt100, {"8\r", "Enter choice number (0 - 9)"}, {"7\r", "Enter choice number (0 - 5)"}},
            {{"3\r", "mode-47-before|mode-47-alternate|mode-47-restored@restored except for this line"},
             {"4\r", "mode-1047-before|mode-1047-alternate|mode-1047-restored@restored except for this line"},
             {"5\r", "mode-1049-before|mode-1049-alternate|mode-1049-restored@restored except for this line"}});
    return out;
}

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// References may start with "#" lines: what was reviewed and against what.
std::string withoutComments(const QString& text)
{
    QString out;
    for (const QString& line : text.split('\n')) {
        if (!line.startsWith('#'))
            out += line + '\n';
    }
    while (out.endsWith("\n\n"))
        out.chop(1);
    return out.toStdString();
}

// "menu/screen reason", one a line; "#" starts a comment.
std::map<std::string, std::string> knownGaps()
{
    std::map<std::string, std::string> gaps;
    for (const QString& raw : readFile(KOLVO_VTTEST_GAPS).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.indexOf(' ');
        gaps[line.left(space).toStdString()] = space < 0 ? "" : line.mid(space + 1).trimmed().toStdString();
    }
    return gaps;
}

void saveActual(const std::string& key, const std::string& dump)
{
    const QString path = QDir::current().filePath("vttest-actual/" + QString::fromStdString(key) + ".txt");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(dump));
}

// Whether the screen passes; a failure is reported unless the gap is known, and a known gap that
// passes is reported too.
void judge(const std::string& key, bool passes, const std::string& detail)
{
    static const std::map<std::string, std::string> gaps = knownGaps();
    const auto gap = gaps.find(key);
    if (gap == gaps.end()) {
        EXPECT_TRUE(passes) << key << " does not pass:\n" << detail;
    } else {
        EXPECT_FALSE(passes) << key << " passes now: remove it from known-gaps.txt (" << gap->second << ")";
    }
}

std::string lineDiff(const std::string& expected, const std::string& actual)
{
    const QStringList e = QString::fromStdString(expected).split('\n');
    const QStringList a = QString::fromStdString(actual).split('\n');
    std::string out;
    for (qsizetype i = 0; i < std::max(e.size(), a.size()); ++i) {
        const QString want = i < e.size() ? e[i] : QString("<none>");
        const QString got = i < a.size() ? a[i] : QString("<none>");
        if (want != got)
            out += "  want: " + want.toStdString() + "\n  got:  " + got.toStdString() + "\n";
    }
    return out;
}

class Vttest : public ::testing::TestWithParam<Menu> {};

} // namespace

TEST_P(Vttest, ScreensMatchTheirReviewedReferences)
{
    const Menu& menu = GetParam();
    VttestSession s;
    ASSERT_TRUE(s.start()) << s.screenText();
    for (const Step& step : menu.steps) {
        s.send(step.keys);
        bool drawn = s.waitFor(step.waitText, step.mayWaitForReply ? 3000 : 15000);
        for (int tries = 0; !drawn && step.mayWaitForReply && tries < 6; ++tries) {
            s.send(kReturn);
            drawn = s.waitFor(step.waitText, 3000);
        }
        const std::string key = menu.id + "/" + (step.name.empty() ? "(" + step.waitText + ")" : step.name);
        ASSERT_TRUE(drawn) << key << ": vttest did not show \"" << step.waitText << "\"\n" << s.screenText();
        if (step.name.empty())
            continue;
        const QString referencePath = QString(KOLVO_VTTEST_REFERENCES "/") + QString::fromStdString(key) + ".txt";
        const QString reference = readFile(referencePath);
        const std::string expected = withoutComments(reference);
        // A busy machine may pause vttest in the middle of a screen: give a screen that differs a
        // little longer to settle before it counts as different.
        if (!reference.isEmpty())
            (void)kolvo::testing::spinUntil([&] { return s.dump() == expected; }, 2000);
        const std::string actual = s.dump();
        saveActual(key, actual);
        if (reference.isEmpty()) {
            judge(key, false, "no reference " + referencePath.toStdString() + "; the screen is:\n" + actual);
            continue;
        }
        judge(key, expected == actual, lineDiff(expected, actual));
    }
}

INSTANTIATE_TEST_SUITE_P(Menus, Vttest, ::testing::ValuesIn(menus()), [](const ::testing::TestParamInfo<Menu>& info) {
    std::string name = info.param.id;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// A development aid, never run by CTest: KOLVO_VTTEST_KEYS="1\r|\r|\r" sends each step's keys
// after the previous screen settled and prints every screen, for reviewing against vttest's text.
TEST(VttestExplore, DISABLED_Explore)
{
    VttestSession s;
    ASSERT_TRUE(s.start());
    std::printf("==== main\n%s", s.dump().c_str());
    QString keys = qEnvironmentVariable("KOLVO_VTTEST_KEYS");
    keys.replace("\\r", "\r").replace("\\e", "\x1b");
    int n = 0;
    for (const QString& step : keys.split('|', Qt::SkipEmptyParts)) {
        s.send(step.toStdString());
        const bool settled = s.waitFor(qEnvironmentVariable("KOLVO_VTTEST_WAIT").toStdString(), 8000);
        std::printf("==== step %d %s\n%s", n++, settled ? "" : "(not settled)", s.dump().c_str());
    }
}
