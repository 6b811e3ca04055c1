// The SSH command session against the loopback sshd: logins from the record and the keychain,
// commands in order, batches, the probe, and the host-key rule.
#include "catalog/CommandMatrix.h"
#include "connection/Interface.h"
#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "support/Spin.h"
#include "support/SshServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace kolvo;
using kolvo::test::SshServer;

namespace {

// Drives the Interface session through logins, single commands, batches, the release probe, a
// changed host key and early destruction. The InterfaceTest fixture starts an sshd for each test,
// record() builds the Remote to log in to, and login() turns the asynchronous login into a plain
// result by running the event loop until the callback has come. Since the session answers through
// callbacks, the tests keep an empty optional, a list or a counter, wait until it is filled, and
// then check it. The lifetime test at the end does without the fixture, because its logins are
// meant to fail.
class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
    }

    // The default port -2 stands for the server's own port; -1 cannot serve for that, since it is
    // one of the ports a test passes on purpose.
    std::shared_ptr<Remote> record(ConnectionProtocol protocol, const QString& key, qint64 port = -2)
    {
        return std::make_shared<Remote>(
            "Test Server", server->host(), server->userName(), port == -2 ? server->port() : port, key,
            Remote::keyPhraseAccount("Test Server"), Remote::passwordAccount("Test Server"), protocol,
            std::optional<QString>("Debian GNU/Linux 12 (bookworm)"), std::nullopt, std::nullopt, std::nullopt);
    }

    // Stores a secret, or says why the case cannot run (no Secret Service outside scripts/test-env).
    bool storeSecret(const QString& account, const QString& secret)
    {
        if (KeychainStore::set(account, secret))
            return true;
        std::printf("skipping: no unlocked Secret Service (run under scripts/test-env)\n");
        return false;
    }

    static Result<void> login(Interface& session)
    {
        std::optional<Result<void>> outcome;
        session.login([&](Result<void> r) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            outcome = r;
        });
        // This is an EXPECT because a function that returns a value cannot use ASSERT; after a
        // timeout the code goes on and returns an error of its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
        return outcome.value_or(Result<void>(Error{"test", -1, "no answer"}));
    }

    std::unique_ptr<SshServer> server;
};

TEST_F(InterfaceTest, LoginsFromTheRecordAndTheKeychain)
{
    struct Case {
        const char* name;
        ConnectionProtocol protocol;
        QString key;
        std::optional<QString> secret; // stored under the matching account when set
        bool needsPassword;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"key without pass-phrase, no keychain item", ConnectionProtocol::privateKey, server->keyPath(), std::nullopt,
         false, true},
        {"key with its pass-phrase", ConnectionProtocol::privateKey, server->protectedKeyPath(),
         server->keyPassphrase(), false, true},
        {"key with a wrong pass-phrase", ConnectionProtocol::privateKey, server->protectedKeyPath(), "wrong", false,
         false},
        {"password", ConnectionProtocol::password, server->keyPath(), server->password(), true, true},
        {"wrong password", ConnectionProtocol::password, server->keyPath(), server->password() + "x", true, false},
        {"no password item: the empty password", ConnectionProtocol::password, server->keyPath(), std::nullopt, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPassword && !server->hasPassword()) {
            std::printf("skipping \"%s\": password logins need root\n", c.name);
            continue;
        }
        auto remote = record(c.protocol, c.key);
        const QString account = c.protocol == ConnectionProtocol::password ? *remote->password : *remote->keyPassphrase;
        // The cases share fixed account names, so an item left behind by an earlier run would
        // change the result; the cases without a secret need the account to be empty.
        KeychainStore::remove(account);
        if (c.secret && !storeSecret(account, *c.secret))
            continue;
        Interface session(remote);
        const Result<void> outcome = login(session);
        EXPECT_EQ(outcome.ok(), c.accepted) << (outcome.ok() ? "" : outcome.error().message.toStdString());
        EXPECT_EQ(session.isAuthenticated(), c.accepted);
        KeychainStore::remove(account);
    }
}

