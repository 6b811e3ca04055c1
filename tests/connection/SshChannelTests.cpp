// The libssh2 session wrapper against a real sshd on loopback: logins, the host-key rule,
// commands, and the interactive shell.
#include "connection/KnownHosts.h"
#include "connection/SshCommandChannel.h"
#include "connection/SshShellChannel.h"
#include "platform/Log.h"
#include "support/SshServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

using namespace kolvo;
using kolvo::test::SshServer;

namespace {

// A file that cannot be opened reads as empty, so callers that care compare with content that is
// not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file and creates its folder if needed. The assertion requires a void function
// and leaves just this helper, not the calling test; the failure is still recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Collects log lines for the length of a test.
class LogCapture {
public:
    LogCapture()
    {
        // The sink holds a pointer to this object, so the capture must stay where it was built
        // until its destructor puts the previous sink back.
        m_previous = setLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogCapture() { setLogSink(m_previous); }
    QStringList lines() const
    {
        // Returns a copy made under the lock, so a caller can walk the lines while more arrive.
        // contains() goes through here and must not take the mutex itself, as it is not recursive.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& part) const
    {
        for (const QString& l : lines())
            if (l.contains(part))
                return true;
        return false;
    }

private:
    LogSink m_previous;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Gives each test its own sshd. The channels are locals of the test bodies, so they are gone
// before the fixture lets the server go.
class SshChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        server = SshServer::start(&why);
        // Skipping in SetUp also skips the test body, which is why the tests may use server
        // without checking it.
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
    }

    // Makes a channel that is not yet connected, with a 20 second time-out. Tests call connect()
    // themselves, since many of them look at the state before or without a login.
    std::shared_ptr<SshCommandChannel> channel()
    {
        auto made = SshCommandChannel::create(server->host(), server->port());
        EXPECT_TRUE(made.ok());
        auto c = *made;
        c->setTimeout(20);
        return c;
    }

    SshLogin keyLogin() const { return SshLogin::byKeyFiles(server->userName(), {}, std::nullopt, server->keyPath()); }

    std::unique_ptr<SshServer> server;
};

TEST_F(SshChannelTest, LoginsAcceptedAndRefused)
{
    // The login is a function so that it is built when its row runs; a skipped password row never
    // asks the server for its password.
    struct Case {
        const char* name;
        bool needsPassword;
        std::function<SshLogin()> login;
        bool accepted;
    };
    const QString user = server->userName();
    // A public key file that is missing does not spoil a login whose private key is good, whereas
    // a wrong or missing pass-phrase, a missing private key and an empty password must each end in
    // an error.
    const std::vector<Case> cases = {
        {"key", false, [&] { return keyLogin(); }, true},
        {"key with its public file", false,
         [&] { return SshLogin::byKeyFiles(user, {}, server->keyPath() + ".pub", server->keyPath()); }, true},
        {"key whose public file is missing", false,
         [&] { return SshLogin::byKeyFiles(user, {}, server->keyPath() + ".missing", server->keyPath()); }, true},
        {"protected key", false,
         [&] { return SshLogin::byKeyFiles(user, server->keyPassphrase(), std::nullopt, server->protectedKeyPath()); },
         true},
        {"protected key, wrong pass-phrase", false,
         [&] { return SshLogin::byKeyFiles(user, "wrong", std::nullopt, server->protectedKeyPath()); }, false},
        {"protected key, no pass-phrase", false,
         [&] { return SshLogin::byKeyFiles(user, {}, std::nullopt, server->protectedKeyPath()); }, false},
        {"missing key file", false,
         [&] { return SshLogin::byKeyFiles(user, {}, std::nullopt, server->folder() + "/nothing"); }, false},
        {"key of another user", false,
         [&] { return SshLogin::byKeyFiles(user + "x", {}, std::nullopt, server->keyPath()); }, false},
        {"password", true, [&] { return SshLogin::byPassword(user, server->password()); }, true},
        {"wrong password", true, [&] { return SshLogin::byPassword(user, server->password() + "x"); }, false},
        {"empty password", true, [&] { return SshLogin::byPassword(user, {}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPassword && !server->hasPassword()) {
            std::printf("skipping \"%s\": password logins need root\n", c.name);
            continue;
        }
        // A new channel for each row keeps the error of one login from showing up in the next.
        auto ch = channel();
        // Calls chain even after a failure: the outcome is kept in the channel and read back
        // through isAuthenticated() and lastError().
        ch->connect().authenticate(c.login());
        EXPECT_EQ(ch->isAuthenticated(), c.accepted)
            << (ch->lastError() ? ch->lastError()->message.toStdString() : "") << server->logText().toStdString();
        // Error and success exclude each other, so an accepted login must not leave an error
        // behind from something it tried on the way.
        EXPECT_EQ(ch->lastError().has_value(), !c.accepted);
        if (!c.accepted)
            EXPECT_FALSE(ch->lastError()->message.isEmpty());
    }
}

TEST_F(SshChannelTest, RefusedRsaKeyIsExplained)
{
    const QString rsa = server->makeKey("id_rsa", "rsa", {}, true);
    ASSERT_FALSE(rsa.isEmpty());
    LogCapture log;
    auto ch = channel();
    ch->connect().authenticate(SshLogin::byKeyFiles(server->userName(), {}, std::nullopt, rsa));
    EXPECT_FALSE(ch->isAuthenticated());
    EXPECT_TRUE(log.contains("SHA-1")) << log.lines().join('\n').toStdString();
    // The key type must be told from the file without a pass-phrase, also for the protected key,
    // so that the hint is not given for keys of another type.
    EXPECT_TRUE(SshSession::isRsaKeyFile(rsa, std::nullopt));
    EXPECT_FALSE(SshSession::isRsaKeyFile(server->keyPath(), std::nullopt));
    EXPECT_FALSE(SshSession::isRsaKeyFile(server->protectedKeyPath(), std::nullopt));
}

TEST_F(SshChannelTest, UnknownHostIsAppendedOnceAndOtherLinesSurvive)
{
    const QString path = SshServer::knownHostsPath();
    // A line libssh2 cannot read, one for another host, and a last line without its line end.
    const QByteArray before = "@cert-authority *.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDummy\n"
                              "# a comment\n"
                              "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHNvbWV0aGluZ2Vsc2Vzb21ldGhpbmc=";
    writeFile(path, before);
    // The first round meets an unknown host and records it; the second must find that entry. A
    // second append would leave two lines in added below. No login is needed, as connect() alone
    // does the recording.
    for (int round = 0; round < 2; ++round) {
        auto ch = channel();
        ch->connect();
        ASSERT_FALSE(ch->lastError()) << ch->lastError()->message.toStdString();
    }
    const QByteArray after = readFile(path);
    // The old last line had no line end, so one must be written first; otherwise the new entry
    // would run into the line for other.example.
    EXPECT_TRUE(after.startsWith(before + "\n")) << after.toStdString();
    // Skips the old content and the one line feed that was supplied, leaving just what was
    // appended.
    const QByteArray added = after.mid(before.size() + 1);
    EXPECT_EQ(added, server->knownHostsLine().toUtf8() + "\n");
}

// Debian's ssh hashes the host names it records (HashKnownHosts yes).
TEST_F(SshChannelTest, HashedEntriesAreRecognised)
{
    server->trustHostKey();
    QProcess hash;
    // With -H, ssh-keygen rewrites the named file in place, replacing readable host names by
    // hashes.
    hash.start("/usr/bin/ssh-keygen", {"-H", "-f", SshServer::knownHostsPath()});
    ASSERT_TRUE(hash.waitForFinished(10000));
    const QByteArray hashed = readFile(SshServer::knownHostsPath());
    // The process ending says nothing about its success, so the hash marker at the start of the
    // file is checked before the test relies on it.
    ASSERT_TRUE(hashed.startsWith("|1|")) << hashed.toStdString();
    auto ch = channel();
    ch->connect();
    EXPECT_FALSE(ch->lastError());
    // An unknown host would connect without an error too, so it is the unchanged file that proves
    // the hashed entry was matched.
    EXPECT_EQ(readFile(SshServer::knownHostsPath()), hashed);

    // With a new key the hashed entry must count as a mismatch; treated as an unknown host, the
    // new key would simply be recorded.
    ASSERT_TRUE(server->changeHostKey());
    auto impostor = channel();
    impostor->connect();
    ASSERT_TRUE(impostor->lastError());
    EXPECT_TRUE(impostor->lastError()->message.contains("has changed"));
}

// ssh records host names in lower case whatever case they were typed in, so a name typed
// "LocalHost" must find the key ssh recorded for it, and a changed key must still be refused.
TEST_F(SshChannelTest, HostNamesMatchRecordedKeysWhateverTheirCase)
{
    QString line = server->knownHostsLine();
    // Records the key under the lower-case name, as ssh would, while the connections below use
    // other spellings.
    line.replace(server->host(), QStringLiteral("localhost"));
    const QByteArray recorded = (line + "\n").toUtf8();
    writeFile(SshServer::knownHostsPath(), recorded);
    // Does what channel() does but for a chosen host name, and returns the error, which is empty
    // when the connection was accepted.
    const auto connectAs = [&](const QString& host) {
        auto made = SshCommandChannel::create(host, server->port());
        EXPECT_TRUE(made.ok());
        auto ch = *made;
        ch->setTimeout(20);
        ch->connect();
        return ch->lastError();
    };

    const std::optional<Error> known = connectAs(QStringLiteral("LocalHost"));
    EXPECT_FALSE(known) << known->message.toStdString();
    // A name that was not found would be appended and accepted, so the missing error alone proves
    // nothing; the file must also be the same byte for byte.
    EXPECT_EQ(readFile(SshServer::knownHostsPath()), recorded);

    ASSERT_TRUE(server->changeHostKey());
    const std::optional<Error> impostor = connectAs(QStringLiteral("LOCALHOST"));
    ASSERT_TRUE(impostor);
    EXPECT_TRUE(impostor->message.contains("has changed")) << impostor->message.toStdString();
    EXPECT_EQ(readFile(SshServer::knownHostsPath()), recorded);
}

TEST_F(SshChannelTest, ChangedHostKeyIsRefusedBeforeCredentialsAreSent)
{
    server->trustHostKey();
    // Unreadable lines ahead of the recorded key must not hide it.
    const QByteArray recorded =
        "@revoked * ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDummy\n" + readFile(SshServer::knownHostsPath());
    writeFile(SshServer::knownHostsPath(), recorded);
    ASSERT_TRUE(server->changeHostKey());

    // Prefers a password where the server allows one, since that is the secret a wrong server
    // could read; otherwise the key login stands in.
    const SshLogin login =
        server->hasPassword() ? SshLogin::byPassword(server->userName(), server->password()) : keyLogin();
    auto ch = channel();
    // The login is requested although connect() has failed: authenticate() must then send nothing
    // and leave the host-key error in place.
    ch->connect().authenticate(login);
    EXPECT_FALSE(ch->isAuthenticated());
    ASSERT_TRUE(ch->lastError());
    EXPECT_TRUE(ch->lastError()->message.contains("has changed")) << ch->lastError()->message.toStdString();
    EXPECT_EQ(readFile(SshServer::knownHostsPath()), recorded);
    // The server saw no login attempt at all.
    QTest::qWait(200);
    // Read after the pause above, which gives sshd time to write its log; read at once, the
    // absence of these words would mean little.
    const QString sshdLog = server->logText();
    EXPECT_FALSE(sshdLog.contains("Accepted")) << sshdLog.toStdString();
    EXPECT_FALSE(sshdLog.contains("Failed")) << sshdLog.toStdString();
}

TEST_F(SshChannelTest, CommandsGiveOutputOrErrorInOrder)
{
    auto ch = channel();
    ch->connect().authenticate(keyLogin());
    ASSERT_TRUE(ch->isAuthenticated());

    // An unset output means the command must fail, while an empty string means it succeeds and
    // prints nothing. An empty errorPart means no error is expected.
    struct Row {
        QString command;
        std::optional<QString> output;
        QString errorPart;
    };
    // Output comes back byte for byte, carriage returns included. A failing command gives no
    // output but an error with its exit status and what it wrote to standard error: "status 3:
    // oops".
    const std::vector<Row> rows = {
        {"echo hello", QString("hello\n"), {}},
        {"printf 'a\\r\\nb\\r\\n'", QString("a\r\nb\r\n"), {}},
        {"true", QString(), {}},
        {"echo oops >&2; exit 3", std::nullopt, "status 3: oops"},
        {"printf '%s' \"$LANG\"", QString(), {}},
    };
    std::mutex mutex;
    std::vector<std::pair<QString, std::optional<QString>>> seen;
    std::vector<std::optional<Error>> errors;
    // All commands are handed over without waiting for answers, so the order of the callbacks
    // shows the order in which the channel ran them.
    for (const Row& r : rows) {
        ch->execute(r.command, [&](const QString& command, std::optional<QString> out, std::optional<Error> error) {
            std::lock_guard lock(mutex);
            seen.emplace_back(command, out);
            errors.push_back(error);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return seen.size() == rows.size();
        },
        20000));
    // No lock is needed from here on: all rows have been answered, so no callback is left to touch
    // the vectors.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].command.toStdString());
        EXPECT_EQ(seen[i].first, rows[i].command);
        EXPECT_EQ(seen[i].second, rows[i].output);
        if (rows[i].errorPart.isEmpty())
            EXPECT_FALSE(errors[i]);
        else
            EXPECT_TRUE(errors[i] && errors[i]->message.contains(rows[i].errorPart));
    }
}

TEST_F(SshChannelTest, CommandWithoutLoginFailsAndDestructionCompletesQueuedCommands)
{
    auto ch = channel();
    auto blocked = channel();
    blocked->connect().authenticate(keyLogin());
    ASSERT_TRUE(blocked->isAuthenticated());
    std::atomic<int> failures{0};
    // This channel was never connected, yet the callback must still come, with an error and no
    // output, or a caller would wait forever.
    ch->execute("echo never", [&](const QString&, std::optional<QString> out, std::optional<Error> error) {
        EXPECT_FALSE(out);
        EXPECT_TRUE(error);
        ++failures;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures == 1; }, 5000));

    // A long command, then two queued behind it: destroying the channel ends the first at once
    // and still answers the others.
    std::atomic<int> answered{0};
    // Run to their ends, the three would take 90 seconds, so the 5 second limit below can be met
    // only by breaking off the first and not starting the others.
    for (int i = 0; i < 3; ++i)
        blocked->execute("sleep 30", [&](const QString&, std::optional<QString>, std::optional<Error> error) {
            EXPECT_TRUE(error);
            ++answered;
        });
    // Gives the first command time to start, so that the destruction meets one running command and
    // two queued ones.
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    // Drops the test's only reference, so the destructor runs here. The count is read straight
    // after it, which requires all three callbacks to have run before it returns.
    blocked.reset();
    EXPECT_EQ(answered.load(), 3);
    EXPECT_LT(clock.elapsed(), 5000);
}

// The time-out is in seconds and bounds each wait for the server: a server that never speaks
// fails after it, whatever the size of the value.
TEST(SshTimeout, SilentServerFailsAfterTheTimeout)
{
    QTcpServer silent; // accepts in the kernel's backlog, never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto made = SshCommandChannel::create("127.0.0.1", silent.serverPort());
    ASSERT_TRUE(made.ok());
    auto ch = *made;
    // Half a second shows that fractions count: cut to whole seconds the value would be 0.
    ch->setTimeout(0.5);
    QElapsedTimer clock;
    clock.start();
    ch->connect();
    ASSERT_TRUE(ch->lastError());
    EXPECT_TRUE(ch->lastError()->message.contains("did not answer")) << ch->lastError()->message.toStdString();
    // The lower limit sits 100 ms below the time-out to allow for coarse timers; it catches a
    // channel that gives up at once.
    EXPECT_GE(clock.elapsed(), 400);
    // An empty host is refused when the channel is made, before any connection is tried.
    EXPECT_FALSE(SshCommandChannel::create("", 22).ok());
}

// The shell channel, as the SSH terminal uses it: output through the data callback on the
// channel's thread, writes and resizes performed in call order.
class ShellTest : public SshChannelTest {
protected:
    std::unique_ptr<SshShellChannel> shell()
    {
        auto made = SshShellChannel::create(server->host(), server->port(), {{"LANG", "C.UTF-8"}}, "xterm-256color");
        EXPECT_TRUE(made.ok());
        auto s = std::move(made.value());
        s->setTimeout(20);
        // Runs on the channel's thread, hence the lock. It holds the fixture's address, so a shell
        // must be destroyed before the fixture, as the tests' local pointers ensure.
        s->setDataCallback([this](std::optional<QByteArray> out, std::optional<QByteArray>) {
            if (!out)
                return;
            std::lock_guard lock(mutex);
            output += *out;
        });
        return s;
    }

