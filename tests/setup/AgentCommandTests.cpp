// The agent's install and uninstall lines: their exact form, and hostile values run through a
// real /bin/sh with stand-in curl and sudo that record the arguments they get.
#include "model/Remote.h"
#include "platform/UserDefaults.h"
#include "setup/AgentCommand.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvo;

namespace {

// Builds a record in which only the user name, operating system and architecture vary. The
// constructor takes the architecture before the operating system, the reverse of the order here.
std::unique_ptr<Remote> server(const QString& user, std::optional<QString> os, std::optional<QString> arch)
{
    return std::make_unique<Remote>("n", "a", user, 22, "", std::nullopt, std::nullopt, ConnectionProtocol::privateKey,
                                    std::nullopt, std::nullopt, std::move(arch), std::move(os));
}

// A folder with stand-in curl and sudo: each writes its arguments, one per NUL, to <name>.args.
class StandIns {
public:
    // Arguments may contain blanks or line ends but never a NUL, so ending each with one keeps
    // them apart: a and b c are stored as a, NUL, b c, NUL. The closing cat reads standard input
    // to its end, so that the writer in front of the pipe is not cut off.
    StandIns()
    {
        for (const char* name : {"curl", "sudo"}) {
            QFile script(dir.path() + "/" + name);
            EXPECT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1/%2.args'\n"
                                        "cat > /dev/null\n")
                             .arg(dir.path(), name)
                             .toUtf8());
            // Closing writes the buffered text out before the script can be started.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // Runs the line as a shell would when it is typed, with only the stand-ins on PATH.
    bool run(const QString& line)
    {
        QProcess sh;
        QProcessEnvironment env;
        // The folder comes first, so curl and sudo are found there and not on the system, while
        // /usr/bin and /bin still supply cat.
        env.insert("PATH", dir.path() + ":/usr/bin:/bin");
        env.insert("LANG", "C.UTF-8");
        sh.setProcessEnvironment(env);
        // A relative touch in a hostile value then leaves its file just where strayFiles looks.
        sh.setWorkingDirectory(dir.path());
        sh.start("/bin/sh", {"-c", line});
        sh.closeWriteChannel();
        return sh.waitForFinished(10000) && sh.exitCode() == 0;
    }

    QStringList args(const char* name) const
    {
        QFile file(dir.path() + "/" + name + ".args");
        // The marker keeps a program that was never started apart from one started without
        // arguments, which leaves an empty file and gives an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {"(not run)"};
        // Each argument ends with a NUL, so the split yields one empty piece too many: a NUL b NUL
        // gives a, b and an empty string, which is dropped.
        QStringList out = QString::fromUtf8(file.readAll()).split(QChar(0));
        out.removeLast();
        return out;
    }

    // Anything a hostile value made the shell do leaves a file here.
    QStringList strayFiles() const
    {
        QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const char* own : {"curl", "sudo", "curl.args", "sudo.args"})
            files.removeAll(own);
        return files;
    }

    // Removes the folder with the object, so each StandIns begins without records or stray files
    // from another run.
    QTemporaryDir dir;
};

TEST(AgentCommand, LinesHaveTheirExactForm)
{
    AppSettings::setString("agentDistributionHost", "get.kolvo.example");
    const auto remote = server("deploy", "Linux", "arm7");
    const Result<QString> installer = AgentCommand::installerLine(*remote, "0F3A-KEY");
    ASSERT_TRUE(installer) << installer.error().message.toStdString();
    // One blank first: bash's ignorespace keeps the line, and its key, out of the history.
    EXPECT_EQ(*installer, " curl -fsSL 'https://get.kolvo.example/kolvod/install.sh' | sudo bash -s '0F3A-KEY' "
                          "'linux' 'arm7' 'deploy'");
    // The pane's lines carry the key alone, without platform or user, and end with a line end,
    // which makes a shell run them once they are typed in.
    const Result<QString> install = AgentCommand::paneLine(AgentCommand::Script::install, "0F3A-KEY");
    ASSERT_TRUE(install);
    EXPECT_EQ(*install, " curl -fsSL 'https://get.kolvo.example/kolvod/install.sh' | sudo bash -s '0F3A-KEY'\n");
    const Result<QString> uninstall = AgentCommand::paneLine(AgentCommand::Script::uninstall, "0F3A-KEY");
    ASSERT_TRUE(uninstall);
    EXPECT_EQ(*uninstall, " curl -fsSL 'https://get.kolvo.example/kolvod/uninstall.sh' | sudo bash -s '0F3A-KEY'\n");
}

