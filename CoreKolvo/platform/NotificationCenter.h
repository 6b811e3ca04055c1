#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace kolvo {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

// Keeps an observation alive; destroying it unregisters the observer, also from inside the
// observer's own callback.
class ObserverToken {
public:
    ~ObserverToken();
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

private:
    friend class NotificationCenter;
    explicit ObserverToken(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
    std::shared_ptr<bool> m_alive;
};

// The program's notification centre. Main thread only: post() delivers synchronously to the
// observers registered at the moment of posting, in registration order.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    [[nodiscard]] std::unique_ptr<ObserverToken> observe(const QString& name, Callback callback);
    void post(const QString& name, const QVariantMap& userInfo = {});
    size_t observerCount(const QString& name) const;

private:
    struct Observer {
        QString name;
        std::shared_ptr<bool> alive;
        std::shared_ptr<Callback> callback;
    };
    void prune();
    std::vector<Observer> m_observers;
};

} // namespace kolvo
