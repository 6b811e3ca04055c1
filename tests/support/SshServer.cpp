/*
 * Sets up a real sshd on loopback for one test, from scratch folder to answering port, and takes
 * it all down again. start() runs setUp(), which makes the folder, the keys, the login user, the
 * configuration and then the daemon, in that order because each step reads what earlier ones left
 * in the members. A failure at any point reaches the destructor, so cleanup has to cope with a
 * half-built server. Other methods act on the same folder and account while sshd runs, and the
 * /proc helpers serve both process checks by tests and the sweep of old accounts.
 */
#include "support/SshServer.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdlib>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvo::test {

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");
const QString kKeygen = QStringLiteral("/usr/bin/ssh-keygen");
const QString kFixtureComment = QStringLiteral("kolvo test fixture");
// Throwaway users are "kt<pid of the test>x<4 hex digits>", so a later run can tell which
// were left by a test that died.
const QRegularExpression kThrowawayName(QStringLiteral("^kt(\\d+)x[0-9a-f]{4}$"));

// Runs a tool to its end and counts only a normal exit with code 0 as success. *output gets stdout
// and stderr together, so a caller can quote the tool's error text; it stays untouched when the
// tool does not start or runs out of its 30 seconds.
bool runTool(const QString& program, const QStringList& args, const QByteArray& input = {}, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        p.write(input);
    // End of input, sent even when there was nothing to write: a tool that reads stdin then
    // finishes instead of waiting for more.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // Both checks are needed, as the exit code means nothing after a crash.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString randomText(int length)
{
    // Leaves out l, I, O, 0 and 1, which are easily confused when read from a message. The array
    // holds 57 characters and a terminating NUL, so the bound below is 58 - 1 = 57 and picks
    // indexes 0 to 56.
    static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]);
    return text;
}

// Lets the kernel choose a port by binding to port 0. The probe closes on return, so the port is
// free for sshd but not reserved; launch() tries another if this one does not work out. Gives 0
// when nothing could be bound.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// An SSH server speaks first, so a connection that sends nothing still gets the version line.
// Seeing it shows that sshd is serving, not merely that the port accepts connections.
bool answersWithBanner(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(500))
        return false;
    if (!socket.waitForReadyRead(2000))
        return false;
    return socket.readAll().startsWith("SSH-2.0");
}

QList<qint64> processesOfUser(uid_t uid)
{
    QList<qint64> pids;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        struct stat info {};
        // The owner of /proc/<pid> is normally the process's effective user. A process that ends
        // after the listing makes stat fail and is passed over.
        if (::stat(QFile::encodeName("/proc/" + entry).constData(), &info) == 0 && info.st_uid == uid)
            pids << pid;
    }
    return pids;
}

// Stops every process of a throwaway user (all of them were started for it by its sshd), then
// removes the account and its group.
void removeAccount(const QString& name)
{
    const QByteArray n = name.toUtf8();
    if (const passwd* pw = ::getpwnam(n.constData())) {
        // Copied out at once: getpwnam returns a pointer to static storage that a later lookup may
        // overwrite.
        const uid_t uid = pw->pw_uid;
        // Lists again after each round of kills, since a process may have forked meanwhile and a
        // killed one takes a moment to go. Gives up after 20 rounds, about a second of waiting.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QList<qint64> pids = processesOfUser(uid);
            if (pids.isEmpty())
                break;
            for (qint64 pid : pids)
                ::kill(pid_t(pid), SIGKILL);
            QThread::msleep(50);
        }
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (runTool("/usr/sbin/userdel", {"-f", name}))
            return;
        QThread::msleep(100);
        // userdel can fail because the account is already gone, which is as good as success;
        // otherwise it is tried again.
        if (!::getpwnam(n.constData()))
            return;
    }
}