    // Searches everything received so far, so text printed earlier matches at once; a test has to
    // wait for something new, as with "30 100" and then "43 132".
    bool waitForOutput(const QByteArray& part, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return output.contains(part);
            },
            ms);
    }

    QByteArray text()
    {
        std::lock_guard lock(mutex);
        return output;
    }

    // Guards output, and in HeldShellTest also the held chunks with their counters, between the
    // channel's thread and the test's.
    std::mutex mutex;
    QByteArray output;
};

TEST_F(ShellTest, TerminalSizeFollowsResize)
{
    auto s = shell();
    std::atomic<int> opened{0};
    // The size is given as columns, then rows, while stty prints rows first: 100 by 30 reads back
    // as "30 100".
    s->setTerminalSize(100, 30).connect().authenticate(keyLogin()).open([&](std::optional<Error> e) {
        EXPECT_FALSE(e) << e->message.toStdString();
        ++opened;
    });
    // Written without waiting for the open; the channel has to keep it until the shell runs. The T
    // glued to the variable tells the printed value from the echoed command line.
    s->write(QString("stty size; echo T$TERM\n"), {});
    ASSERT_TRUE(waitForOutput("30 100")) << text().toStdString();
    EXPECT_TRUE(waitForOutput("Txterm-256color")) << text().toStdString();
    EXPECT_EQ(opened.load(), 1);
    EXPECT_TRUE(s->isOpen());
    // Resize and write are performed in call order, so stty already sees the new size without a
    // wait in between.
    s->setTerminalSize(132, 43);
    s->write(QString("stty size\n"), {});
    EXPECT_TRUE(waitForOutput("43 132")) << text().toStdString();
}

