#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringList>

using LIBSSH2_SESSION = struct _LIBSSH2_SESSION;

namespace kolvo {

// The host-key rule of the SSH sessions, the same as the tunnel's
// StrictHostKeyChecking=accept-new: a host not yet in ~/.ssh/known_hosts is accepted and
// appended as one line; a host whose recorded key differs is refused. The file is only ever
// appended to, never rewritten, so lines this code cannot parse survive untouched.
class KnownHosts {
public:
    // ~/.ssh/known_hosts of the current HOME.
    static QString defaultPath();

    // The host field OpenSSH writes: "host" for port 22, "[host]:port" otherwise, the host in
    // lower case.
    static QString hostField(const QString& host, quint16 port);

    // Host-key algorithm names for the key types recorded for this host (empty when the host is
    // unknown). A session offers only these, so a recorded host cannot be passed off with a key
    // of another type.
    static QStringList recordedAlgorithms(LIBSSH2_SESSION* session, const QString& host, quint16 port,
                                          const QString& path);

    // Checks the key of a session after its handshake. Called before any password or key is sent.
    static Result<void> verify(LIBSSH2_SESSION* session, const QString& host, quint16 port, const QString& path);
};

} // namespace kolvo
