// Key pairs for new servers: the "make_key" script through KolvoLocalProcess.
#include "connection/KolvoLocalProcess.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kolvo;

namespace {

std::shared_ptr<Remote> server(const QString& name)
{
    return std::make_shared<Remote>(name, "host.example", "admin", 22, QString(), std::nullopt, std::nullopt,
                                    ConnectionProtocol::privateKey, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt);
}

// Runs the event loop for up to 20 seconds, since the script's result arrives through a callback.
// A timeout is itself recorded as a test failure, so the Failure returned then cannot let a test
// that expects Failure pass.
ReturnType generate(const Remote& remote)
{
    std::optional<ReturnType> outcome;
    KolvoLocalProcess::generatePrivateKeyPair(remote, [&](ReturnType r) { outcome = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(ReturnType::Failure);
}

// Returns the permission bits alone, without the file type, or -1 when stat fails, a value no real
// mode equals.
int mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

TEST(KeyPair, MakesAPrivateEd25519PairAndKeepsAnExistingOne)
{
    auto remote = server("Web Server #1");
    // The name is put in lower case and each run of other characters becomes one hyphen, so the "
    // #" in "Web Server #1" gives a single hyphen: "web-server-1".
    const QString key = DataFolders::keys() + "/id_rsa_web-server-1";
    EXPECT_EQ(KolvoLocalProcess::privateKeyPath(*remote), key);
    ASSERT_EQ(generate(*remote), ReturnType::Success);
    ASSERT_TRUE(QFile::exists(key));
    ASSERT_TRUE(QFile::exists(key + ".pub"));
    EXPECT_EQ(mode(key), 0600);
    EXPECT_EQ(mode(DataFolders::keys()), 0700);
    QFile pub(key + ".pub");
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pub.readAll().startsWith("ssh-ed25519 "));

    QFile file(key);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    // At once, on the caller's thread, without the script.
    std::optional<ReturnType> again;
    KolvoLocalProcess::generatePrivateKeyPair(*remote, [&](ReturnType r) { again = r; });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, ReturnType::Success);
    // Opening by path again reads whatever file is there now; a newly made key would have
    // different bytes.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
}

TEST(KeyPair, FailingScriptsGiveFailure)
{
    const QString resources = kolvo::test::TestHome::path() + "/resources/com.vestrel.CoreKolvo";
    QDir().mkpath(resources);
    qputenv("KOLVO_RESOURCES", (kolvo::test::TestHome::path() + "/resources").toUtf8());
    // An exit status of 0 is not enough for success: the last two scripts exit cleanly but leave
    // the pair missing or incomplete.
    const std::vector<std::pair<const char*, QByteArray>> scripts = {
        {"exits non-zero, silently", "exit 1\n"},
        {"prints an error, exit 0", "echo 'something went wrong'\n"},
        {"says nothing, makes nothing", "exit 0\n"},
        {"makes only the private key", "touch \"$KOLVO_KEYS_DIR/id_rsa_$1\"\n"},
    };
    // Every script gets a new server name, "Server 1" to "Server 4", so a file left by one case
    // cannot pass for another's existing key.
    int n = 0;
    for (const auto& [name, body] : scripts) {
        SCOPED_TRACE(name);
        QFile script(resources + "/make_key.sh");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + body);
        // Closing flushes the text, and Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(generate(*server(QStringLiteral("Server %1").arg(++n))), ReturnType::Failure);
    }
    QFile::remove(resources + "/make_key.sh");
    EXPECT_EQ(generate(*server("No Script")), ReturnType::Failure);
    // A name with nothing to slug would share one key file with every other such name.
    qunsetenv("KOLVO_RESOURCES");
    // The override is removed first, so this failure comes from the name and not from the script
    // deleted above.
    EXPECT_EQ(generate(*server("###")), ReturnType::Failure);
}

TEST(PortOutput, ParsedOnlyWhenTheFirstFourLinesAreNumbers)
{
    using Ports = std::array<qint32, 4>;
    // Blanks before the first number and lines after the fourth are accepted, but a blank after a
    // number within the output is not. 99999999999 is refused because it exceeds the qint32
    // maximum, 2147483647.
    const std::vector<std::pair<QByteArray, std::optional<Ports>>> rows = {
        {"50001\n50002\n50003\n50004\n", Ports{50001, 50002, 50003, 50004}},
        {"  50001\n50002\n50003\n50004\nextra\n\n", Ports{50001, 50002, 50003, 50004}},
        {"50001\n50002\n50003\n", std::nullopt},
        {"", std::nullopt},
        {"50001\nabc\n50003\n50004\n", std::nullopt},
        {"50001\n50002 \n50003\n50004\n", std::nullopt},
        {"50001\n50002\n50003\n99999999999\n", std::nullopt},
        {"50001\n\xff\xfe\n50003\n50004\n", std::nullopt},
    };
    for (const auto& [output, ports] : rows)
        EXPECT_EQ(KolvoLocalProcess::parsePorts(output), ports) << output.toStdString();
}

} // namespace