TEST_F(ShellTest, WritesBeforeTheOpenArriveInOrder)
{
    auto s = shell();
    s->connect().authenticate(keyLogin()).open({});
    std::mutex order;
    std::vector<int> completed;
    constexpr int kWrites = 30;
    // The argument fills in %1 and leaves %s for the shell's printf, so write 5 prints M5M. The
    // closing M keeps M1M from matching inside M11M.
    for (int i = 0; i < kWrites; ++i)
        s->write(QStringLiteral("printf 'M%sM\\n' %1\n").arg(i), [&, i](std::optional<Error> e) {
            EXPECT_FALSE(e);
            std::lock_guard lock(order);
            completed.push_back(i);
        });
    ASSERT_TRUE(waitForOutput(QStringLiteral("M%1M").arg(kWrites - 1).toUtf8())) << text().toStdString();
    // The typed lines echo as "printf 'M%sM..."; only the command output has the digits inside.
    const QByteArray all = text();
    qsizetype at = 0;
    for (int i = 0; i < kWrites; ++i) {
        // Searches onward from the previous hit, so a marker that came too early is not found and
        // gives -1, which fails the check below.
        const qsizetype next = all.indexOf(QStringLiteral("M%1M").arg(i).toUtf8(), at);
        ASSERT_GE(next, at) << "output " << i << " missing or out of order";
        at = next;
    }
    std::lock_guard lock(order);
    ASSERT_EQ(completed.size(), size_t(kWrites));
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(completed[size_t(i)], i);
}

