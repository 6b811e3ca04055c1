#include "connection/SocketEvent.h"

namespace kolvo {

QString SocketEvent::toString(Kind kind)
{
    static const char* const names[] = {
        "connected",        "disconnected",       "text",     "binary", "pong", "ping", "error",
        "viabilityChanged", "reconnectSuggested", "cancelled"};
    return QString::fromLatin1(names[int(kind)]);
}

} // namespace kolvo
