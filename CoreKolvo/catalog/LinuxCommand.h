#pragma once

#include <QJsonObject>
#include <QString>

namespace kolvo {

// The names of the catalogue's commands that the program asks for.
struct LinuxCommand {
    // Prints the release on its first line and the kernel and machine ("Linux x86_64") on its second.
    static inline const QString getLinuxVersion = QStringLiteral("GetLinuxVersion");
    static inline const QString hushShellLogin = QStringLiteral("HushShellLogin");
    // $0 the login user name, $1 the public key text.
    static inline const QString publicKeySetup = QStringLiteral("PublicKeySetup");
    static inline const QString getUptime = QStringLiteral("GetUptime");
    static inline const QString install = QStringLiteral("Install");
    static inline const QString updateSome = QStringLiteral("UpdateSome");
    static inline const QString updateAll = QStringLiteral("UpdateAll");

    // No fields of its own.
    QJsonObject toJson() const { return {}; }
};

} // namespace kolvo