TEST_F(InterfaceTest, PortOutsideTheRangeFailsWithoutConnecting)
{
    // The fixture's own readiness probe is the only connection sshd has seen.
    const qsizetype connectionsBefore = server->logText().count("Connection from");
    for (qint64 port : {qint64(70000), qint64(-1)}) {
        Interface session(record(ConnectionProtocol::privateKey, server->keyPath(), port));
        EXPECT_FALSE(session.ssh);
        std::optional<Result<QString>> command;
        // The command is given before the login and waits for it; when the login fails, the
        // command has to be answered with an error too instead of waiting on.
        session.execute("echo hi", [&](Result<QString> r) { command = r; });
        const Result<void> outcome = login(session);
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().message.contains("outside 0...65535")) << outcome.error().message.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return command.has_value(); }, 5000));
        EXPECT_FALSE(command->ok());
    }
    QTest::qWait(100);
    EXPECT_EQ(server->logText().count("Connection from"), connectionsBefore);
}

TEST_F(InterfaceTest, CommandsRunInOrderOnTheMainThreadAndWaitForTheLogin)
{
    Interface session(record(ConnectionProtocol::privateKey, server->keyPath()));
    std::vector<QString> results;
    // Queued before the login: they wait for it. The first sleeps, so a second command that did
    // not wait for it would answer first.
    session.execute("sleep 0.3; echo first", [&](Result<QString> r) { results.push_back(r.ok() ? *r : "error"); });
    for (int i = 2; i <= 5; ++i)
        session.execute(QStringLiteral("echo %1").arg(i), [&](Result<QString> r) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            results.push_back(r.ok() ? *r : "error");
        });
    ASSERT_TRUE(login(session).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 5; }, 20000));
    EXPECT_EQ(results, (std::vector<QString>{"first", "2", "3", "4", "5"}));

    std::optional<Result<QString>> failed;
    session.execute("echo bad >&2; exit 1", [&](Result<QString> r) { failed = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.has_value(); }, 10000));
    EXPECT_FALSE(failed->ok());
}

TEST_F(InterfaceTest, BatchHandsEachLineToItsBlock)
{
    // After JSON decoding, the first command makes printf send a, an empty line and b, each ending
    // in CRLF; the carriage returns and the empty line are expected to be gone. With the line from
    // Echo that leaves three lines. Lines go to blocks by position, so block 1 gets a and block 2
    // gets b, although b came from the first command.
    auto matrix = CommandMatrix::decode(R"({
        "Releases": [{"distroName": "Debian GNU/Linux", "version": "12"}],
        "Commands": [
          {"CommandName": "Two", "PlatformHandlers": [{"Releases": ["Debian GNU/Linux"],
             "Command": "printf 'a\\r\\n\\r\\nb\\r\\n'", "ResponseHandler": ""}]},
          {"CommandName": "Echo", "PlatformHandlers": [{"Releases": ["Debian GNU/Linux"],
             "Command": "printf '%s\\n' $0", "ResponseHandler": ""}]}
        ]})");
    ASSERT_TRUE(matrix.ok()) << matrix.error().message.toStdString();
    Interface session(record(ConnectionProtocol::privateKey, server->keyPath()));
    ASSERT_TRUE(login(session).ok());

    QStringList got;
    session.batchCommand("Two", *matrix, [&](QString line) { got << "1:" + line; });
    session.batchCommand("Missing", *matrix, [&](QString line) { got << "never:" + line; });
    // The argument belongs to the $0 of the command. Its lone apostrophe would leave the shell
    // line unbalanced if it were inserted unquoted, and the whole batch would fail.
    session.batchCommand("Echo", *matrix, {"it's $1 here"}, [&](QString line) { got << "2:" + line; });
    // The name Missing is not in the matrix, so that call adds nothing and its block does not run.
    EXPECT_EQ(session.commandBuffer.size(), 2);
    std::optional<Result<QString>> outcome;
    session.runCommandBuffer([&](Result<QString> r) { outcome = r; });
    EXPECT_TRUE(session.commandBuffer.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    ASSERT_TRUE(outcome->ok()) << outcome->error().message.toStdString();
    // Three lines come back for two blocks: the third has none.
    EXPECT_EQ(got, (QStringList{"1:a", "2:b"}));

    std::optional<Result<QString>> noRelease;
    // Without a release no command can be chosen from the matrix, so the error comes before
    // anything is sent.
    session.remote->linuxRelease.reset();
    session.runCommand("Two", *matrix, [&](Result<QString> r) { noRelease = r; });
    ASSERT_TRUE(noRelease.has_value()); // at once, on the caller's thread
    EXPECT_EQ(noRelease->error().domain, Error::kDomain);
    EXPECT_EQ(noRelease->error().code, 0);
}