TEST_F(ShellTest, FailedLoginReachesTheOpenAndLaterWrites)
{
    auto s = shell();
    std::mutex m;
    std::optional<Error> openError, writeError;
    std::atomic<int> calls{0};
    s->connect()
        .authenticate(SshLogin::byKeyFiles(server->userName(), "wrong", std::nullopt, server->protectedKeyPath()))
        .open([&](std::optional<Error> e) {
            std::lock_guard lock(m);
            openError = e;
            ++calls;
        });
    // Queued behind an open that is going to fail: the write must be answered with an error too,
    // instead of waiting for a shell that will not come.
    s->write(QByteArray("ls\n"), [&](std::optional<Error> e) {
        std::lock_guard lock(m);
        writeError = e;
        ++calls;
    });
    // Two calls mean one for the open and one for the write, after which both errors can be read
    // without the lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 15000));
    EXPECT_TRUE(openError);
    EXPECT_TRUE(writeError);
    EXPECT_FALSE(s->isOpen());
}

// A shell's output, as one typed line makes it: its echo, its output and the next prompt come
// in a few pieces, the last one followed by silence. A piece that comes in while the worker
// is busy with another libssh2 call is taken off the socket by that call; it must reach the
// callback all the same, with nothing more from the server to wake the worker. A busy loop
// between two pieces moves the last ones across the worker's calls from round to round, and
// several shells at once make many rounds cheap.
TEST_F(ShellTest, EveryLinesOutputArrivesWithoutFurtherTraffic)
{
    constexpr int kShells = 8;
    constexpr int kRounds = 1000;
    struct Collected {
        std::mutex mutex;
        std::condition_variable arrived;
        QByteArray output;
    };
    std::vector<std::unique_ptr<SshShellChannel>> shells;
    std::vector<std::unique_ptr<Collected>> collected;
    // Waits for the marker with the deadline of a loaded machine, then forgets what came before.
    auto waitFor = [&](int k, const QByteArray& marker) {
        Collected& c = *collected[size_t(k)];
        std::unique_lock lock(c.mutex);
        const bool seen = c.arrived.wait_for(lock, std::chrono::seconds(20), [&] { return c.output.contains(marker); });
        if (seen)
            c.output.remove(0, c.output.indexOf(marker) + marker.size());
        return seen;
    };
    for (int k = 0; k < kShells; ++k) {
        collected.push_back(std::make_unique<Collected>());
        Collected* c = collected.back().get();
        auto made = SshShellChannel::create(server->host(), server->port(), {}, "xterm-256color");
        ASSERT_TRUE(made.ok());
        shells.push_back(std::move(made.value()));
        SshShellChannel& s = *shells.back();
        s.setTimeout(20);
        s.setDataCallback([c](std::optional<QByteArray> out, std::optional<QByteArray>) {
            if (!out)
                return;
            std::lock_guard lock(c->mutex);
            c->output += *out;
            c->arrived.notify_all();
        });
        s.connect().authenticate(keyLogin()).open({});
        // A prompt of our own, whatever the login shell's; the quotes keep the echo from matching.
        s.write(QByteArray("PS1='R> '; echo RE''ADY\n"), {});
    }
    for (int k = 0; k < kShells; ++k)
        ASSERT_TRUE(waitFor(k, "READY\r\nR> ")) << "shell " << k;
    for (int round = 0; round < kRounds; ++round) {
        const QByteArray line =
            QStringLiteral("printf 'A%1\\n'; i=0; while [ $i -lt %2 ]; do i=$((i+1)); done; printf 'B%1\\n'\n")
                .arg(round)
                .arg(round % 20)
                .toUtf8();
        for (auto& s : shells)
            s->write(line, {});
        const QByteArray marker = QStringLiteral("B%1\r\nR> ").arg(round).toUtf8();
        for (int k = 0; k < kShells; ++k) {
            ASSERT_TRUE(waitFor(k, marker)) << "shell " << k << ", round " << round
                                            << ": the output so far: " << collected[size_t(k)]->output.toStdString();
        }
    }
}

