/*
 * Keeps a list of named callbacks and calls the matching ones in order when a name is posted. Each
 * entry shares a flag with the token its observer holds, and the token's destructor only clears
 * that flag. The entry itself leaves the list at the next observe() or at the end of a post().
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace kolvo {

ObserverToken::~ObserverToken()
{
    *m_alive = false;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

std::unique_ptr<ObserverToken> NotificationCenter::observe(const QString& name, Callback callback)
{
    prune();
    auto alive = std::make_shared<bool>(true);
    m_observers.push_back({name, alive, std::make_shared<Callback>(std::move(callback))});
    return std::unique_ptr<ObserverToken>(new ObserverToken(alive));
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    const Notification note{name, userInfo};
    // A copy: observers may register or unregister while we deliver.
    const std::vector<Observer> targets = m_observers;
    for (const Observer& o : targets) {
        // The flag is shared with the copy, so an observer dropped by an earlier callback of this
        // same post is skipped.
        if (o.name == name && *o.alive)
            (*o.callback)(note);
    }
    prune();
}

size_t NotificationCenter::observerCount(const QString& name) const
{
    return size_t(std::count_if(m_observers.begin(), m_observers.end(),
                                [&](const Observer& o) { return o.name == name && *o.alive; }));
}

void NotificationCenter::prune()
{
    std::erase_if(m_observers, [](const Observer& o) { return !*o.alive; });
}

} // namespace kolvo
