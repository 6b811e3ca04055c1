// KeychainStore against the real Secret Service of scripts/test-env (gnome-keyring in a private
// D-Bus session). A test that cannot reach the service fails: there is no mock.
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>

using namespace kolvo;

namespace {

QString uniqueAccount(const char* what)
{
    return QStringLiteral("com.vestrel.kolvo.test.%1.%2").arg(what, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// A keyring of this test's own: a private session bus with a fresh gnome-keyring under the
// test's throwaway HOME, so locking it cannot disturb the keyring other tests share.
class PrivateKeyring {
public:
    PrivateKeyring()
    {
        QProcess bus;
        bus.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
        if (!bus.waitForFinished(10000))
            return;
        const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (lines.size() < 2)
            return;
        m_busPid = lines[1].trimmed().toLongLong();
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed().toUtf8());
        QProcess keyring;
        keyring.start("gnome-keyring-daemon", {"--unlock", "--components=secrets", "--daemonize"});
        keyring.write("private-test-password");
        keyring.closeWriteChannel();
        m_ok = keyring.waitForFinished(10000) && keyring.exitCode() == 0;
    }
    ~PrivateKeyring()
    {
        if (m_busPid > 0)
            ::kill(pid_t(m_busPid), SIGTERM); // gnome-keyring leaves with its bus
    }
    bool ok() const { return m_ok; }

private:
    qint64 m_busPid = 0;
    bool m_ok = false;
};

void lockDefaultCollection()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "");
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    EXPECT_TRUE(secret_collection_get_locked(collection) || error == nullptr);
    g_object_unref(collection);
    g_object_unref(service);
    if (error)
        g_error_free(error);
}

} // namespace

TEST(KeychainStore, SetGetAndDeleteAUtf8Secret)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        << "run under scripts/test-env: it provides the Secret Service";
    QStringList lines;
    auto previous = setLogSink([&](const QString& l) { lines << l; });

    const QString account = uniqueAccount("password");
    const QString secret = QString::fromUtf8("pässwörd ✓ 秘密 'quoted' \"double\"");
    ASSERT_TRUE(KeychainStore::set(account, secret));
    EXPECT_EQ(KeychainStore::get(account), secret);

    ASSERT_TRUE(KeychainStore::set(account, "replaced"));
    EXPECT_EQ(KeychainStore::get(account), "replaced");

    EXPECT_TRUE(KeychainStore::remove(account));
    EXPECT_FALSE(KeychainStore::get(account));
    EXPECT_TRUE(KeychainStore::remove(account)) << "removing an absent item is not an error";

    setLogSink(previous);
    for (const QString& l : lines) {
        EXPECT_FALSE(l.contains(secret)) << "a secret reached the log";
        EXPECT_FALSE(l.contains("replaced")) << "a secret reached the log";
    }
}

TEST(KeychainStore, ALockedKeyringReadsAsAbsentAtOnceAndRefusesWrites)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ok()) << "dbus-daemon and gnome-keyring-daemon must be installed";
    const QString account = uniqueAccount("locked");
    ASSERT_TRUE(KeychainStore::set(account, "hidden"));
    ASSERT_EQ(KeychainStore::get(account), "hidden");
    lockDefaultCollection();

    QStringList lines;
    auto previous = setLogSink([&](const QString& l) { lines << l; });
    QElapsedTimer t;
    t.start();
    const auto value = KeychainStore::get(account);
    const qint64 ms = t.elapsed();
    const bool stored = KeychainStore::set(uniqueAccount("other"), "x");
    setLogSink(previous);

    EXPECT_FALSE(value);
    EXPECT_FALSE(stored) << "nothing is stored while the keyring is locked, and never in the clear";
    EXPECT_LT(ms, 5000) << "a locked keyring must not wait on an unlock prompt";
    EXPECT_EQ(lines.filter("locked").size(), 2);
    EXPECT_TRUE(UserDefaults::store()->allKeys().isEmpty()) << "no fallback store";
    EXPECT_FALSE(KeychainStore::remove(account)) << "a locked item is not deleted, so removing it is no success";
}

TEST(KeychainStore, TheMailingListKeyIsKeptInTheKeychainNotInSettings)
{
    ASSERT_TRUE(AppSettings::setMailingListApiKey("key-123-us1"));
    EXPECT_EQ(AppSettings::mailingListApiKey(), "key-123-us1");
    EXPECT_EQ(KeychainStore::get(AppSettings::kMailingListApiKeyAccount), "key-123-us1");
    for (const QString& key : UserDefaults::store()->allKeys())
        EXPECT_NE(UserDefaults::value(key).toString(), "key-123-us1");
    KeychainStore::remove(AppSettings::kMailingListApiKeyAccount);
}