// The terminal view's pattern: the callback hops to the main thread through a guard. Destroying
// the owner while output streams must neither crash nor deliver to the dead owner.
class ShellOwner : public QObject {
public:
    explicit ShellOwner(std::unique_ptr<SshShellChannel> s) : shell(std::move(s))
    {
        // The guard is made here on the main thread and copied into the callback. It is tested on
        // the main thread as well, where the owner is deleted, so the deletion cannot fall between
        // test and use.
        QPointer<ShellOwner> self(this);
        shell->setDataCallback([self](std::optional<QByteArray> out, std::optional<QByteArray>) {
            if (!out)
                return;
            // Posts to the application object, not to the owner, because the channel's thread must
            // not touch an owner that may be going away at that moment.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, bytes = *out] {
                    if (self)
                        self->received += bytes.size();
                },
                Qt::QueuedConnection);
        });
    }
    std::unique_ptr<SshShellChannel> shell;
    // Changed and read on the main thread alone, so it needs no lock.
    qint64 received = 0;
};

TEST_F(ShellTest, DestroyingTheOwnerWhileOutputFlowsIsSafe)
{
    for (int round = 0; round < 3; ++round) {
        // The owner's constructor replaces the data callback that shell() installed, so the output
        // goes to received and not into the fixture.
        auto* owner = new ShellOwner(shell());
        owner->shell->connect().authenticate(keyLogin()).open({});
        // With exec the command takes the shell's place and reads an endless file, so output is
        // still flowing when the owner is deleted.
        owner->shell->write(QString("exec base64 /dev/zero\n"), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner->received > 200000; }, 15000));
        delete owner;
        // Lets calls that were posted before the deletion run now; they must find the guard empty.
        QTest::qWait(100);
    }
}

