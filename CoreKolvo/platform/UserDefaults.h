#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kolvo {

// The user-defaults store: QSettings of organisation "vestrel", application "Kolvo", with the
// keys exactly as the system names them. Each call reads the store afresh.
class UserDefaults {
public:
    static std::unique_ptr<QSettings> store();

    static bool contains(const QString& key);
    static QVariant value(const QString& key, const QVariant& fallback = {});
    static void setValue(const QString& key, const QVariant& value);
    static void remove(const QString& key);
};

// The settings the system leaves open, under "settings/", empty by default. The mailing-list API
// key is a secret and lives in KeychainStore under its own account, never in QSettings.
class AppSettings {
public:
    static QString agentDistributionHost();
    // An empty host removes the key, so the setting reads as never set.
    static void setAgentDistributionHost(const QString& host);
    static QString webSiteAddress();
    static QString supportEmail();
    static QString newsFeedAddress();
    static QString mailingListHost();
    static QString mailingListId();
    static QString mailingListDataCentre();
    static std::optional<QString> mailingListApiKey();
    [[nodiscard]] static bool setMailingListApiKey(const QString& key);
    static inline const QString kMailingListApiKeyAccount = QStringLiteral("com.vestrel.kolvo.mailingListApiKey");

    // The ssh program the tunnels start ("/usr/bin/ssh" unless set; tests point it at a wrapper).
    static QString sshPath();
    // The kill program ("/bin/kill" unless set).
    static QString killPath();
    // Seconds: the agent's HTTP and WebSocket time-outs (60 unless set) and the SSH deadline.
    static double httpTimeout();
    static double sshTimeout();

    static QString string(const QString& name, const QString& fallback = {});
    static void setString(const QString& name, const QString& value);
};

} // namespace kolvo
