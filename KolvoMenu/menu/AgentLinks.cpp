#include "menu/AgentLinks.h"

#include "connection/KolvoLocalProcess.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <QObject>

namespace kolvo {

#ifndef KOLVO_MENU_HAS_NEWS
namespace {
QString seenKey(qint64 id)
{
    return QStringLiteral("com.vestrel.kolvo.news.") + QString::number(id);
}
} // namespace

void NewsDataModel::markSeen() const
{
    UserDefaults::setValue(seenKey(id), true);
}

bool NewsDataModel::hasBeenSeen() const
{
    return UserDefaults::value(seenKey(id), false).toBool();
}
#endif

namespace links {

void openTunnel(Remote& remote, std::function<void(bool)> handler)
{
    remote.openTunnel(RemoteManager::isTunnelSuccess(std::move(handler)));
}

void closeTunnel(Remote& remote)
{
    remote.closeTunnel();
}

void closeAllLeftoverTunnels()
{
    KolvoLocalProcess::closeAllTunnels();
}

std::optional<int> socketPort(const Remote& remote)
{
    if (!remote.localProcess || !remote.localProcess->socketPort)
        return std::nullopt;
    return *remote.localProcess->socketPort;
}

void fetchNews(QObject* context, std::function<void(std::vector<NewsDataModel>)> completion)
{
    dispatch::main(context, [completion = std::move(completion)] { completion({}); });
}

} // namespace links
} // namespace kolvo