TEST(AgentCommand, AnUnusableDistributionHostGivesTheNoSourceMessage)
{
    const auto remote = server("deploy", "Linux", "amd64");
    // None of these is a bare host name: they bring a path, a blank, a port, a scheme, shell
    // characters, a label that begins or ends with a hyphen, or a line end.
    for (const char* host : {"", "evil.example/x", "a b", "h;rm -rf ~", "host:443", "https://h", "$(id)", "-h",
                             "h-.example", "'q'", "h\n"}) {
        AppSettings::setString("agentDistributionHost", host);
        // The source is checked for all three lines, so that none of them can be built with such a
        // host.
        for (const Result<QString>& line :
             {AgentCommand::installerLine(*remote, "K"), AgentCommand::paneLine(AgentCommand::Script::install, "K"),
              AgentCommand::paneLine(AgentCommand::Script::uninstall, "K")}) {
            ASSERT_FALSE(line) << host;
            EXPECT_EQ(line.error().message, AgentCommand::noSourceMessage()) << host;
        }
    }
    EXPECT_EQ(AgentCommand::noSourceMessage(),
              "No agent source is configured: set the agent distribution host in the settings.");
    for (const char* host : {"localhost", "get.kolvo.example", "10.0.0.7", "a-b.c-d.example"})
        EXPECT_TRUE(AgentCommand::isPlainHostName(host)) << host;
}

TEST(AgentCommand, HostileValuesReachTheProgramsAsOnePlainArgumentEach)
{
    AppSettings::setString("agentDistributionHost", "get.kolvo.example");
    const QStringList hostile = {
        "plain",
        "it's",
        "a'b'c",
        "$(touch pwned)",
        "`touch pwned2`",
        "x; touch pwned3",
        "x && y",
        "\"double\"",
        "back\\slash",
        "*",
        "-rf",
        "$HOME",
        "| touch p4",
        "semi;colon'; touch p5; '",
        "ünïcödé",
        "two  spaces",
    };
    for (const QString& value : hostile) {
        SCOPED_TRACE(value.toStdString());
        // New for each value, so that records of an earlier run cannot pass for those of this one.
        StandIns standIns;
        // The same value serves as user name and as access key, which tests the first and the last
        // place of the installer's arguments in one run.
        const auto remote = server(value, "Linux", "amd64");
        const Result<QString> line = AgentCommand::installerLine(*remote, value);
        ASSERT_TRUE(line) << line.error().message.toStdString();
        ASSERT_TRUE(standIns.run(*line));
        EXPECT_EQ(standIns.args("curl"), QStringList({"-fsSL", "https://get.kolvo.example/kolvod/install.sh"}));
        // Exactly six arguments must arrive. A value split at a blank, or * expanded to file
        // names, would change their number or their text.
        EXPECT_EQ(standIns.args("sudo"), QStringList({"bash", "-s", value, "linux", "amd64", value}));
        EXPECT_EQ(standIns.strayFiles(), QStringList());

        StandIns pane;
        const Result<QString> uninstall = AgentCommand::paneLine(AgentCommand::Script::uninstall, value);
        ASSERT_TRUE(uninstall);
        ASSERT_TRUE(pane.run(*uninstall));
        EXPECT_EQ(pane.args("sudo"), QStringList({"bash", "-s", value}));
        EXPECT_EQ(pane.strayFiles(), QStringList());
    }
}

TEST(AgentCommand, ValuesOfTheWrongFormAreRefused)
{
    AppSettings::setString("agentDistributionHost", "get.kolvo.example");
    // An operating system or architecture can be absent as well as empty, hence the optionals. The
    // last field names the case in a failure.
    struct Case {
        QString user;
        std::optional<QString> os, arch;
        QString key;
        const char* why;
    };
    // The control characters are refused and not merely quoted: in a line that is typed into a
    // terminal, the terminal acts on ^C, ^U or a line end before the shell gets to see any quotes.
    const std::vector<Case> cases = {
        {"u", std::nullopt, "amd64", "K", "no operating system"},
        {"u", "Linux", std::nullopt, "K", "no architecture"},
        {"u", "", "amd64", "K", "empty operating system"},
        {"u", "Linux; reboot", "amd64", "K", "operating system with a command"},
        {"u", "Linux", "amd64 x", "K", "architecture with a blank"},
        {"u", "Linux", "arm'7", "K", "architecture with a quote"},
        {"u", "Linux", "$(id)", "K", "architecture with a substitution"},
        {"u", "Linux", "amd64", "", "empty access key"},
        {"u", "Linux", "amd64", "K\nreboot", "access key with a line end"},
        {"u", "Linux", "amd64", "K\x03", "access key with ^C"},
        {"u\x15", "Linux", "amd64", "K", "user name with ^U"},
        {"", "Linux", "amd64", "K", "empty user name"},
        {"u\r", "Linux", "amd64", "K", "user name with a carriage return"},
    };
    for (const Case& c : cases) {
        const auto remote = server(c.user, c.os, c.arch);
        EXPECT_FALSE(AgentCommand::installerLine(*remote, c.key)) << c.why;
    }
    // The pane's lines take only the key, so this and the next line repeat the control-character
    // check for them, with an escape sequence and a line end.
    EXPECT_FALSE(AgentCommand::paneLine(AgentCommand::Script::install, "K\x1b[A"));
    EXPECT_FALSE(AgentCommand::paneLine(AgentCommand::Script::uninstall, "K\n"));
}

} // namespace
