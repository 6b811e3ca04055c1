/*
 * Turns a login method into its stored text and back; the lookup compares with what rawValue
 * gives, so the two directions cannot disagree.
 */
#include "model/ConnectionProtocol.h"

namespace kolvo {

QString rawValue(ConnectionProtocol protocol)
{
    switch (protocol) {
    case ConnectionProtocol::privateKey:
        return QStringLiteral("privateKey");
    case ConnectionProtocol::password:
        return QStringLiteral("password");
    }
    return {};
}

std::optional<ConnectionProtocol> connectionProtocolFromRawValue(const QString& raw)
{
    for (const ConnectionProtocol p : {ConnectionProtocol::privateKey, ConnectionProtocol::password}) {
        // The comparison is case-sensitive: "Password" matches nothing.
        if (raw == rawValue(p))
            return p;
    }
    return std::nullopt;
}

} // namespace kolvo
