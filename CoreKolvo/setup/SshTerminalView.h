#pragma once

#include "connection/SshLogin.h"
#include "terminal-view/TerminalView.h"
#include "terminal-view/TerminalViewDelegate.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace kolvo {

class Remote;
class SshShellChannel;

// A terminal whose host is an interactive shell (pty "xterm-256color") on one server over SSH.
// Construction builds the login from the record and the keychain, makes the shell channel and
// opens it: connect, host-key check (known_hosts, accept-new: a changed key is refused before
// any secret is sent), login, open, each bounded by AppSettings::sshTimeout(). The view is its
// own TerminalViewDelegate: typed bytes and terminal replies go to the shell as one block each,
// and every grid size (never below 1 x 1) resizes the remote pty. A failure shows in the
// terminal as "[ERROR] " and its description. It never reconnects.
//
// Made in code only, by the Servers pane and the installer page:
//   auto* view = new SshTerminalView(remote, QRect(), container);
//   view->sendString(line); // typed once the shell has spoken, in call order; no line end added
//
// Threads: the shell's data callback and completions run on the channel's worker thread; the
// data are copied there and fed to the terminal on the main thread through a queued call on
// this view, so nothing reaches a view that has gone; each chunk is reported consumed once fed,
// which is what lets the shell read on. Everything else is main thread only.
class SshTerminalView : public TerminalView, public TerminalViewDelegate {
    Q_OBJECT
public:
    SshTerminalView(std::shared_ptr<Remote> remote, const QRect& frame, QWidget* parent = nullptr);
    ~SshTerminalView() override;

    // Read only during construction; setting another later does not touch the shell.
    std::shared_ptr<Remote> remote;
    SshShellChannel* shell() const { return m_shell.get(); }
    const std::optional<SshLogin>& authenticationChallenge() const { return m_authenticationChallenge; }

    // Connects, logs in and opens the shell; the constructor calls it once.
    void openShell();
    // Writes the text to the shell unchanged (no line end added); nothing without a shell.
    // Input before the shell's first output (its prompt) is held until then, or until
    // kTypeAheadWaitMs after the open for a shell that prints nothing: typed earlier, it can
    // reach the server's terminal before the shell is there to echo it. After a failed open
    // nothing is held: each write fails and logs "Error sending " with the reason.
    void sendString(const QString& text);
    static constexpr int kTypeAheadWaitMs = 1500;

    // TerminalViewDelegate
    void sizeChanged(TerminalView& source, int newCols, int newRows) override;
    void send(TerminalView& source, std::span<const std::uint8_t> data) override;
    void setTerminalTitle(TerminalView& source, const QString& title) override;
    void scrolled(TerminalView& source, double position) override;

    // The terminal's own host calls stay as TerminalView has them.
    using TerminalView::bell;
    using TerminalView::scrolled;
    using TerminalView::send;
    using TerminalView::setTerminalTitle;
    using TerminalView::sizeChanged;
    using TerminalViewDelegate::bell;

private:
    void showError(const QString& description);
    void writeToShell(const QByteArray& bytes);
    void releaseHeldInput();

    std::unique_ptr<SshShellChannel> m_shell;
    std::optional<SshLogin> m_authenticationChallenge;
    bool m_opened = false;
    // Until the shell's first output, the wait after the open, or a failed open.
    bool m_holdingInput = true;
    // One block per write, so each is written, or fails, on its own.
    QList<QByteArray> m_heldInput;
};

} // namespace kolvo
