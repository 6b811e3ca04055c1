#pragma once

// What the menu uses of the core library's tunnels and news feed, in one place: each call goes
// to the core library's class (Remote::openTunnel, KolvoLocalProcess, KolvoNewsAPI).

#include "connection/NewsDataModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace kolvo {

class Remote;

namespace links {

// Remote::openTunnel with the completion adapted to a Bool (RemoteManager::isTunnelSuccess):
// true for success.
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
