#include "menu/AgentLinks.h"

#include "connection/KolvoLocalProcess.h"
#include "connection/KolvoNewsAPI.h"
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/Dispatch.h"

#include <QObject>
#include <QPointer>

namespace kolvo {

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
    auto api = std::make_shared<KolvoNewsAPI>();
    QPointer<QObject> receiver(context);
    // The client may answer at once (no feed address set): the answer always arrives on a later
    // turn, and only while the receiver exists.
    api->getNews([api, receiver, completion = std::move(completion)](QList<NewsDataModel> items) {
        std::vector<NewsDataModel> list(items.begin(), items.end());
        dispatch::main(receiver, [completion, list = std::move(list)] { completion(list); });
    });
}

} // namespace links
} // namespace kolvo