TEST_F(InterfaceTest, ProbeReadsTheReleaseAndHushesTheLogin)
{
    Interface session(record(ConnectionProtocol::privateKey, server->keyPath()));
    ASSERT_TRUE(login(session).ok());
    // The outer optional tells whether the probe has answered, the inner one whether it found a
    // release.
    std::optional<std::optional<QString>> release;
    session.establishConnection([&](std::optional<QString> text) { release = text; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return release.has_value(); }, 20000));
    ASSERT_TRUE(release->has_value());
    EXPECT_TRUE((*release)->contains("Linux")) << (*release)->toStdString();
    if (server->hasPassword())
        EXPECT_TRUE(QFile::exists(server->folder() + "/home/.hushlogin"));
}

TEST_F(InterfaceTest, ChangedHostKeyIsRefused)
{
    // The old key must be trusted first; otherwise the server would just be unknown, and a refusal
    // would not be about a changed key.
    server->trustHostKey();
    ASSERT_TRUE(server->changeHostKey());
    Interface session(record(ConnectionProtocol::privateKey, server->keyPath()));
    const Result<void> outcome = login(session);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().message.contains("has changed")) << outcome.error().message.toStdString();
}

TEST_F(InterfaceTest, DestroyingTheSessionCompletesWaitingCommands)
{
    // Declared outside the block, because the callbacks may still write to it after the session is
    // destroyed.
    int answered = 0;
    {
        auto session = std::make_unique<Interface>(record(ConnectionProtocol::privateKey, server->keyPath()));
        ASSERT_TRUE(login(*session).ok());
        // Each command sleeps 20 seconds, longer than the 0.3 seconds before the session ends and
        // the 5 seconds allowed after it, so the answers have to come from the destruction.
        for (int i = 0; i < 3; ++i)
            session->execute("sleep 20", [&](Result<QString> r) {
                EXPECT_FALSE(r.ok());
                ++answered;
            });
        QTest::qWait(300);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered == 3; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(answered, 3);
}

// A session dropped right after asking for the login (a window closed at once) still answers
// that login, once; no server is needed for that.
TEST(InterfaceLifetime, DestroyingTheSessionAnswersItsLogin)
{
    constexpr int kSessions = 30;
    int answered = 0;
    int succeeded = 0;
    for (int i = 0; i < kSessions; ++i) {
        // The key file does not exist, so no login can succeed, whatever answers on port 1.
        auto remote = std::make_shared<Remote>("Gone", "127.0.0.1", "nobody", 1, "/nonexistent/key", std::nullopt,
                                               std::nullopt, ConnectionProtocol::privateKey, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt);
        auto session = std::make_unique<Interface>(remote);
        session->login([&](Result<void> r) {
            ++answered;
            succeeded += r.ok() ? 1 : 0;
        });
        // Nothing runs the event loop between the login and this reset, so an answer delivered
        // through the loop has to outlive the session.
        session.reset();
    }
    // The wait ends at 30 answers or more, so a surplus does not stall it; the short pause after
    // it and the exact comparison catch a login answered twice.
    EXPECT_TRUE(kolvo::test::spinUntil([&] { return answered >= kSessions; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(answered, kSessions);
    EXPECT_EQ(succeeded, 0);
}

} // namespace
