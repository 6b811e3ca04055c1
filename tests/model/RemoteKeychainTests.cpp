// The record's keychain operations against the real Secret Service of scripts/test-env.
#include "model/Remote.h"
#include "platform/KeychainStore.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace kolvo;

// Puts an access key, a password and an empty pass-phrase into the keychain through one record,
// reads them back and deletes them. The record holds account names, not secrets: set,
// valueForSecureField and remove are handed an account, while accessKeyValue uses the one in
// accessKey. Absence is checked before the first set and after the removals, so an empty string
// and a missing item stay distinct.
TEST(RemoteKeychain, SecretsLiveUnderTheRecordsAccountNames)
{
    // A fresh UUID avoids items left by an earlier run, which would break the first nullopt check.
    const QString name = "keychain-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Remote remote(name, "h", "u", 22, "/k", Remote::keyPhraseAccount(name), Remote::passwordAccount(name),
                        ConnectionProtocol::password, {}, Remote::accessKeyAccount(name), {}, {});
    EXPECT_EQ(remote.accessKeyValue(), std::nullopt);

    const QString token = Remote::makeAccessKey();
    remote.set(token, *remote.accessKey);
    remote.set("pässwörd with 'quotes'", *remote.password);
    remote.set("", *remote.keyPassphrase);
    EXPECT_EQ(remote.accessKeyValue(), token);
    EXPECT_EQ(KeychainStore::get(Remote::accessKeyAccount(name)), token);
    EXPECT_EQ(remote.valueForSecureField(*remote.password), "pässwörd with 'quotes'");
    EXPECT_EQ(remote.valueForSecureField(*remote.keyPassphrase), "") << "an empty pass-phrase is stored";

    // Renaming the server keeps the items where the record says they are.
    Remote renamed(name + "-renamed", "h", "u", 22, "/k", {}, {}, ConnectionProtocol::password, {}, remote.accessKey,
                   {}, {});
    EXPECT_EQ(renamed.accessKeyValue(), token);

    for (const QString& account : {*remote.accessKey, *remote.password, *remote.keyPassphrase})
        remote.remove(account);
    EXPECT_EQ(remote.accessKeyValue(), std::nullopt);
    EXPECT_EQ(remote.valueForSecureField(*remote.password), std::nullopt);
    remote.remove(*remote.password); // removing twice is harmless
}
