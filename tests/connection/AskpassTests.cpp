// Tunnels for keys with a pass-phrase: ssh asks our askpass helper, which answers only ssh's
// prompt for that key's pass-phrase, from the keychain; against the loopback sshd.
#include "connection/KolvoLocalProcess.h"
#include "model/Remote.h"
#include "platform/Bundle.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "support/AgentPortEcho.h"
#include "support/SshServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kolvo;
using kolvo::test::AgentPortEcho;
using kolvo::test::SshServer;

namespace {

// Checks the askpass helper at three levels: run directly with chosen prompts, through the
// environment prepared for a tunnel's ssh, and inside real tunnels to a test sshd. A pass-phrase
// is passed on by account name: the test stores it in the keychain, the Remote carries the
// account, ssh's environment names it, and the helper looks it up when ssh asks. The AskpassTunnel
// fixture gathers log lines for the tests to search and accounts for TearDown to remove. Tests
// that store a pass-phrase skip where storing fails.
QString helperPath()
{
    const std::optional<Bundle> bundle = Bundle::forIdentifier(KolvoLocalProcess::kBundle);
    return bundle ? bundle->pathForResource(KolvoLocalProcess::kAskpassHelper).value_or(QString()) : QString();
}

// The defaults stand for a helper that did not finish, so -1 cannot pass for the exit code 0 of an
// answered prompt.
struct Answer {
    int exitCode = -1;
    QByteArray out;
};

// The helper as ssh runs it: the prompt as its argument, the tunnel's two variables set.
Answer ask(const QString& prompt, const QString& key, const QString& account)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty argument adds no variable at all instead of one with an empty value; the table
    // below uses this for a missing key or account.
    if (!key.isEmpty())
        env.insert("KOLVO_ASKPASS_KEY", key);
    if (!account.isEmpty())
        env.insert("KOLVO_ASKPASS_ACCOUNT", account);
    helper.setProcessEnvironment(env);
    helper.start(helperPath(), {prompt});
    if (!helper.waitForFinished(10000))
        return {};
    return {helper.exitCode(), helper.readAllStandardOutput()};
}

