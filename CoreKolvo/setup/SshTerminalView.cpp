#include "setup/SshTerminalView.h"

#include "connection/SshShellChannel.h"
#include "model/Remote.h"
#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <utility>

namespace kolvo {

namespace {

// A record without an account still queries the keychain, under an empty name. When nothing is
// found the login is built with an empty string rather than stopped here.
QString secret(const std::optional<QString>& account)
{
    return KeychainStore::get(account.value_or(QString())).value_or(QString());
}

// Completion for shell writes; an unset error means success and logs nothing.
void logSendError(const std::optional<Error>& error)
{
    if (error)
        log("Error sending " + error->message);
}

} // namespace

SshTerminalView::SshTerminalView(std::shared_ptr<Remote> record, const QRect& frame, QWidget* parent)
    : TerminalView(frame, std::nullopt, parent), remote(std::move(record))
{
    setObjectName(QStringLiteral("SshTerminalView"));
    setTerminalDelegate(this);
    // The remote pty returns the carriage where the shell wants it.
    setConvertEol(false);
    if (!remote) {
        showError(QStringLiteral("No server to connect to"));
        return;
    }
    if (remote->connectionProtocol == ConnectionProtocol::password)
        m_authenticationChallenge = SshLogin::byPassword(remote->userName, secret(remote->password));
    else
        m_authenticationChallenge =
            SshLogin::byKeyFiles(remote->userName, secret(remote->keyPassphrase), std::nullopt, remote->privateKey);

    if (remote->sshPort < 0 || remote->sshPort > 65535) {
        const QString why = QStringLiteral("The SSH port %1 is outside 0...65535").arg(remote->sshPort);
        log("Failed to connect: " + why);
        showError(why);
        return;
    }
    auto made =
        SshShellChannel::create(remote->remoteAddress, quint16(remote->sshPort), {}, QStringLiteral("xterm-256color"));
    if (!made) {
        log("Failed to connect: " + made.error().message);
        showError(made.error().message);
        return;
    }
    m_shell = std::move(made).value();
    // The sheet's deadline: a server that never answers ends in the error line within it.
    m_shell->setTimeout(AppSettings::sshTimeout());
    openShell();
}

SshTerminalView::~SshTerminalView()
{
    // Joins the shell's worker before the view goes: no callback runs after this.
    m_shell.reset();
}

void SshTerminalView::openShell()
{
    if (!m_shell || m_opened)
        return;
    m_opened = true;
    SshShellChannel* shell = m_shell.get();
    m_shell->setDataCallback(
        [this, shell](std::optional<QByteArray> output, std::optional<QByteArray> standardError) {
            // The worker thread. Standard error is not shown: it is consumed at once.
            if (standardError)
                shell->outputConsumed(standardError->size());
            if (!output || output->isEmpty())
                return;
            // The bytes are copied here and fed on the main thread in arrival order; the shell
            // reads on only as the terminal keeps up, so a flood waits at the server.
            dispatch::main(this, [this, bytes = *output] {
                feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                   size_t(bytes.size())));
                if (m_shell)
                    m_shell->outputConsumed(bytes.size());
                releaseHeldInput();
            });
        },
        SshShellChannel::Consumption::acknowledged);
    m_shell->connect().authenticate(m_authenticationChallenge).open([this](std::optional<Error> error) {
        dispatch::main(this, [this, error] {
            if (error) {
                showError(error->message);
                // The channel fails each of them, and every later write, with its own line.
                releaseHeldInput();
                return;
            }
            dispatch::after(kTypeAheadWaitMs, this, [this] { releaseHeldInput(); });
            const term::Terminal& terminal = getTerminal();
            if (m_shell)
                m_shell->setTerminalSize(std::max(1, terminal.cols), std::max(1, terminal.rows));
            setFocus(Qt::OtherFocusReason);
        });
    });
}

void SshTerminalView::showError(const QString& description)
{
    feed(QStringLiteral("[ERROR] ") + description + QLatin1Char('\n'));
}

void SshTerminalView::sendString(const QString& text)
{
    writeToShell(text.toUtf8());
}

void SshTerminalView::writeToShell(const QByteArray& bytes)
{
    if (!m_shell)
        return;
    if (m_holdingInput) {
        m_heldInput.append(bytes);
        return;
    }
    m_shell->write(bytes, logSendError);
}

void SshTerminalView::releaseHeldInput()
{
    if (!m_holdingInput)
        return;
    m_holdingInput = false;
    const QList<QByteArray> held = std::exchange(m_heldInput, {});
    for (const QByteArray& bytes : held)
        writeToShell(bytes);
}

void SshTerminalView::sizeChanged(TerminalView&, int newCols, int newRows)
{
    // The size goes to the server unsigned: never 0 or less.
    if (m_shell)
        m_shell->setTerminalSize(std::max(1, newCols), std::max(1, newRows));
}

void SshTerminalView::send(TerminalView&, std::span<const std::uint8_t> data)
{
    writeToShell(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
}

void SshTerminalView::setTerminalTitle(TerminalView&, const QString&) {}

void SshTerminalView::scrolled(TerminalView&, double) {}

} // namespace kolvo
