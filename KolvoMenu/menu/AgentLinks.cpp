#include "menu/AgentLinks.h"

#include "model/Remote.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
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
    log(QStringLiteral("No tunnel support in this build for ") + remote.remoteAddress);
    dispatch::main([handler = std::move(handler)] { handler(false); });
}

void closeTunnel(Remote&) {}

void closeAllLeftoverTunnels() {}

std::optional<int> socketPort(const Remote&)
{
    return std::nullopt;
}

void fetchNews(QObject* context, std::function<void(std::vector<NewsDataModel>)> completion)
{
    dispatch::main(context, [completion = std::move(completion)] { completion({}); });
}

} // namespace links
} // namespace kolvo
