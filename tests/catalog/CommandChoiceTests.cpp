// Choosing a command for a release text and filling its placeholders: the similarity score, the
// handler choice and the one-pass, shell-quoted fill.
#include "catalog/CommandMatrix.h"
#include "catalog/LevenshteinDistance.h"
#include "support/TestHome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace kolvo;

namespace {

// A fixture that does not decode is recorded as a failure without ending the test, and an empty
// matrix comes back, so the caller's lookups find nothing instead of reading the value of a failed
// result.
CommandMatrix matrixFrom(const char* json)
{
    Result<CommandMatrix> matrix = CommandMatrix::decode(QByteArray(json));
    if (!matrix.ok())
        ADD_FAILURE() << matrix.error().message.toStdString();
    return matrix.ok() ? matrix.value() : CommandMatrix::decode(R"({"Releases":[],"Commands":[]})").value();
}

// Handlers name themselves in their command text so a choice shows which one won.
const char* kChoiceFixture = R"json({
  "Releases": [],
  "Commands": [
    {"CommandName": "Pick", "PlatformHandlers": [
      {"Releases": [], "Command": "none", "ResponseHandler": ""},
      {"Releases": ["Fedora Linux 40", "Ubuntu 20.04"], "Command": "ubuntu-a", "ResponseHandler": ""},
      {"Releases": ["Debian GNU/Linux 12 (bookworm)"], "Command": "debian", "ResponseHandler": ""},
      {"Releases": ["ubuntu 20.04 "], "Command": "ubuntu-b", "ResponseHandler": ""}]},
    {"CommandName": "Pick", "PlatformHandlers": [
      {"Releases": ["Alpine Linux v3.20"], "Command": "shadowed", "ResponseHandler": ""}]},
    {"CommandName": "FirstOfZeros", "PlatformHandlers": [
      {"Releases": ["abc"], "Command": "first", "ResponseHandler": ""},
      {"Releases": [], "Command": "second", "ResponseHandler": ""}]},
    {"CommandName": "Bare", "PlatformHandlers": []},
    {"CommandName": "Filtered", "PlatformHandlers": [
      {"Releases": ["Ubuntu"], "Command": "uptime $0", "ResponseHandler": "cut -d ' ' -f $0"}]},
    {"CommandName": "Blank", "PlatformHandlers": [
      {"Releases": ["Ubuntu"], "Command": "uptime", "ResponseHandler": " "}]}
  ]
})json";

// Runs `command` with sh and gives its standard output; HOME is the test's throwaway home.
QString runShell(const QString& command, int* exitCode = nullptr)
{
    QProcess sh;
    // The command goes to sh as one argument of -c, so no second layer of quoting stands between
    // the text under test and the shell.
    sh.start("/bin/sh", {"-c", command});
    sh.waitForFinished(10000);
    if (exitCode)
        *exitCode = sh.exitCode();
    return QString::fromUtf8(sh.readAllStandardOutput());
}

} // namespace