void sweepStaleAccounts()
{
    QFile passwdFile("/etc/passwd");
    if (!passwdFile.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(passwdFile.readAll()).split('\n');
    for (const QString& line : lines) {
        const QStringList fields = line.split(':');
        // Field 4 is the passwd comment, which createUser() sets to the fixture text. An account
        // must match both this and the name pattern before it is removed, so a real user whose
        // name happens to fit is left alone.
        if (fields.size() < 5 || fields[4] != kFixtureComment)
            continue;
        const auto match = kThrowawayName.match(fields[0]);
        // For "kt4321x002f" the captured pid is 4321. While a process with that pid lives, the
        // account may belong to a test running in parallel and stays.
        if (match.hasMatch() && !SshServer::isAlive(match.captured(1).toLongLong()))
            removeAccount(fields[0]);
    }
}

} // namespace

std::unique_ptr<SshServer> SshServer::start(QString* why)
{
    // The constructor is private, which rules out std::make_unique. On failure this pointer
    // destroys the partly set up server, and with it any folder or account made so far.
    std::unique_ptr<SshServer> server(new SshServer);
    QString reason;
    if (!server->setUp(&reason)) {
        if (why)
            *why = reason;
        return nullptr;
    }
    return server;
}

SshServer::~SshServer()
{
    // The daemon goes first so that it cannot start new processes for the user while
    // removeAccount() is killing them. The folder goes last, as it holds the user's home.
    stopDaemon();
    if (m_ownUser)
        removeAccount(m_user);
    // Empty when setUp() failed before making the folder. The check matters: QDir of an empty path
    // is the current directory, and that would be deleted.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool SshServer::setUp(QString* why)
{
    if (!QFile::exists(kSshd) || !QFile::exists(kKeygen)) {
        *why = "sshd or ssh-keygen is not installed (openssh-server, openssh-client)";
        return false;
    }
    // mkdtemp replaces the X's in this buffer, so afterwards it holds the real name. It creates
    // the folder with mode 0700, hence the chmod below.
    QByteArray folder = QFile::encodeName(QDir::tempPath() + "/kolvo-sshd-XXXXXX");
    if (!::mkdtemp(folder.data())) {
        *why = "cannot create a folder for sshd";
        return false;
    }
    m_folder = QFile::decodeName(folder);
    // The throwaway user reads its home and the admitted keys below this folder.
    ::chmod(folder.constData(), 0755);

    if (!runTool(kKeygen,
                 {"-q", "-t", "ed25519", "-N", "", "-C", "kolvo-test-host", "-f", m_folder + "/host_ed25519"})) {
        *why = "ssh-keygen cannot make a host key";
        return false;
    }
    m_passphrase = randomText(16);
    // These names must match keyPath() and protectedKeyPath(), which rebuild the paths instead of
    // storing them.
    if (makeKey("id_ed25519", "ed25519", {}, true).isEmpty() ||
        makeKey("id_ed25519_protected", "ed25519", m_passphrase, true).isEmpty()) {
        *why = "ssh-keygen cannot make the user's keys";
        return false;
    }
    // Only root can add accounts. Otherwise the login user is whoever runs the test, and
    // m_password and m_ownUser keep their empty and false values, which the password, profile and
    // shell methods go by.
    if (::geteuid() == 0) {
        if (!createUser(why))
            return false;
    } else {
        const passwd* pw = ::getpwuid(::geteuid());
        if (!pw) {
            *why = "the current user has no passwd entry";
            return false;
        }
        m_user = QString::fromUtf8(pw->pw_name);
    }
    if (!writeConfig()) {
        *why = "cannot write the sshd configuration";
        return false;
    }
    return launch(why);
}

bool SshServer::createUser(QString* why)
{
    sweepStaleAccounts();
    // Privilege separation needs this folder; a fresh machine may lack it.
    QDir().mkpath("/run/sshd");
    const QString home = m_folder + "/home";
    QDir().mkpath(home);
    QString output;
    for (int attempt = 0; attempt < 10 && !m_ownUser; ++attempt) {
        // Must keep to the form of kThrowawayName, or a later sweep will not recognise the
        // account. With pid 4321 and random value 0x2f the name is "kt4321x002f".
        const QString name = QStringLiteral("kt%1x%2")
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::system()->bounded(0x10000), 4, 16, QChar('0'));
        // Another test may hold the passwd lock for a moment; try again.
        if (runTool("/usr/sbin/useradd", {"-M", "-d", home, "-s", "/bin/sh", "-c", kFixtureComment, name}, {},
                    &output)) {
            m_user = name;
            // Set as soon as the account exists, so the destructor removes it even if a step below
            // fails.
            m_ownUser = true;
        } else {
            QThread::msleep(150);
        }
    }
    if (!m_ownUser) {
        *why = "useradd failed: " + output.trimmed();
        return false;
    }
    const QByteArray name = m_user.toUtf8();
    const passwd* pw = ::getpwnam(name.constData());
    // useradd ran with -M and root made the home folder above, so it has to be handed over here.
    if (!pw || ::chown(QFile::encodeName(home).constData(), pw->pw_uid, pw->pw_gid) != 0) {
        *why = "cannot give the throwaway user its home";
        return false;
    }
    m_password = randomText(20);
    // chpasswd reads "name:password" lines from stdin, which keeps the password off the command
    // line.
    if (!runTool("/usr/sbin/chpasswd", {}, (m_user + ":" + m_password + "\n").toUtf8(), &output)) {
        *why = "chpasswd failed: " + output.trimmed();
        m_password.clear();
        return false;
    }
    return true;
}

