/*
 * Stores, reads and deletes one secret per account in the desktop's Secret Service through
 * libsecret's blocking calls. Items are matched by the schema and its "account" attribute, so all
 * three operations must build both the same way. A locked keyring is not unlocked for a read or a
 * store: it counts as absent or as a failure, with a log line. Each operation releases its
 * references on every way out.
 */
#include "platform/KeychainStore.h"

#include "platform/Log.h"

#include <libsecret/secret.h>

namespace kolvo {

namespace {

const SecretSchema* schema()
{
    // Static because callers receive its address; the attribute list ends at the null name.
    static const SecretSchema s = {
        "com.vestrel.kolvo",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Frees the GError at the end of the scope. GLib wants an empty error pointer for each call, so a
// holder that has caught an error must not be passed on again.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    QString text() const { return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"); }
};

// The service proxy, connected once; null when no Secret Service is reachable.
SecretService* service(const char* what)
{
    GErrorHolder err;
    // The caller owns the returned reference and must unref it.
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.error);
    if (!s)
        log(QStringLiteral("Keychain: no Secret Service for %1 (%2)").arg(QString::fromUtf8(what), err.text()));
    return s;
}

GHashTable* attributes(const QString& account)
{
    // The key is a literal and has no free function; the value is a copy that the table frees with
    // g_free.
    GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attrs, const_cast<char*>("account"), g_strdup(account.toUtf8().constData()));
    return attrs;
}

} // namespace

std::optional<QString> KeychainStore::get(const QString& account)
{
    SecretService* s = service("lookup");
    if (!s)
        return std::nullopt;
    GHashTable* attrs = attributes(account);
    GErrorHolder err;
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked and reads as absent.
    GList* items = secret_service_search_sync(s, schema(), attrs, SECRET_SEARCH_LOAD_SECRETS, nullptr, &err.error);
    g_hash_table_unref(attrs);
    g_object_unref(s);
    // A null list also means no match, so the error, not the list, tells a failed search.
    if (err.error) {
        log(QStringLiteral("Keychain: lookup failed (%1)").arg(err.text()));
        return std::nullopt;
    }
    std::optional<QString> result;
    bool sawLocked = false;
    for (GList* l = items; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        // A locked item is passed over but remembered, so the log can tell a locked keyring from a
        // missing entry.
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Uses the reported length and does not depend on a terminating zero.
            result = QString::fromUtf8(bytes, qsizetype(length));
            secret_value_unref(value);
            break;
        }
    }
    // Drops the list and the reference held on each item; an empty list is fine.
    g_list_free_full(items, g_object_unref);
    if (!result && sawLocked)
        log(QStringLiteral("Keychain: the keyring is locked; the item reads as absent"));
    return result;
}

bool KeychainStore::set(const QString& account, const QString& secret)
{
    SecretService* s = service("store");
    if (!s)
        return false;
    GErrorHolder err;
    SecretCollection* collection =
        secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.error);
    // No default collection is created here; the store gives up instead.
    if (!collection) {
        log(QStringLiteral("Keychain: no default keyring; nothing stored (%1)").arg(err.text()));
        g_object_unref(s);
        return false;
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    // Checked ahead of the store call, so a locked keyring gives false without a store being
    // tried.
    if (locked) {
        log(QStringLiteral("Keychain: the keyring is locked; nothing stored"));
        g_object_unref(s);
        return false;
    }
    const QByteArray bytes = secret.toUtf8();
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    GHashTable* attrs = attributes(account);
    // Kept in a variable so that the pointer passed below stays valid during the call.
    const QByteArray label = ("Kolvo: " + account).toUtf8();
    // An item with the same attributes is updated, so setting an account twice leaves one secret.
    const gboolean ok = secret_service_store_sync(s, schema(), attrs, SECRET_COLLECTION_DEFAULT, label.constData(),
                                                  value, nullptr, &err.error);
    g_hash_table_unref(attrs);
    secret_value_unref(value);
    g_object_unref(s);
    if (!ok)
        log(QStringLiteral("Keychain: store failed (%1)").arg(err.text()));
    return ok;
}

bool KeychainStore::remove(const QString& account)
{
    SecretService* s = service("delete");
    if (!s)
        return false;
    GHashTable* attrs = attributes(account);
    GErrorHolder err;
    // The return value is not used: it is false also when nothing matched. Only an error ends the
    // removal here, and the search below settles the rest.
    secret_service_clear_sync(s, schema(), attrs, nullptr, &err.error);
    if (err.error) {
        g_hash_table_unref(attrs);
        g_object_unref(s);
        log(QStringLiteral("Keychain: delete failed (%1)").arg(err.text()));
        return false;
    }
    // The clear passes over items of a locked keyring without a word: the secret is still there.
    GErrorHolder searchErr;
    GList* left = secret_service_search_sync(s, schema(), attrs, SECRET_SEARCH_ALL, nullptr, &searchErr.error);
    // A failed search counts as remaining, so true means the item was looked for and not found.
    // Removing an account that was never stored therefore succeeds.
    const bool remains = left != nullptr || searchErr.error;
    g_list_free_full(left, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(s);
    if (remains) {
        log(searchErr.error ? QStringLiteral("Keychain: delete not confirmed (%1)").arg(searchErr.text())
                            : QStringLiteral("Keychain: the keyring is locked; the item was not deleted"));
        return false;
    }
    return true;
}

} // namespace kolvo
