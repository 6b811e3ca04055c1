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

struct AgentSocket::Impl {
    // Events are queued on this object, so none arrives once the socket is destroyed.
    QObject context;
    Handler handler;
};

AgentSocket::AgentSocket(int port, const QString& accessKey, const QString& endpoint, Handler handler)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->handler = std::move(handler);
    Impl* impl = m_impl.get();
    // This build of the core library has no agent socket: the connection fails at once.
    dispatch::main(&impl->context, [impl, endpoint] {
        AgentSocketEvent event;
        event.kind = AgentSocketEvent::Kind::error;
        event.errorDescription = QStringLiteral("no agent socket for ") + endpoint;
        if (impl->handler)
            impl->handler(event);
    });
}

AgentSocket::~AgentSocket() = default;

void AgentSocket::disconnect() {}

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