QString freshAccount()
{
    // A random UUID makes the account unique, so a test neither overwrites an existing item nor
    // finds one left by an earlier run.
    return Remote::keyPhraseAccount("askpass-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace

TEST(Askpass, AnswersOnlyThePassphrasePromptOfItsKey)
{
    ASSERT_FALSE(helperPath().isEmpty()) << "the helper is built into the core library's resources";
    const QString account = freshAccount();
    if (!KeychainStore::set(account, "correct horse battery staple"))
        GTEST_SKIP() << "no Secret Service: run under scripts/test-env";
    const QString key = "/home/someone/.ssh/id_ed25519";
    // The path has 5 + 120 + 11 = 136 characters, so left(100) below keeps "/srv/" and 95 of the
    // k's. The helper is expected to accept that shortened name for the full path in its variable.
    const QString longKey = "/srv/" + QString(120, 'k') + "/id_ed25519";
    const struct {
        const char* what;
        QString prompt;
        QString key;
        QString account;
        bool answered;
    } rows[] = {
        {"its key's pass-phrase", "Enter passphrase for key '" + key + "': ", key, account, true},
        {"a key file whose name ssh cuts at 100 bytes",
         "Enter passphrase for key '" + longKey.left(100) + "': ", longKey, account, true},
        {"the password of the login", "someone@127.0.0.1's password: ", key, account, false},
        {"another key's pass-phrase", "Enter passphrase for key '/tmp/other': ", key, account, false},
        {"a host key to confirm", "Are you sure you want to continue connecting (yes/no/[fingerprint])? ", key, account,
         false},
        {"a prompt that only looks alike", "Enter passphrase for key '" + key + "': x", key, account, false},
        {"no account given", "Enter passphrase for key '" + key + "': ", key, {}, false},
        {"no key given", "Enter passphrase for key '': ", {}, account, false},
        {"nothing in the keychain", "Enter passphrase for key '" + key + "': ", key, freshAccount(), false},
    };
    // A refused prompt has to give both a non-zero exit code and no output, so that no secret is
    // printed even when the code reports failure.
    for (const auto& row : rows) {
        const Answer answer = ask(row.prompt, row.key, row.account);
        if (row.answered) {
            EXPECT_EQ(answer.exitCode, 0) << row.what;
            EXPECT_EQ(answer.out, "correct horse battery staple\n") << row.what;
        } else {
            EXPECT_NE(answer.exitCode, 0) << row.what;
            EXPECT_TRUE(answer.out.isEmpty()) << row.what << ": " << answer.out.toStdString();
        }
    }
    KeychainStore::remove(account);
}

TEST(Askpass, OnlyATunnelWhoseKeyHasAStoredPassphraseGetsTheHelper)
{
    EXPECT_TRUE(KolvoLocalProcess::tunnelEnvironment("/k/id", std::nullopt).isEmpty()) << "inherited unchanged";
    const QStringList env = KolvoLocalProcess::tunnelEnvironment("/k/id", QString("com.vestrel.kolvo.keyPhrase.web"));
    EXPECT_TRUE(env.contains("SSH_ASKPASS=" + helperPath()));
    EXPECT_TRUE(env.contains("SSH_ASKPASS_REQUIRE=force"));
    EXPECT_TRUE(env.contains("KOLVO_ASKPASS_KEY=/k/id"));
    EXPECT_TRUE(env.contains("KOLVO_ASKPASS_ACCOUNT=com.vestrel.kolvo.keyPhrase.web"));
}

namespace {

class AskpassTunnel : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        echo = AgentPortEcho::start(&why);
        ASSERT_TRUE(echo) << why.toStdString();
        // Without BatchMode: the tunnel's ssh must be free to ask its askpass program.
        ASSERT_FALSE(server->installSshWrapper(SshServer::Prompts::allowed).isEmpty());
        // The sink captures this fixture and must not be called after its end, so the earlier sink
        // is kept for TearDown.
        m_previous = setLogSink([this](const QString& line) { log << line; });
    }
    void TearDown() override
    {
        if (m_previous)
            setLogSink(m_previous);
        for (const QString& account : accounts)
            KeychainStore::remove(account);
    }

    // A server record for key whose pass-phrase (if any) is stored under a fresh account.
    std::shared_ptr<Remote> remoteFor(const QString& key, const std::optional<QString>& passphrase)
    {
        // The account is noted before anything is stored, so TearDown removes it in either case. A
        // null result means that storing failed; without a pass-phrase a record always comes back,
        // with an account that has no item.
        const QString account = freshAccount();
        accounts << account;
        if (passphrase && !KeychainStore::set(account, *passphrase))
            return nullptr;
        return std::make_shared<Remote>("vault", server->host(), server->userName(), server->port(), key, account,
                                        std::nullopt, ConnectionProtocol::privateKey, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
    }

    static std::optional<ReturnType> outcomeOf(Remote& remote)
    {
        std::optional<ReturnType> outcome;
        remote.openTunnel([&](ReturnType r) {
            // Only the first result counts, even if the callback runs again later in the wait.
            if (!outcome)
                outcome = r;
        });
        // On a timeout the result stays empty, which equals neither Success nor Failure, so a
        // comparison with either one fails.
        QTest::qWaitFor([&] { return outcome.has_value(); }, 30000);
        return outcome;
    }

    static QByteArray procFile(qint64 pid, const char* name)
    {
        QFile f("/proc/" + QString::number(pid) + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<SshServer> server;
    std::unique_ptr<AgentPortEcho> echo;
    QStringList accounts;
    QStringList log;
    LogSink m_previous;
};

} // namespace

TEST_F(AskpassTunnel, AKeyWithAPassphraseOpensItsTunnelWithThePassphraseOnlyInTheKeychain)
{
    auto remote = remoteFor(server->protectedKeyPath(), server->keyPassphrase());
    if (!remote)
        GTEST_SKIP() << "no Secret Service: run under scripts/test-env";
    ASSERT_EQ(outcomeOf(*remote), ReturnType::Success) << log.join('\n').toStdString();
    // The process must still be running while its /proc files are read, so the tunnel is closed
    // only after these checks.
    const qint64 pid = remote->localProcess->tunnelPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AgentPortEcho::roundTrip(quint16(*remote->localProcess->socketPort), "ping"), "26510\nping");
    const QByteArray secret = server->keyPassphrase().toUtf8();
    EXPECT_FALSE(procFile(pid, "cmdline").contains(secret)) << "not on ssh's command line";
    EXPECT_FALSE(procFile(pid, "environ").contains(secret)) << "not in ssh's environment";
    // This also shows that environ could be read: procFile returns an empty array on failure, and
    // the absence check above would pass on that too.
    EXPECT_TRUE(procFile(pid, "environ").contains("SSH_ASKPASS_REQUIRE=force"));
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(server->keyPassphrase())) << "not in the log: " << line.toStdString();
    remote->closeTunnel();

    // Without the pass-phrase in the keychain the same key opens nothing, and the log says why.
    auto unknown = remoteFor(server->protectedKeyPath(), std::nullopt);
    EXPECT_EQ(outcomeOf(*unknown), ReturnType::Failure);
    unknown->closeTunnel();

    // A key without a pass-phrase is unchanged.
    auto plain = remoteFor(server->keyPath(), std::nullopt);
    EXPECT_EQ(outcomeOf(*plain), ReturnType::Success) << log.join('\n').toStdString();
    plain->closeTunnel();
}

TEST_F(AskpassTunnel, ARefusedKeyNeverSendsItsPassphraseAsThePassword)
{
    if (!server->hasPassword())
        GTEST_SKIP() << "password logins need a run as root";
    // The worst case: the key's pass-phrase is the login's password. Were the helper to answer
    // ssh's password prompt after the server refused the key, the login would succeed.
    const QString refused = server->makeKey("refused", "ed25519", server->password(), false);
    ASSERT_FALSE(refused.isEmpty());
    // The key and the login share one string here, and it is in the keychain under the key's
    // account, so the helper could supply it when ssh asks for the password.
    auto remote = remoteFor(refused, server->password());
    if (!remote)
        GTEST_SKIP() << "no Secret Service: run under scripts/test-env";
    EXPECT_EQ(outcomeOf(*remote), ReturnType::Failure) << log.join('\n').toStdString();
    // Without this prompt in the log the test would prove nothing, since ssh would have failed
    // before the helper had a password question to refuse.
    EXPECT_TRUE(log.join('\n').contains("password:"))
        << "ssh did ask for the password: " << log.join('\n').toStdString();
    EXPECT_FALSE(server->logText().contains("Accepted password")) << server->logText().toStdString();
    remote->closeTunnel();
}
