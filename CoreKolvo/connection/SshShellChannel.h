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
//
// Output waits for its consumer: bytes delivered but not yet consumed are "in flight", and at
// outputBound() the worker stops reading the shell (it still writes, resizes and notices the
// end) until outputConsumed() brings them to half of it and wakes the worker, so the SSH window
// holds a fast server back instead of a queue of chunks growing without bound.
// In-flight count: an atomic the worker adds each read to and outputConsumed() (any thread) takes from.
class SshShellChannel {
public:
    // output: bytes from the shell; standardError: bytes the server sent as standard error
    // (with a pseudo-terminal the shell's standard error normally arrives as output).
    using DataCallback = std::function<void(std::optional<QByteArray> output, std::optional<QByteArray> standardError)>;
    using Completion = std::function<void(std::optional<Error> error)>;

    static inline const QString kDomain = SshSession::kDomain;
    // Bytes of output that may wait for their consumer before the worker stops reading.
    static constexpr qsizetype kOutputBound = 4 * 1024 * 1024;
    // The most one read takes, so in flight never passes the bound by more than this.
    static constexpr qsizetype kReadChunk = 32 * 1024;

    // onReturn: delivered bytes are consumed when the data callback returns. acknowledged: they
    // stay in flight until the owner passes their count to outputConsumed(), so a callback
    // that only queues them (to another thread) still holds the shell back.
    enum class Consumption { onReturn, acknowledged };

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

    SshShellChannel& setDataCallback(DataCallback callback, Consumption consumption = Consumption::onReturn);
    // Both streams count; at least 1.
    void setOutputBound(qsizetype bytes);
    qsizetype outputBound() const;
    // Any thread: the owner is done with these bytes of output or standard error.
    void outputConsumed(qsizetype bytes);
    qsizetype outputInFlight() const;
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
