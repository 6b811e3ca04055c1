// A Secret Service of a test's own: a private session bus with a fresh gnome-keyring under the
// test's throwaway HOME, so locking (and unlocking) it cannot disturb the keyring other tests
// share. Make it before the test first reaches the keychain: the session bus is fixed then.
// Suites that use it link libsecret.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>
#include <string>

namespace kolvo::test {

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
        keyring.write(kPassword);
        keyring.closeWriteChannel();
        m_ok = keyring.waitForFinished(10000) && keyring.exitCode() == 0;
    }
    ~PrivateKeyring()
    {
        // GLib ends the whole process (SIGTERM) when its session-bus connection closes, unless
        // told otherwise: the bus is about to go, and the test must end by itself.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        if (m_busPid > 0)
            ::kill(pid_t(m_busPid), SIGTERM); // gnome-keyring leaves with its bus
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // The login keyring's password (it protects nothing: the keyring is the test's own).
    static constexpr const char* kPassword = "private-test-password";

    bool ok() const { return m_ok; }

private:
    qint64 m_busPid = 0;
    bool m_ok = false;
};

// Locks the default collection of the session's Secret Service, as a screen locker does.
inline void lockDefaultCollection()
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

// Unlocks the default collection again with the keyring's password, as the user does at the
// unlock prompt. The Secret Service's own Unlock asks through a prompt, which a test cannot
// answer; gnome-keyring takes the password directly on its internal interface (the one its
// keyring manager uses).
inline void unlockDefaultCollection()
{
    const auto call = [](GDBusConnection* bus, const char* path, const char* interface, const char* method,
                         GVariant* arguments, const GVariantType* reply) {
        GError* error = nullptr;
        GVariant* out = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, arguments,
                                                    reply, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        EXPECT_NE(out, nullptr) << method << ": " << (error ? error->message : "");
        if (error)
            g_error_free(error);
        return out;
    };
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    // A plain (unencrypted) session: the password travels over the test's private bus only.
    GVariant* opened = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
    GVariant* alias = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                           g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
    if (opened && alias) {
        const gchar* session = nullptr;
        const gchar* collection = nullptr;
        g_variant_get(opened, "(v&o)", nullptr, &session);
        g_variant_get(alias, "(&o)", &collection);
        const std::string password = PrivateKeyring::kPassword;
        GVariant* master = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
        if (GVariant* done = call(
                bus, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection, master), G_VARIANT_TYPE("()")))
            g_variant_unref(done);
        if (GVariant* closed =
                call(bus, session, "org.freedesktop.Secret.Session", "Close", nullptr, G_VARIANT_TYPE("()")))
            g_variant_unref(closed);
    }
    if (opened)
        g_variant_unref(opened);
    if (alias)
        g_variant_unref(alias);
    g_object_unref(bus);
}

} // namespace kolvo::test
