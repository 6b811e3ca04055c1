// The command matrix file: decoding, the fatal stops of a broken installation, and the shipped
// catalogue's commands run for real through the shells found here.
#include "catalog/CommandMatrix.h"
#include "catalog/LinuxCommand.h"
#include "extensions/StringExtensions.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace kolvo;

namespace {

const char* kBundle = "com.vestrel.CoreKolvo";

// Points the library's resources at a folder of this test's own for as long as it lives.
class Resources {
public:
    // Creates the bundle folder but no file in it, so a test that never calls write() sees an
    // installation whose catalogue is missing. The variable belongs to the whole process, so only
    // one of these objects may be alive at a time.
    Resources()
    {
        QDir().mkpath(folder());
        qputenv("KOLVO_RESOURCES", m_root.path().toUtf8());
    }
    ~Resources() { qunsetenv("KOLVO_RESOURCES"); }
    QString folder() const { return m_root.path() + "/" + kBundle; }
    // Replaces the whole file, so a test can change the catalogue between two constructions.
    // Leaving the scope closes the file, which flushes it before the library reads it.
    void write(const QByteArray& bytes) const
    {
        QFile f(folder() + "/CommandMatrix.json");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write the fixture";
    }

private:
    QTemporaryDir m_root;
};

// The quoted text "uptime" occurs once in it, which lets a test swap the command by a plain
// replace. The CommandName has to equal LinuxCommand::getUptime for the lookups.
const QByteArray kSmallMatrix = R"({"Releases":[{"distroName":"Ubuntu","version":"20.04"}],
  "Commands":[{"CommandName":"GetUptime","PlatformHandlers":[
    {"Releases":["Ubuntu"],"Command":"uptime","ResponseHandler":""}]}]})";

