#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace kolvo {

// The desktop's light or dark appearance. In order: KOLVO_APPEARANCE ("light" or "dark"), the
// desktop portal's colour scheme (read asynchronously over D-Bus, so start-up never waits on
// the portal), else the lightness of the application palette's window colour.
//
// When the effective appearance changes (a portal signal, an application palette change, or
// refresh()), every widget is repainted, so views that look their named colours up when they
// paint follow by themselves, and "appAppearanceChanged" is posted on the default
// NotificationCenter for the controllers that recolour labels. Main thread only.
class Appearance : public QObject {
    Q_OBJECT
public:
    enum class Scheme { Light, Dark };

    static Appearance& shared();

    Scheme scheme() const { return m_scheme; }
    bool isDarkMode() const { return m_scheme == Scheme::Dark; }

    // Re-reads every source; for a changed KOLVO_APPEARANCE, and for the events above.
    void refresh();

    static constexpr const char* kChangedNotification = "appAppearanceChanged";

Q_SIGNALS:
    void changed(kolvo::Appearance::Scheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    // The portal's SettingChanged signal (namespace, key, value).
    void portalSettingChanged(const QDBusMessage& message);

private:
    Appearance();
    void askPortal();
    void portalAnswered(QDBusPendingCallWatcher* watcher);
    Scheme evaluate() const;

    Scheme m_scheme = Scheme::Light;
    // The portal's last answer; absent with no portal or when it states no preference.
    std::optional<Scheme> m_portalScheme;
};

} // namespace kolvo
