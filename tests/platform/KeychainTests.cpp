// KeychainStore against the real Secret Service of scripts/test-env (gnome-keyring in a private
// D-Bus session). A test that cannot reach the service fails: there is no mock.
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "support/PrivateKeyring.h"

#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kolvo;
using kolvo::test::lockDefaultCollection;
using kolvo::test::PrivateKeyring;

namespace {

// A new UUID per call keeps accounts apart between tests and runs, so a read cannot find a value
// that another test or an earlier run left behind.
QString uniqueAccount(const char* what)
{
    return QStringLiteral("com.vestrel.kolvo.test.%1.%2").arg(what, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace

TEST(KeychainStore, SetGetAndDeleteAUtf8Secret)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        << "run under scripts/test-env: it provides the Secret Service";
    QStringList lines;
    // Capturing starts before the first call on the store, so the lines of set, get and remove are
    // all checked below.
    auto previous = setLogSink([&](const QString& l) { lines << l; });

    const QString account = uniqueAccount("password");
    // Two-byte and three-byte UTF-8 characters and both kinds of quote: a wrong encoding or
    // quoting step on the way in or out would change the text.
    const QString secret = QString::fromUtf8("pässwörd ✓ 秘密 'quoted' \"double\"");
    ASSERT_TRUE(KeychainStore::set(account, secret));
    EXPECT_EQ(KeychainStore::get(account), secret);

    // A second set on the same account has to replace the first value, so get must give the new
    // one.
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
    // Stored and read back while unlocked, so the missing value further down can only come from
    // the lock and not from a failed write.
    ASSERT_TRUE(KeychainStore::set(account, "hidden"));
    ASSERT_EQ(KeychainStore::get(account), "hidden");
    lockDefaultCollection();

    QStringList lines;
    auto previous = setLogSink([&](const QString& l) { lines << l; });
    QElapsedTimer t;
    t.start();
    const auto value = KeychainStore::get(account);
    // Taken before the set below, so the time covers the get alone.
    const qint64 ms = t.elapsed();
    // A different account, so the refusal covers creating an item and not just replacing one.
    const bool stored = KeychainStore::set(uniqueAccount("other"), "x");
    setLogSink(previous);

    EXPECT_FALSE(value);
    EXPECT_FALSE(stored) << "nothing is stored while the keyring is locked, and never in the clear";
    EXPECT_LT(ms, 5000) << "a locked keyring must not wait on an unlock prompt";
    // One line for the get and one for the set. The remove below runs after the sink is put back
    // and is not counted.
    EXPECT_EQ(lines.filter("locked").size(), 2);
    EXPECT_TRUE(UserDefaults::store()->allKeys().isEmpty()) << "no fallback store";
    EXPECT_FALSE(KeychainStore::remove(account)) << "a locked item is not deleted, so removing it is no success";
}

TEST(KeychainStore, TheMailingListKeyIsKeptInTheKeychainNotInSettings)
{
    ASSERT_TRUE(AppSettings::setMailingListApiKey("key-123-us1"));
    EXPECT_EQ(AppSettings::mailingListApiKey(), "key-123-us1");
    EXPECT_EQ(KeychainStore::get(AppSettings::kMailingListApiKeyAccount), "key-123-us1");
    // Every stored value is compared, whatever its key, so the secret would be found under an
    // unexpected name too.
    for (const QString& key : UserDefaults::store()->allKeys())
        EXPECT_NE(UserDefaults::value(key).toString(), "key-123-us1");
    // This account name is fixed, unlike those of uniqueAccount, so the item is removed to keep it
    // from later tests.
    KeychainStore::remove(AppSettings::kMailingListApiKeyAccount);
}