struct ShellRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The shell is a program followed by its own leading arguments, so {busybox, "sh"} runs as busybox
// sh -c command. HOME is replaced in a copy of the environment, so commands that write under the
// home folder work on the given one.
ShellRun run(const QStringList& shell, const QString& command, const QString& home = test::TestHome::path())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(shell.first(), shell.mid(1) + QStringList{"-c", command});
    p.waitForFinished(20000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The POSIX shells of this machine, as a login shell on a server might be one of them.
QList<QStringList> shells()
{
    // Shells that are not installed are skipped. Two names may lead to one program, but a shell
    // can behave differently by the name it is called with.
    QList<QStringList> found;
    for (const char* name : {"sh", "dash", "bash", "zsh"}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            found.append({path});
    }
    const QString busybox = QStandardPaths::findExecutable("busybox");
    if (!busybox.isEmpty())
        found.append({busybox, "sh"});
    return found;
}

QString prettyName()
{
    QFile f("/etc/os-release");
    // The second path is tried only when the first cannot be opened, and the isOpen() check below
    // keeps a file that did open from being opened again.
    if (!f.open(QIODevice::ReadOnly))
        f.setFileName("/usr/lib/os-release");
    if (!f.isOpen() && !f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        // The prefix PRETTY_NAME= is 12 characters long. A quoted value then loses its first and
        // last character; escapes inside it are not decoded.
        QString value = QString::fromUtf8(line.mid(12)).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QString currentUser()
{
    // getpwuid() gives null for a user id with no entry, and its result lives in static storage,
    // so the name is copied out at once.
    const passwd* pw = getpwuid(getuid());
    return pw ? QString::fromUtf8(pw->pw_name) : QString();
}

int mode(const QString& path)
{
    struct stat st {};
    // The mask drops the file type bits, so a directory of mode 0700 gives 0700 and not 040700. A
    // failed stat gives -1, which equals no real mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Empty parts are kept, so a file that ends with a line feed gives an extra empty last
    // element: "a\nb\n" gives three.
    return QString::fromUtf8(f.readAll()).split('\n');
}

} // namespace

TEST(CommandMatrix, DecodesEveryKeyStrictlyAndIgnoresUnknownOnes)
{
    struct Row {
        const char* name;
        QByteArray json;
        QString error; // empty when it decodes
    };
    const Row rows[] = {
        {"empty lists", R"({"Releases":[],"Commands":[]})", {}},
        {"a command without handlers and a handler without releases",
         R"({"Releases":[],"Commands":[{"CommandName":"A","PlatformHandlers":[]},
             {"CommandName":"B","PlatformHandlers":[{"Releases":[],"Command":"b","ResponseHandler":""}]}]})",
         {}},
        {"unknown keys", R"({"Releases":[],"Commands":[],"Comment":"x","Version":3})", {}},
        {"no Releases", R"({"Commands":[]})", R"(No value for key "Releases")"},
        {"no ResponseHandler",
         R"({"Releases":[],"Commands":[{"CommandName":"A","PlatformHandlers":[{"Releases":[],"Command":"a"}]}]})",
         R"(No value for key "ResponseHandler" at Commands[0].PlatformHandlers[0])"},
        {"a version as a number", R"({"Releases":[{"distroName":"Ubuntu","version":20.04}],"Commands":[]})",
         R"(Value for key "version" is not a string at Releases[0])"},
        {"a release text that is not a string",
         R"({"Releases":[],"Commands":[{"CommandName":"A","PlatformHandlers":[{"Releases":[1],"Command":"a",
             "ResponseHandler":""}]}]})",
         "Expected a string at Commands[0].PlatformHandlers[0].Releases[0]"},
        {"Commands as an object", R"({"Releases":[],"Commands":{}})", R"(Value for key "Commands" is not an array)"},
        {"a top-level array", "[]", "Expected an object"},
        {"truncated", R"({"Releases":[],"Comm)", "not valid JSON"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Result<CommandMatrix> decoded = CommandMatrix::decode(r.json);
        ASSERT_EQ(decoded.ok(), r.error.isEmpty()) << (decoded.ok() ? "" : decoded.error().message.toStdString());
        if (!decoded.ok()) {
            EXPECT_TRUE(decoded.error().message.contains(r.error)) << decoded.error().message.toStdString();
        }
    }

    const Result<CommandMatrix> small = CommandMatrix::decode(kSmallMatrix);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->releases.at(0).fullName(), "Ubuntu 20.04");
    // Writes the matrix out and decodes it again: a key that toJson() dropped or renamed would
    // fail the strict decoding or the comparison.
    const Result<CommandMatrix> again = CommandMatrix::decode(QJsonDocument(small->toJson()).toJson());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->releases, small->releases);
    EXPECT_EQ(again->commands, small->commands);
}

TEST(CommandMatrixDeathTest, ABrokenInstallationStopsWithTheFixedText)
{
    // The threadsafe style starts the test program again for each death check and runs this test
    // up to that point, so the child builds its Resources afresh. Plain forking is risky once a
    // process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        Resources resources; // the bundle exists, the file does not
        // The line feed straight after "read" shows that no reason is appended when the file
        // cannot be read, unlike the decoding failures below, which add one after a colon.
        EXPECT_DEATH(CommandMatrix(), "Command Matrix can't be read\n");
    }
    {
        Resources resources; // a folder where the file should be cannot be read
        QDir().mkpath(resources.folder() + "/CommandMatrix.json");
        EXPECT_DEATH(CommandMatrix(), "Command Matrix can't be read\n");
    }
    {
        Resources resources;
        resources.write(kSmallMatrix.left(kSmallMatrix.size() / 2));
        EXPECT_DEATH(CommandMatrix(), "Command Matrix can't be read: The data is not valid JSON");
    }
    {
        Resources resources;
        resources.write(R"({"Commands":[]})");
        EXPECT_DEATH(CommandMatrix(), R"(Command Matrix can't be read: No value for key "Releases")");
    }
    {
        Resources resources;
        resources.write(R"({"Releases":[],"Commands":[{"CommandName":"A","PlatformHandlers":[
            {"Releases":[],"Command":"a"}]}]})");
        EXPECT_DEATH(CommandMatrix(), R"(Command Matrix can't be read: No value for key "ResponseHandler")");
    }
}

