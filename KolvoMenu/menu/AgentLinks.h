#pragma once

// What the menu uses of the core library's tunnels, agent sockets and news feed, in one place.
// The menu's classes call only these; AgentLinks.cpp hands each call to the core library's class
// (Remote::openTunnel, KolvoSocket, KolvoNewsAPI). While the core library is built without one of
// those classes, its calls here fail plainly (a tunnel reports failure, a socket an error, the
// news list is empty), so the program still runs and every row shows its mask.

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifdef KOLVO_MENU_HAS_NEWS
#include "connection/NewsDataModel.h"
#endif

class QObject;

namespace kolvo {

class Remote;

#ifndef KOLVO_MENU_HAS_NEWS
// One news item with its seen flag in the user defaults ("com.vestrel.kolvo.news." + id).
struct NewsDataModel {
    qint64 id = 0;
    QString info;
    QUrl url;

    void markSeen() const;
    bool hasBeenSeen() const;
};
#endif

// One event of an agent socket, as the dashboards read it.
struct AgentSocketEvent {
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
    Kind kind = Kind::cancelled;
    QString text;                            // text: the frame; disconnected: the reason
    quint16 code = 0;                        // disconnected: the close code
    std::optional<QString> errorDescription; // error: the error's description, when there is one
    bool flag = false;                       // viabilityChanged, reconnectSuggested
};

// One WebSocket connection to an agent endpoint through the tunnel ("ws://localhost:" + port +
// endpoint, the access key in "X-Kolvo-Token"). Connects at construction; events reach the
// handler on the main thread and stop when the object is destroyed, also from inside the handler.
class AgentSocket {
public:
    using Handler = std::function<void(const AgentSocketEvent&)>;
    AgentSocket(int port, const QString& accessKey, const QString& endpoint, Handler handler);
    ~AgentSocket();
    AgentSocket(const AgentSocket&) = delete;
    AgentSocket& operator=(const AgentSocket&) = delete;

    // Closes with code 1000.
    void disconnect();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

namespace links {

// Remote::openTunnel with the completion adapted to a Bool (RemoteManager::isTunnelSuccess):
// true for success. handler runs on the thread the tunnel reports on.
void openTunnel(Remote& remote, std::function<void(bool)> handler);
void closeTunnel(Remote& remote);
// Stops every tunnel left over from an earlier run (the "kill_all_tunnels" script).
void closeAllLeftoverTunnels();
// The tunnel's local port forwarded to the agent's WebSocket service, when there is one.
std::optional<int> socketPort(const Remote& remote);
// Fetches the news list; completion runs on context's thread with the items, or an empty list
// on any failure, unless context is gone by then.
void fetchNews(QObject* context, std::function<void(std::vector<NewsDataModel>)> completion);

} // namespace links
} // namespace kolvo