TEST(CommandChoice, SimilarityScores)
{
    struct Row {
        QString a, b;
        bool ignoreCase, trim;
        double score;
    };
    // A score is 1 minus the edit distance over the longer length. "Ubuntu" against "Ubuntu 20.04"
    // needs 6 insertions over 12 characters, so 0.5; "Ubuntu 20.04 LTS" needs 4 deletions over 16,
    // so 0.75; untrimmed "  a" needs 2 over 3, so 1/3. Two empty texts score 0, not 1. The
    // skin-tone row has 2 characters with one replaced, so 0.5; counting UTF-16 units would give 2
    // edits over 5, which is 0.6.
    const Row rows[] = {
        {"  UBUNTU\n", "ubuntu", true, true, 1.0},
        {"Ubuntu", "Ubuntu 20.04", true, true, 0.5},
        {"Ubuntu 20.04 LTS", "ubuntu 20.04", true, true, 0.75},
        {"abc", "xyz", true, true, 0.0},
        {"Ubuntu", "ubuntu", false, true, 1.0 - 1.0 / 6},
        {"  a", "a", true, false, 1.0 / 3},
        {"", "", true, true, 0.0},
        {" \t\n", "", true, true, 0.0},
        {"", "abc", true, true, 0.0},
        {"kitten", "sitting", false, false, 1.0 - 3.0 / 7},
        // Canonically equivalent spellings are one character and equal.
        {QString::fromUtf8("caf\u00e9"), QString::fromUtf8("cafe\u0301"), false, false, 1.0},
        // A thumb with a skin tone is one user-perceived character, different from the bare thumb.
        {QString::fromUtf8("a\U0001F44D\U0001F3FD"), QString::fromUtf8("a\U0001F44D"), false, false, 0.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE((r.a + " | " + r.b).toStdString());
        EXPECT_DOUBLE_EQ(levenshteinDistanceScore(r.a, r.b, r.ignoreCase, r.trim), r.score);
    }
}

TEST(CommandChoice, TheFirstBestScoringHandlerOfTheFirstCommandOfThatNameWins)
{
    const CommandMatrix matrix = matrixFrom(kChoiceFixture);
    struct Row {
        const char* name;
        QString release;
        std::optional<QString> command;
    };
    // The rows also fix how texts are compared: "ubuntu 20.04 " in the fixture differs in case and
    // has a trailing space but still scores 1.0 for "Ubuntu 20.04", which is what makes the tie in
    // the first row.
    const Row rows[] = {
        {"Pick", "Ubuntu 20.04", "ubuntu-a"}, // ties with ubuntu-b; the first in file order wins
        {"Pick", "UBUNTU 20.04", "ubuntu-a"},
        {"Pick", "Fedora Linux 41 (Workstation Edition)", "ubuntu-a"}, // best of a handler's texts counts
        {"Pick", "Debian GNU/Linux 12 (bookworm)", "debian"},
        {"Pick", "Alpine Linux v3.20", "ubuntu-a"}, // the later "Pick" entry is never considered
        {"Pick", "qqq", "none"},                    // every score 0: the first handler, even with no releases
        {"FirstOfZeros", "xyz", "first"},
        {"pick", "Ubuntu 20.04", std::nullopt}, // names match exactly
        {"Missing", "Ubuntu", std::nullopt},
        {"Bare", "Ubuntu", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " / " + r.release.toStdString());
        const std::optional<PlatformHandler> chosen = matrix.handler(r.name, r.release);
        EXPECT_EQ(chosen ? std::optional(chosen->command) : std::nullopt, r.command);
        EXPECT_EQ(matrix.command(r.name, r.release), r.command);
    }
    // A handler with no release texts scores 0 rather than failing, so it can win only when it
    // comes first and nothing scores higher.
    EXPECT_EQ(PlatformHandler{}.topScore("Ubuntu"), 0.0);
    EXPECT_EQ(CommandMatrix::decode(R"({"Releases":[],"Commands":[]})").value().command("Pick", "Ubuntu"),
              std::nullopt);
}

TEST(CommandChoice, TheResponseHandlerIsAppendedAsItStands)
{
    const CommandMatrix matrix = matrixFrom(kChoiceFixture);
    // Arguments fill the Command part only. The $0 in the cut filter belongs to the
    // ResponseHandler and must survive even when an argument 0 exists.
    EXPECT_EQ(matrix.command("Filtered", "Ubuntu", {"-p"}), "uptime '-p' | cut -d ' ' -f $0");
    EXPECT_EQ(matrix.command("Filtered", "Ubuntu"), "uptime $0 | cut -d ' ' -f $0");
    // Only an empty ResponseHandler drops the pipe. A single space is not empty, so "uptime", " |
    // " and " " are joined, which leaves two spaces at the end.
    EXPECT_EQ(matrix.command("Blank", "Ubuntu"), "uptime |  ");
    EXPECT_EQ(matrix.command("Pick", "Debian GNU/Linux 12 (bookworm)", {"a"}), "debian");
}

TEST(CommandChoice, FillingIsOnePassAndQuotesEveryArgument)
{
    // Holds a0 to a10, the shortest list in which index 10 exists, so $10 can be read as a
    // two-digit index.
    QStringList eleven;
    for (int i = 0; i <= 10; ++i)
        eleven << QStringLiteral("a%1").arg(i);
    struct Row {
        const char* name;
        QString command;
        QStringList arguments;
        QString filled;
    };
    // An index takes further digits only while it still names an argument: with 2 arguments $10 is
    // $1 followed by 0, with 11 it is argument 10. A quote inside an argument becomes '\'' in the
    // shell text: it closes the quoted part, adds an escaped quote and opens a new part, so x'
    // turns into 'x'\'''.
    const Row rows[] = {
        {"$0", "echo $0", {"alice"}, "echo 'alice'"},
        {"every occurrence", "$1 $0 x$0", {"alice", "KEY"}, "'KEY' 'alice' x'alice'"},
        {"$10 with 2 arguments is $1 and 0", "$10", {"a", "b"}, "'b'0"},
        {"$10 with 11 arguments is argument 10", "$10 $1", eleven, "'a10' 'a1'"},
        {"a missing $2 stays", "cp $0 $1 $2", {"a", "b"}, "cp 'a' 'b' $2"},
        {"no arguments leave placeholders", "echo $0", {}, "echo $0"},
        {"a substituted $1 is not filled again", "$0 $1", {"$1", "; rm -rf ~ #"}, "'$1' '; rm -rf ~ #'"},
        {"quotes inside an argument", "echo $0", {"x'; rm -rf ~; '"}, "echo 'x'\\''; rm -rf ~; '\\'''"},
        {"command substitution stays text", "echo $0", {"$(reboot) `reboot`"}, "echo '$(reboot) `reboot`'"},
        {"empty argument", "echo $0.", {""}, "echo ''."},
        {"$01 is $0 then 1", "$01", {"a", "b"}, "'a'1"},
        {"dollars that name nothing", "$ $$ $x a$ ${HOME}", {"a"}, "$ $$ $x a$ ${HOME}"},
        {"inside other tokens too", "awk '{print $1}'", {"a", "b"}, "awk '{print 'b'}'"},
        {"a huge index names nothing", "$99999999999999999999", {"a"}, "$99999999999999999999"},
        {"text outside ASCII", "echo $0", {QString::fromUtf8("J\u00fcrgen")}, QString::fromUtf8("echo 'J\u00fcrgen'")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Commandable::fill(r.command, r.arguments), r.filled);
    }
}

TEST(CommandChoice, HostileArgumentsReachTheShellAsPlainText)
{
    // An argument that holds a command would create this file if the shell ran it.
    const QString marker = test::TestHome::path() + "/pwned";
    const QStringList arguments = {
        "$1",
        "; touch " + marker + " #",
        "x'; touch " + marker + "; '",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "a\nb",
        "'",
        "",
    };
    // printf repeats its format for every remaining argument, so each one prints in its own
    // brackets, which make the empty argument and the line feed visible.
    QString command = "printf '[%s]\\n'";
    for (qsizetype i = 0; i < arguments.size(); ++i)
        command += QStringLiteral(" $%1").arg(i);
    int exitCode = -1;
    const QString out = runShell(Commandable::fill(command, arguments), &exitCode);
    EXPECT_EQ(exitCode, 0);
    // The arguments must come back unchanged: the first prints as [$1], not as the second
    // argument, and "a\nb" prints over two lines.
    QString expected;
    for (const QString& a : arguments)
        expected += "[" + a + "]\n";
    EXPECT_EQ(out, expected);
    // touch prints nothing, so the output alone might not show that it ran.
    EXPECT_FALSE(QFile::exists(marker));
}