TEST(CommandMatrix, EveryConstructionReadsTheFileAgain)
{
    Resources resources;
    resources.write(kSmallMatrix);
    EXPECT_EQ(CommandMatrix().command(LinuxCommand::getUptime, "Ubuntu"), "uptime");
    // The replacement works on a copy, so the shared constant stays as it is for other tests. A
    // matrix cached after the first construction would still answer "uptime" below.
    resources.write(QByteArray(kSmallMatrix).replace("\"uptime\"", "\"cat /proc/uptime\""));
    EXPECT_EQ(CommandMatrix().command(LinuxCommand::getUptime, "Ubuntu"), "cat /proc/uptime");
}

TEST(ShippedCatalogue, HoldsTheCommandsTheProgramAsksFor)
{
    const CommandMatrix matrix;
    for (const QString& name :
         {LinuxCommand::getLinuxVersion, LinuxCommand::hushShellLogin, LinuxCommand::publicKeySetup,
          LinuxCommand::getUptime, LinuxCommand::install, LinuxCommand::updateSome, LinuxCommand::updateAll}) {
        SCOPED_TRACE(name.toStdString());
        // The empty release still gets the first handler when every score is 0, so a missing
        // command can only mean an unknown name or an entry without handlers.
        for (const char* release : {"Ubuntu", "Debian GNU/Linux 12 (bookworm)", "Fedora Linux 41 (Server Edition)",
                                    "Rocky Linux 9.5 (Blue Onyx)", "Alpine Linux v3.21", "Arch Linux", ""})
            EXPECT_TRUE(matrix.command(name, release, {"a", "b"})) << release;
    }
    EXPECT_FALSE(matrix.releases.isEmpty());
}

TEST(ShippedCatalogue, GetLinuxVersionPrintsTheReleaseAndTheKernelLine)
{
    const std::optional<QString> command = CommandMatrix().command(LinuxCommand::getLinuxVersion, "Ubuntu");
    ASSERT_TRUE(command);
    utsname uts{};
    ASSERT_EQ(uname(&uts), 0);
    const QString expectedRelease = prettyName();
    ASSERT_FALSE(expectedRelease.isEmpty()) << "this machine has no os-release";
    for (const QStringList& shell : shells()) {
        SCOPED_TRACE(shell.join(' ').toStdString());
        const ShellRun r = run(shell, *command);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // As the add-server probe reads it: ASCII only, trimmed, split at line feeds, empty lines dropped.
        const QStringList lines = cleanString(r.out).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
        // The expected name goes through cleanString() too, or a release name with characters
        // outside ASCII would differ from the cleaned output.
        EXPECT_EQ(lines[0], cleanString(expectedRelease));
        EXPECT_TRUE(lines[1].contains("Linux"));
        EXPECT_TRUE(lines[1].contains(QString::fromUtf8(uts.machine))) << lines[1].toStdString();
    }
}

TEST(ShippedCatalogue, GetLinuxVersionFindsAReleaseLineOnEveryKindOfSystem)
{
    // The command with its os-release paths pointed at fixtures, so each way a system may
    // describe itself is seen.
    const QString command = *CommandMatrix().command(LinuxCommand::getLinuxVersion, "Ubuntu");
    // Guards the replacement below: if this text were absent, replace() would change nothing and
    // the rows would read the machine's own release file.
    ASSERT_TRUE(command.contains("/etc/os-release /usr/lib/os-release"));
    const QString dir = test::TestHome::path();
    struct Row {
        const char* name;
        QByteArray osRelease; // empty: no os-release at all
        QString release;
    };
    // An empty release means that the exact first line is left open and only has to differ from
    // the kernel line. Without PRETTY_NAME the line is NAME and VERSION_ID with a space between,
    // here "Arch rolling".
    const Row rows[] = {
        {"double quotes", "NAME=\"Alpine Linux\"\nPRETTY_NAME=\"Alpine Linux v3.21\"\n", "Alpine Linux v3.21"},
        {"single quotes", "PRETTY_NAME='Rocky Linux 9.5 (Blue Onyx)'\n", "Rocky Linux 9.5 (Blue Onyx)"},
        {"unquoted, no pretty name", "NAME=Arch\nVERSION_ID=rolling\n", "Arch rolling"},
        {"not a shell file", "PRETTY_NAME=\"unterminated\n", QString()},
        {"no os-release", "", QString()},
    };
    utsname uts{};
    ASSERT_EQ(uname(&uts), 0);
    const QString kernelLine = QString::fromUtf8(uts.sysname) + " " + QString::fromUtf8(uts.machine);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString file = dir + "/os-release-fixture";
        // Without this the row with no os-release would still find the file of the row before it.
        QFile::remove(file);
        if (!r.osRelease.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(r.osRelease);
        }
        QString patched = command;
        patched.replace("/etc/os-release /usr/lib/os-release", file);
        const QStringList lines = cleanString(run({"/bin/sh"}, patched).out).split('\n', Qt::SkipEmptyParts);
        // Two lines are required even when no release can be read, so that the kernel line stays
        // the second one.
        ASSERT_EQ(lines.size(), 2);
        if (!r.release.isEmpty()) {
            EXPECT_EQ(lines[0], r.release);
        }
        EXPECT_NE(lines[0], kernelLine) << "the release line is never the kernel line";
        EXPECT_EQ(lines[1], kernelLine);
    }
}