// Output that waits for its consumer: a consumer that takes the shell's output only when the
// test pumps it (a main thread too busy to parse), against a shell that floods.
class HeldShellTest : public ShellTest {
protected:
    std::unique_ptr<SshShellChannel> heldShell(qsizetype bound)
    {
        auto s = shell();
        s->setOutputBound(bound);
        // The callback belongs to the shell and needs its outputInFlight(), so it keeps a plain
        // pointer; the unique_ptr itself goes to the caller.
        SshShellChannel* raw = s.get();
        s->setDataCallback(
            [this, raw](std::optional<QByteArray> out, std::optional<QByteArray> err) {
                std::lock_guard lock(mutex);
                // Both streams are held and counted, because pump() reports a single total as
                // consumed.
                for (std::optional<QByteArray>* part : {&out, &err}) {
                    if (*part) {
                        held.push_back(**part);
                        heldBytes += (*part)->size();
                    }
                }
                // Sampled at each delivery, so the highest amount in flight is caught even when
                // the test's own polling is too slow to see it.
                peak = std::max(peak, raw->outputInFlight());
            },
            SshShellChannel::Consumption::acknowledged);
        return s;
    }

    // Takes everything held into output and reports it consumed.
    void pump(SshShellChannel& s)
    {
        qsizetype taken = 0;
        {
            std::lock_guard lock(mutex);
            for (const QByteArray& chunk : held)
                output += chunk;
            held.clear();
            // Taken under the same lock that empties held, so the number reported matches the
            // chunks moved, even if another one arrives right afterwards.
            taken = heldBytes;
            heldBytes = 0;
        }
        // Called after the lock is released: it may set the channel going again, and the channel's
        // callback needs the same mutex.
        s.outputConsumed(taken);
    }

