#pragma once

#include "connection/SshLogin.h"
#include "connection/SshSession.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kolvo {

// An interactive shell on a pseudo-terminal over SSH. Every operation is queued and performed
// in call order on the channel's own worker thread (connect, log in, open, resize, write), so
// writes issued before the shell is open reach it after the open, in order. The data callback
// and every completion run on that worker thread; the data callback is never called once the
// destructor has returned. Destroying the channel closes the shell; completions still pending
// are called with an error.
class SshShellChannel {
public:
    // output: bytes from the shell; standardError: bytes the server sent as standard error
    // (with a pseudo-terminal the shell's standard error normally arrives as output).
    using DataCallback = std::function<void(std::optional<QByteArray> output, std::optional<QByteArray> standardError)>;
    using Completion = std::function<void(std::optional<Error> error)>;

    static inline const QString kDomain = SshSession::kDomain;

    // Fails without connecting on an empty host or terminal type.
    [[nodiscard]] static Result<std::unique_ptr<SshShellChannel>>
    create(const QString& host, quint16 port, SshSession::Environment environment, const QString& terminalType);
    ~SshShellChannel();
    SshShellChannel(const SshShellChannel&) = delete;
    SshShellChannel& operator=(const SshShellChannel&) = delete;

    // Seconds the server may stay silent while connecting, logging in, opening or taking a
    // write. An open shell may idle for ever.
    void setTimeout(double seconds);
    void setKnownHostsPath(const QString& path);

    SshShellChannel& setDataCallback(DataCallback callback);
    SshShellChannel& connect();
    SshShellChannel& authenticate(std::optional<SshLogin> login);
    SshShellChannel& open(Completion completion);
    // Before the open it sets the size the pseudo-terminal is asked for.
    SshShellChannel& setTerminalSize(int cols, int rows);
    void write(const QByteArray& bytes, Completion completion);
    void write(const QString& text, Completion completion);

    bool isOpen() const;

    struct Core;

private:
    explicit SshShellChannel(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
};

} // namespace kolvo
