#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace kolvo {

// One event of an agent WebSocket connection, handed unchanged to the socket's owner. The
// alternatives keep the order of Kind, so kind() is the alternative's index.
struct SocketEvent {
    enum class Kind {
        connected,
        disconnected,
        text,
        binary,
        pong,
        ping,
        error,
        viabilityChanged,
        reconnectSuggested,
        cancelled
    };

    struct Connected {
        QMap<QString, QString> headers; // the opening handshake's response headers
    };
    struct Disconnected {
        QString reason;
        quint16 code = 0;
    };
    struct Text {
        QString text;
    };
    struct Binary {
        QByteArray data;
    };
    struct Pong {
        std::optional<QByteArray> data;
    };
    struct Ping {
        std::optional<QByteArray> data;
    };
    struct Failure {
        std::optional<Error> error;
    };
    struct ViabilityChanged {
        bool viable = false;
    };
    struct ReconnectSuggested {
        bool suggested = false;
    };
    struct Cancelled {};

    using Payload = std::variant<Connected, Disconnected, Text, Binary, Pong, Ping, Failure, ViabilityChanged,
                                 ReconnectSuggested, Cancelled>;
    Payload payload;

    Kind kind() const { return Kind(payload.index()); }
    template <typename T> const T* as() const { return std::get_if<T>(&payload); }

    static QString toString(Kind kind);
};

} // namespace kolvo
