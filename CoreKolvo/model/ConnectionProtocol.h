#pragma once

#include <QString>

#include <optional>

namespace kolvo {

// How a server logs in over SSH; stored in server documents as its raw value.
enum class ConnectionProtocol {
    privateKey,
    password,
};

QString rawValue(ConnectionProtocol protocol);
// Nothing for any text other than the two raw values.
std::optional<ConnectionProtocol> connectionProtocolFromRawValue(const QString& raw);

} // namespace kolvo
