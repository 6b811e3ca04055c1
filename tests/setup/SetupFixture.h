// Helpers of the setup suites: the terminal's text, keychain items that skip a case when no
// Secret Service runs, a server that never says a word, and records for the loopback sshd.
#pragma once

#include "model/Remote.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "support/Spin.h"
#include "support/SshServer.h"
#include "terminal-view/TerminalView.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace kolvo::test {

// Every line of the terminal's active buffer (scroll-back included), trailing blanks cut.
inline QString terminalText(TerminalView& view)
{
    term::Terminal& terminal = view.getTerminal();
    term::Buffer& buffer = terminal.buffer();
    QString out;
    for (int i = 0; i < buffer.lines.count(); ++i) {
        const std::u32string text = buffer.lines[i]->translateToString(terminal.graphemeTable, true);
        out += QString::fromUcs4(text.data(), qsizetype(text.size())) + '\n';
    }
    return out;
}

inline bool waitForText(TerminalView& view, const QString& text, int ms = 20000)
{
    return spinUntil([&] { return terminalText(view).contains(text); }, ms);
}

// The running test's name: keychain items are shared by the suites running at once, so each
// test keys its items by its own name.
inline QString testName()
{
    return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Stores a secret, or says why the case cannot run (no Secret Service outside scripts/test-env).
inline bool storeSecret(const QString& account, const QString& secret)
{
    if (KeychainStore::set(account, secret))
        return true;
    std::printf("skipping: no unlocked Secret Service (run under scripts/test-env)\n");
    return false;
}

// Whether an unlocked Secret Service takes items here (scripts/test-env runs one).
inline bool keychainAvailable()
{
    const QString probe = QStringLiteral("com.vestrel.kolvo.test.probe.") + testName();
    if (!KeychainStore::set(probe, "x"))
        return false;
    KeychainStore::remove(probe);
    return true;
}

// The suites on the loopback sshd: SetUp starts it, or skips the case saying why.
class SshSetupTest : public ::testing::Test {
protected:
    // Call from SetUp, then return when IsSkipped().
    void startServer(bool needsKeychain)
    {
        QString why;
        server = SshServer::start(&why);
        if (!server)
            GTEST_SKIP() << "no sshd: " << why.toStdString();
        if (needsKeychain && !keychainAvailable())
            GTEST_SKIP() << "no unlocked Secret Service (run under scripts/test-env)";
        AppSettings::setString("sshTimeout", "20");
    }

    std::unique_ptr<SshServer> server;
};

// Accepts connections into the kernel's backlog and never answers: a server that hangs.
struct SilentServer {
    SilentServer() { listening = server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
    bool listening = false;
};

// A port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

inline std::shared_ptr<Remote> fixtureRecord(const SshServer& server, const QString& name, ConnectionProtocol protocol,
                                             const QString& key, qint64 port = -1)
{
    return std::make_shared<Remote>(name, server.host(), server.userName(), port < 0 ? server.port() : port, key,
                                    Remote::keyPhraseAccount(name), Remote::passwordAccount(name), protocol,
                                    std::nullopt, Remote::accessKeyAccount(name), std::nullopt, std::nullopt);
}

} // namespace kolvo::test