QString SshServer::makeKeyPair(const QString& path, const QString& type, const QStringList& extra,
                               const QString& passphrase)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // ssh-keygen asks before overwriting a key file, and with its input closed it could not get an
    // answer.
    QFile::remove(path);
    QFile::remove(path + ".pub");
    const QString comment = "kolvo-test-" + QFileInfo(path).fileName();
    if (!runTool(kKeygen, QStringList{"-q", "-t", type, "-N", passphrase, "-C", comment, "-f", path} + extra))
        return {};
    return path;
}

QString SshServer::makeKey(const QString& name, const QString& type, const QString& passphrase, bool authorize)
{
    const QString path = m_folder + "/" + name;
    // Only rsa gets an explicit size; the other types use ssh-keygen's default.
    if (makeKeyPair(path, type, type == "rsa" ? QStringList{"-b", "2048"} : QStringList{}, passphrase).isEmpty())
        return {};
    if (authorize) {
        QFile pub(path + ".pub");
        QFile keys(m_folder + "/authorized_keys");
        if (!pub.open(QIODevice::ReadOnly) || !keys.open(QIODevice::Append))
            return {};
        // Appending keeps the keys admitted earlier; the .pub file ends with a newline, so each
        // key stays on its own line. sshd reads the file at login, so a key added while it runs
        // counts without a restart.
        keys.write(pub.readAll());
        keys.close();
        // Mode 0644: sshd reads this file with the rights of the user logging in, who is not its
        // owner in a root run.
        keys.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return path;
}

bool SshServer::writeConfig()
{
    QFile config(m_folder + "/sshd_config");
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool root = ::geteuid() == 0;
    // There is no Port line because launch() passes the port with -p, so one file serves every
    // attempt. StrictModes is off since sshd would otherwise reject an authorized_keys file below
    // a world-writable folder such as /tmp. Password login is on just for root runs, where
    // createUser() has set a password.
    const QString text =
        QStringList{
            "ListenAddress 127.0.0.1",
            "HostKey " + m_folder + "/host_ed25519",
            "PidFile " + m_folder + "/sshd.pid",
            // The user's own file too, so a key installed on the server the usual way takes effect.
            "AuthorizedKeysFile " + m_folder + "/authorized_keys .ssh/authorized_keys",
            "AllowUsers " + m_user,
            "PermitRootLogin no",
            "PubkeyAuthentication yes",
            QStringLiteral("PasswordAuthentication %1").arg(root ? "yes" : "no"),
            "KbdInteractiveAuthentication no",
            "UsePAM no",
            "StrictModes no",
            "AllowTcpForwarding yes",
            "PermitTTY yes",
            "X11Forwarding no",
            "PrintMotd no",
            "PrintLastLog no",
            "UseDNS no",
            "MaxStartups 200",
            "MaxSessions 100",
            "LoginGraceTime 60",
            "AcceptEnv LANG LC_*",
            "LogLevel VERBOSE",
        }
            .join('\n') +
        '\n';
    return config.write(text.toUtf8()) > 0;
}

bool SshServer::launch(QString* why)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // m_port is 0 until a launch succeeds, so the first start may take a new port on each
        // attempt, while a restart keeps the old one. Clients record a host key under address and
        // port, so a changed key is noticed only on the same port.
        const quint16 port = m_port ? m_port : freeLoopbackPort();
        if (!port)
            continue;
        m_sshd = std::make_unique<QProcess>();
        m_sshd->setProcessChannelMode(QProcess::MergedChannels);
        m_sshd->setStandardOutputFile(m_folder + "/sshd.log", QIODevice::Append);
        // -D keeps sshd in the foreground, so this QProcess is the daemon itself and stopDaemon()
        // can end it. -e sends its log to stderr, which goes to sshd.log and is appended to across
        // restarts.
        m_sshd->start(kSshd, {"-D", "-e", "-f", m_folder + "/sshd_config", "-p", QString::number(port)});
        if (!m_sshd->waitForStarted(5000)) {
            *why = "sshd does not start";
            return false;
        }
        for (int wait = 0; wait < 100; ++wait) {
            if (answersWithBanner(port)) {
                m_port = port;
                return true;
            }
            if (m_sshd->state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        stopDaemon();
        // The same port again when restarting after a host-key change; it frees up shortly.
        QThread::msleep(200);
    }
    *why = "sshd did not come up: " + logText().right(2000);
    return false;
}

// Asks with SIGTERM and waits up to 3 seconds before killing. Does nothing when no daemon is held,
// so changeHostKey() or a failed launch() may call it ahead of the destructor.
void SshServer::stopDaemon()
{
    if (!m_sshd)
        return;
    if (m_sshd->state() != QProcess::NotRunning) {
        m_sshd->terminate();
        if (!m_sshd->waitForFinished(3000)) {
            m_sshd->kill();
            m_sshd->waitForFinished(2000);
        }
    }
    m_sshd.reset();
}

bool SshServer::writeProfile(const QString& text) const
{
    // Only the throwaway user's: a real account's profile is never touched.
    if (!m_ownUser)
        return false;
    // Relies on the check above: home() is empty without a throwaway user, and this would then
    // name "/.profile".
    const QString path = home() + "/.profile";
    QFile profile(path);
    if (!profile.open(QIODevice::WriteOnly | QIODevice::Truncate) || profile.write(text.toUtf8()) < 0)
        return false;
    profile.close();
    const QByteArray name = m_user.toUtf8();
    const passwd* pw = ::getpwnam(name.constData());
    return pw && ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

bool SshServer::setLoginShell(const QString& shell) const
{
    if (!m_ownUser)
        return false;
    // Another test may hold the passwd lock for a moment; try again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (runTool("/usr/sbin/usermod", {"-s", shell, m_user}))
            return true;
        QThread::msleep(150);
    }
    return false;
}

QString SshServer::logText() const
{
    QFile log(m_folder + "/sshd.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QString SshServer::knownHostsLine() const
{
    QFile pub(m_folder + "/host_ed25519.pub");
    if (!pub.open(QIODevice::ReadOnly))
        return {};
    const QStringList fields = QString::fromUtf8(pub.readAll()).split(' ');
    if (fields.size() < 2)
        return {};
    return QStringLiteral("[%1]:%2 %3 %4").arg(host()).arg(m_port).arg(fields[0], fields[1].trimmed());
}

void SshServer::trustHostKey() const
{
    // Adds to the file and never replaces a line, so after changeHostKey() a second call leaves
    // the old key and the new one side by side.
    QDir().mkpath(QFileInfo(knownHostsPath()).absolutePath());
    QFile file(knownHostsPath());
    if (file.open(QIODevice::Append))
        file.write((knownHostsLine() + "\n").toUtf8());
}

bool SshServer::changeHostKey()
{
    // sshd loads its host key at startup, so the new key takes effect only through a restart. If
    // ssh-keygen fails, the server stays down and the result is false.
    stopDaemon();
    QFile::remove(m_folder + "/host_ed25519");
    QFile::remove(m_folder + "/host_ed25519.pub");
    if (!runTool(kKeygen,
                 {"-q", "-t", "ed25519", "-N", "", "-C", "kolvo-test-impostor", "-f", m_folder + "/host_ed25519"}))
        return false;
    QString why;
    return launch(&why);
}

QString SshServer::installSshWrapper(Prompts prompts) const
{
    const QString path = m_folder + "/ssh";
    // ssh makes ~/.ssh itself only under the passwd home, not under the test's HOME.
    QDir().mkpath(QFileInfo(knownHostsPath()).absolutePath());
    QString knownHosts = knownHostsPath();
    // The path goes inside single quotes in the script, so a quote within it must close the
    // string, add an escaped quote and reopen it: it's becomes it'\''s.
    knownHosts.replace("'", "'\\''");
    QFile wrapper(path);
    if (!wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // BatchMode and IdentitiesOnly keep a test from waiting on a prompt or trying the keys of
    // the account running it; BatchMode also turns askpass off, so a test of it allows prompts.
    const QString batch = prompts == Prompts::refused ? QStringLiteral(" -o BatchMode=yes") : QString();
    // exec lets ssh take over the shell's process, so the pid a test started is ssh itself and
    // childProcesses() sees it as a direct child. The fixed options stand before "$@" because ssh
    // keeps the first value it is given for an option.
    wrapper.write(QStringLiteral("#!/bin/sh\n"
                                 "exec /usr/bin/ssh -F /dev/null -o UserKnownHostsFile='%1' "
                                 "-o GlobalKnownHostsFile=/dev/null -o IdentitiesOnly=yes%2 \"$@\"\n")
                      .arg(knownHosts, batch)
                      .toUtf8());
    wrapper.close();
    wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                           QFile::ReadOther | QFile::ExeOther);
    AppSettings::setString("sshPath", path);
    return path;
}

QString SshServer::knownHostsPath()
{
    return QDir::homePath() + "/.ssh/known_hosts";
}

namespace {
// The command name and state and parent of /proc/<pid>/stat.
bool readStat(qint64 pid, QString* comm, char* state, qint64* parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The command name may itself contain spaces and parentheses, so it runs from the first '(' to
    // the last ')'. For "77 (a) b) S 12 ..." the name is "a) b", the state S and the parent 12.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    *comm = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    *state = rest[0].isEmpty() ? '?' : rest[0][0];
    *parent = rest[1].toLongLong();
    return true;
}
} // namespace

QList<qint64> SshServer::childProcesses(const QString& comm)
{
    QList<qint64> pids;
    const qint64 self = ::getpid();
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QString name;
        char state = '?';
        qint64 parent = 0;
        // Direct children only, not their descendants. Zombies are left out: they have ended and
        // merely wait to be reaped. The kernel cuts the name in stat to 15 characters, so a longer
        // comm matches nothing.
        if (numeric && readStat(pid, &name, &state, &parent) && parent == self && (comm.isEmpty() || name == comm) &&
            state != 'Z')
            pids << pid;
    }
    return pids;
}

bool SshServer::isAlive(qint64 pid)
{
    QString name;
    char state = '?';
    qint64 parent = 0;
    // Zero and negative pids are never alive; this also covers a captured number too large to
    // convert, which toLongLong() turns into 0.
    return pid > 0 && readStat(pid, &name, &state, &parent) && state != 'Z';
}

} // namespace kolvo::test
