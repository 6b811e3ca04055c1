/*
 * Keeps the program's settings in QSettings, opening the store anew for each call. An AppSettings
 * getter passes a short name to string() or seconds(), which puts "settings/" in front, reads
 * through UserDefaults and swaps an unusable value for the caller's fallback. The mailing-list API
 * key takes a separate path, straight to KeychainStore.
 */
#include "platform/UserDefaults.h"

#include "platform/KeychainStore.h"

namespace kolvo {

// QSettings is a QObject and cannot be copied, so the caller gets ownership. The methods below
// drop it at the end of their statement; objects with the same organisation and application in one
// process share their data, so the next call sees a value just set.
std::unique_ptr<QSettings> UserDefaults::store()
{
    return std::make_unique<QSettings>(QStringLiteral("vestrel"), QStringLiteral("Kolvo"));
}

bool UserDefaults::contains(const QString& key)
{
    return store()->contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback)
{
    return store()->value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    store()->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    store()->remove(key);
}

QString AppSettings::string(const QString& name, const QString& fallback)
{
    // A missing key and a stored empty string look the same here, and both give the fallback.
    const QString v = UserDefaults::value("settings/" + name).toString();
    return v.isEmpty() ? fallback : v;
}

void AppSettings::setString(const QString& name, const QString& value)
{
    UserDefaults::setValue("settings/" + name, value);
}

QString AppSettings::agentDistributionHost()
{
    return string("agentDistributionHost");
}
void AppSettings::setAgentDistributionHost(const QString& host)
{
    if (host.isEmpty())
        UserDefaults::remove("settings/agentDistributionHost");
    else
        setString("agentDistributionHost", host);
}
QString AppSettings::webSiteAddress()
{
    return string("webSiteAddress");
}
QString AppSettings::supportEmail()
{
    return string("supportEmail");
}
QString AppSettings::newsFeedAddress()
{
    return string("newsFeedAddress");
}
QString AppSettings::mailingListHost()
{
    return string("mailingListHost");
}
QString AppSettings::mailingListId()
{
    return string("mailingListId");
}
QString AppSettings::mailingListDataCentre()
{
    return string("mailingListDataCentre");
}
QString AppSettings::sshPath()
{
    return string("sshPath", QStringLiteral("/usr/bin/ssh"));
}
QString AppSettings::killPath()
{
    return string("killPath", QStringLiteral("/bin/kill"));
}

std::optional<QString> AppSettings::mailingListApiKey()
{
    return KeychainStore::get(kMailingListApiKeyAccount);
}

bool AppSettings::setMailingListApiKey(const QString& key)
{
    return KeychainStore::set(kMailingListApiKeyAccount, key);
}

namespace {
double seconds(const QString& name, double fallback)
{
    bool ok = false;
    // A missing or non-numeric value leaves ok false, and zero or less is refused as well: with a
    // fallback of 60, "2.5" gives 2.5 while "0", "-3" and "soon" give 60.
    const double v = UserDefaults::value("settings/" + name).toDouble(&ok);
    return ok && v > 0 ? v : fallback;
}
} // namespace

double AppSettings::httpTimeout()
{
    return seconds("httpTimeout", 60.0);
}
double AppSettings::sshTimeout()
{
    return seconds("sshTimeout", 60.0);
}

} // namespace kolvo