    // Consumes nothing until the shell has stopped at its bound or marker is among the held
    // bytes, then takes it all; again until the marker has been taken.
    bool pumpUntil(SshShellChannel& s, const QByteArray& marker)
    {
        for (;;) {
            bool seen = false;
            const bool waited = QTest::qWaitFor(
                [&] {
                    std::lock_guard lock(mutex);
                    // A marker can be split by a pump, with "\nEN" already taken and "D\r\n" still
                    // held, so the tail of output is searched together with the held chunks.
                    QByteArray recent = output.right(marker.size());
                    for (const QByteArray& chunk : held)
                        recent += chunk;
                    seen = recent.contains(marker);
                    // The poll that counts a stall also ends the wait, so a round adds at most
                    // one.
                    if (heldBytes >= s.outputBound())
                        ++stalls;
                    return seen || heldBytes >= s.outputBound();
                },
                60000);
            if (!waited)
                return false;
            // Pumps before looking at seen, so that output contains the marker when this returns
            // true.
            pump(s);
            if (seen)
                return true;
        }
    }

    std::deque<QByteArray> held;
    qsizetype heldBytes = 0;
    qsizetype peak = 0;
    int stalls = 0;
};

TEST_F(HeldShellTest, FloodStopsAtTheBoundAndArrivesWholeInOrder)
{
    constexpr qsizetype kBound = 512 * 1024;
    constexpr int kLines = 8000000; // about 70 MB with the pty's line ends
    auto s = heldShell(kBound);
    s->connect().authenticate(keyLogin()).open({});
    // The quotes keep the echoed command line from matching the markers.
    s->write(QStringLiteral("echo ST''ART; seq 1 %1; echo E''ND\n").arg(kLines), {});
    ASSERT_TRUE(pumpUntil(*s, "\nEND\r\n")) << text().right(2000).toStdString();

    // The shell waited for the consumer each time, never more than one read past the bound.
    EXPECT_GT(stalls, 0);
    // The peak must reach the bound, or the flood would not have tested it. A read begun just
    // below the bound may still add one whole chunk, which gives the upper limit.
    EXPECT_GE(peak, kBound);
    EXPECT_LE(peak, kBound + SshShellChannel::kReadChunk);

    QByteArray expected = "START\r\n";
    // The numbers 1 to 8000000 have 54,888,896 digits, and two bytes of line end for each add
    // 16,000,000, about 70.9 million in all; 80 million avoids growing the buffer on the way.
    expected.reserve(80 * 1000 * 1000);
    for (int i = 1; i <= kLines; ++i)
        expected += QByteArray::number(i) + "\r\n";
    expected += "END\r\n";
    const QByteArray all = text();
    // Not after a line end: the shell may end the echoed line with its own control sequences.
    const qsizetype start = all.indexOf("START\r\n");
    ASSERT_GE(start, 0) << all.left(2000).toStdString();
    const QByteArray got = all.mid(start, expected.size());
    // Equal sizes also keep the index into expected within range in the loop below.
    ASSERT_EQ(got.size(), expected.size());
    qsizetype differs = 0;
    // Looks for the first difference by hand, since a failed comparison of the two arrays would
    // try to print tens of megabytes.
    while (differs < got.size() && got[differs] == expected[differs])
        ++differs;
    EXPECT_EQ(differs, expected.size()) << "first difference: "
                                        << got.mid(std::max<qsizetype>(0, differs - 40), 80).toStdString();
}