TEST(ShippedCatalogue, HushShellLoginSilencesTheLoginBanner)
{
    const std::optional<QString> command = CommandMatrix().command(LinuxCommand::hushShellLogin, "Ubuntu");
    ASSERT_TRUE(command);
    EXPECT_EQ(run({"/bin/sh"}, *command).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(test::TestHome::path() + "/.hushlogin"));
}

TEST(ShippedCatalogue, PublicKeySetupAppendsTheKeyOnceWithTheRightModes)
{
    const CommandMatrix matrix;
    const QString user = currentUser();
    ASSERT_FALSE(user.isEmpty());
    int n = 0;
    for (const QStringList& shell : shells()) {
        SCOPED_TRACE(shell.join(' ').toStdString());
        // Each shell gets a home of its own, as a key installed by the shell before would hide a
        // failure to append it.
        const QString home = test::TestHome::path() + QStringLiteral("/home%1").arg(n++);
        const QString ssh = home + "/.ssh";
        const QString authorized = ssh + "/authorized_keys";
        ASSERT_TRUE(QDir().mkpath(ssh));
        {
            QFile f(authorized);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("ssh-rsa AAAAOLD old@host"); // no line end: the new key must not join this line
        }
        const QString key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKolvoTestKey kolvo@test\n";
        // If its quote ended the shell's quoting, this text would create the pwned file; quoted
        // correctly it is stored as one more line.
        const QString hostile = "ssh-ed25519 x'; touch " + home + "/pwned; echo '";
        // Gives the shell's exit code, or -1 when the catalogue has no command, so a missing
        // command fails the first checks for 0.
        const auto install = [&](const QString& text, const QString& forUser = QString()) {
            const std::optional<QString> command =
                matrix.command(LinuxCommand::publicKeySetup, "Debian GNU/Linux 12 (bookworm)",
                               {forUser.isEmpty() ? user : forUser, text});
            return command ? run(shell, *command, home).exitCode : -1;
        };

        EXPECT_EQ(install(key), 0);
        EXPECT_EQ(install(key), 0);
        EXPECT_EQ(install(hostile), 0);
        EXPECT_EQ(fileLines(authorized), (QStringList{"ssh-rsa AAAAOLD old@host", key.trimmed(), hostile, ""}));
        EXPECT_FALSE(QFileInfo::exists(home + "/pwned"));
        // The folder and the file were made with the default modes of the process, which are
        // normally wider, so the command has to narrow them.
        EXPECT_EQ(mode(ssh), 0700);
        EXPECT_EQ(mode(authorized), 0600);

        EXPECT_NE(install(""), 0) << "an empty key is refused";
        EXPECT_NE(install(key, "no-such-user-kolvo"), 0) << "a user without a home is refused";
        // Three key lines and the empty part after the last line feed make 4, so the two refused
        // calls added no line.
        EXPECT_EQ(fileLines(authorized).size(), 4);
    }
}
