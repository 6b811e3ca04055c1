#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <memory>

namespace kolvo::test {

// A private sshd on a free loopback port, for the suites that talk to a real SSH server.
//
// It has its own host key and its own configuration, and admits one user. Run as root, that user
// is a throwaway account made for this server (random name and password, home in the server's
// folder), removed with all its processes when the server stops; users left by a crashed run are
// swept at the next start. Run as anyone else, the user is the current one, logging in by key
// only: hasPassword() is false and password cases skip.
//
// Two ed25519 key pairs are authorised (the server's own authorized_keys, and the user's
// ~/.ssh/authorized_keys as well): keyPath() without a pass-phrase and protectedKeyPath()
// with keyPassphrase(). The local side keeps known_hosts in the test's own HOME
// (knownHostsPath()); installSshWrapper() points the ssh-path setting at a wrapper that makes
// /usr/bin/ssh use it too (ssh reads known_hosts from the passwd home otherwise).
//
// A tunnel through it to the agent stand-in (suites doing this hold the "tunnels" and
// "agent-ports" locks):
//
//     QString why;
//     auto server = SshServer::start(&why);
//     if (!server)
//         GTEST_SKIP() << why.toStdString();
//     auto agent = AgentPortEcho::start(&why); // or the agent stand-in
//     server->installSshWrapper();
//     auto remote = std::make_shared<Remote>("Name", server->host(), server->userName(), server->port(),
//                                            server->keyPath(), ...);
//     remote->openTunnel([](ReturnType r) { ... });
class SshServer {
public:
    // Starts the server; null (and the reason in *why) when that is impossible here.
    static std::unique_ptr<SshServer> start(QString* why = nullptr);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString userName() const { return m_user; }
    bool hasPassword() const { return !m_password.isEmpty(); }
    QString password() const { return m_password; }
    QString keyPath() const { return m_folder + "/id_ed25519"; }
    QString protectedKeyPath() const { return m_folder + "/id_ed25519_protected"; }
    QString keyPassphrase() const { return m_passphrase; }
    // The server's scratch folder (configuration, keys, log).
    QString folder() const { return m_folder; }
    // The throwaway user's home (root runs only; empty otherwise). sshd also reads the user's
    // .ssh/authorized_keys there.
    QString home() const { return m_ownUser ? m_folder + "/home" : QString(); }
    bool ownsUser() const { return m_ownUser; }
    // Writes the throwaway user's ~/.profile (a login shell reads it after /etc/profile, which
    // resets PATH); false when the user is not a throwaway one.
    bool writeProfile(const QString& text) const;
    // Gives the throwaway user another login shell ("/bin/bash": it then reads ~/.profile when
    // there is no ~/.bash_profile); false when the user is not a throwaway one.
    bool setLoginShell(const QString& shell) const;
    // What sshd wrote so far; for failure messages.
    QString logText() const;

    // A new key pair in the server's folder (ssh-keygen -t type); the private key's path, or an
    // empty string. authorize: add its public key to the admitted keys.
    QString makeKey(const QString& name, const QString& type, const QString& passphrase, bool authorize);
    // A new key pair at path, its folder made as needed, with no server involved (type "rsa",
    // "ed25519", "ecdsa"; extra ssh-keygen arguments such as "-m PEM"); the private key's path,
    // or an empty string.
    static QString makeKeyPair(const QString& path, const QString& type, const QStringList& extra = {},
                               const QString& passphrase = {});

    // The known_hosts line of the current host key, as ssh would record it.
    QString knownHostsLine() const;
    // Appends knownHostsLine() to the test's known_hosts.
    void trustHostKey() const;
    // Replaces the host key and restarts on the same port: the server now looks like an impostor
    // to a client that recorded the old key.
    bool changeHostKey();

    // Whether the wrapper's ssh may ask (an askpass program) or must fail instead of prompting.
    enum class Prompts { refused, allowed };
    // Writes "<folder>/ssh" (the wrapper) and sets the ssh-path setting to it.
    QString installSshWrapper(Prompts prompts = Prompts::refused) const;

    // ~/.ssh/known_hosts of the test's HOME.
    static QString knownHostsPath();
    // Children of this process whose command name is comm ("ssh"); all of them for an empty comm.
    static QList<qint64> childProcesses(const QString& comm);
    // Whether a process exists (and is no zombie).
    static bool isAlive(qint64 pid);

private:
    SshServer() = default;
    bool setUp(QString* why);
    bool createUser(QString* why);
    bool writeConfig();
    bool launch(QString* why);
    void stopDaemon();
    void removeUser();

    QString m_folder;
    QString m_user;
    QString m_password;
    QString m_passphrase;
    quint16 m_port = 0;
    bool m_ownUser = false;
    std::unique_ptr<QProcess> m_sshd;
};

} // namespace kolvo::test