TEST_F(HeldShellTest, KeysReachTheServerWhileOutputIsStalled)
{
    constexpr qsizetype kBound = 1024 * 1024;
    // Some sixty times the bound, so the command cannot finish while nothing is consumed.
    constexpr qsizetype kFlood = 64000000;
    auto s = heldShell(kBound);
    s->connect().authenticate(keyLogin()).open({});
    s->write(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x\n").arg(kFlood), {});
    // Nothing pumps during this wait, so once the bound is reached the output stands still and
    // stays so during the write below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return heldBytes >= kBound;
        },
        60000));

    // Ctrl+C while nothing is consumed: the write still goes out.
    std::mutex m;
    std::optional<Error> writeError;
    std::atomic<int> written{0};
    s->write(QByteArray("\x03"), [&](std::optional<Error> e) {
        std::lock_guard lock(m);
        writeError = e;
        ++written;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written == 1; }, 20000));
    EXPECT_FALSE(writeError);
    // Still at the bound after the write has completed, which shows that the key went out during
    // the stall and not because output had started to move.
    EXPECT_GE(s->outputInFlight(), kBound);
    EXPECT_LE(s->outputInFlight(), kBound + SshShellChannel::kReadChunk);

    // The terminal echoes the interrupt where the flood stopped; the shell then takes a command.
    ASSERT_TRUE(pumpUntil(*s, "^C")) << text().right(2000).toStdString();
    // The quotes split the word in the echoed line, so CUTOFF can come only from the command's own
    // output, proving that the shell is back.
    s->write(QString("echo CUT''OFF\n"), {});
    ASSERT_TRUE(pumpUntil(*s, "CUTOFF")) << text().right(2000).toStdString();
    // Less text than the flood alone would have given, so the interrupt really cut the command
    // short.
    EXPECT_LT(text().size(), kFlood);
    EXPECT_LE(peak, kBound + SshShellChannel::kReadChunk);
    EXPECT_TRUE(s->isOpen());
}

} // namespace
