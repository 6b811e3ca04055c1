#include "connection/KolvoLocalProcess.h"

#include "extensions/StringExtensions.h"
#include "model/Remote.h"
#include "platform/Bundle.h"
#include "platform/DataFolders.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <map>
#include <mutex>
#include <signal.h>

namespace kolvo {

namespace {

// A killed ssh that ignores SIGTERM gets SIGKILL after this.
constexpr int kKillGraceMs = 3000;
// Draws of the port script per open before the tunnel gives up on finding ports no tunnel holds.
constexpr int kPortDraws = 8;

// What ssh says when it cannot listen on a forward's local port.
const QStringList kForwardRefusals = {QStringLiteral("Address already in use"), QStringLiteral("cannot listen to port"),
                                      QStringLiteral("Could not request local forwarding")};

// The local ports held by this program's tunnels, each with its tunnel. Any thread, one mutex.
// Never destroyed, so a tunnel released during the program's exit still finds it.
class PortReservations {
public:
    static PortReservations& shared()
    {
        static auto* reservations = new PortReservations;
        return *reservations;
    }

    // Holds the four ports for owner in place of what it held before, unless one repeats or
    // another tunnel holds one; then nothing changes.
    [[nodiscard]] bool reserve(const void* owner, const std::array<qint32, 4>& ports)
    {
        std::array<qint32, 4> sorted = ports;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return false;
        const std::lock_guard lock(m_mutex);
        for (const qint32 port : ports)
            if (const auto it = m_holders.find(port); it != m_holders.end() && it->second != owner)
                return false;
        releaseLocked(owner);
        for (const qint32 port : ports)
            m_holders.emplace(port, owner);
        return true;
    }

    void release(const void* owner)
    {
        const std::lock_guard lock(m_mutex);
        releaseLocked(owner);
    }

private:
    void releaseLocked(const void* owner)
    {
        std::erase_if(m_holders, [owner](const auto& held) { return held.second == owner; });
    }

    std::mutex m_mutex;
    std::map<qint32, const void*> m_holders;
};

std::optional<QString> script(const QString& name)
{
    const std::optional<Bundle> bundle = Bundle::forIdentifier(KolvoLocalProcess::kBundle);
    return bundle ? bundle->pathForResource(name, QStringLiteral("sh")) : std::nullopt;
}

// A server as the log names it: its address, then its display name: "10.0.0.5 (web)".
QString logName(const QString& remoteName, const QString& remoteAddress)
{
    return remoteAddress + QStringLiteral(" (") + remoteName + QLatin1Char(')');
}

bool usablePort(const std::optional<qint32>& port)
{
    return port && *port >= 1 && *port <= 65535;
}

bool usablePorts(const std::array<qint32, 4>& ports)
{
    return std::all_of(ports.begin(), ports.end(), [](qint32 port) { return usablePort(port); });
}

// The destination is a bare argument of ssh: a user or address starting with "-" would be read
// as an option (-oProxyCommand=... runs a program), and blanks or control characters are no
// part of either.
bool usableDestinationPart(const QString& text)
{
    if (text.isEmpty() || text.startsWith('-'))
        return false;
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

KolvoLocalProcess::KolvoLocalProcess() = default;

KolvoLocalProcess::~KolvoLocalProcess()
{
    stopRunner();
    releasePorts();
    std::vector<Completion> waiting;
    waiting.swap(m_waiting);
    for (Completion& c : waiting)
        dispatch::main([c] { c(ReturnType::Failure); });
}

qint32 KolvoLocalProcess::tunnelPid() const
{
    return m_pid;
}

KolvoLocalProcess::Target KolvoLocalProcess::targetOf(const Remote& remote)
{
    return {remote.remoteName, remote.userName,   remote.remoteAddress,
            remote.sshPort,    remote.privateKey, remote.keyPassphrase};
}

void KolvoLocalProcess::openTunnel(const Remote& remote, Completion completion)
{
    if (m_state == State::open) {
        dispatch::main([completion] { completion(ReturnType::Success); });
        return;
    }
    m_waiting.push_back(std::move(completion));
    if (m_state != State::idle)
        return; // the tunnel being set up answers this request too
    m_state = State::findingPorts;
    m_mayRedraw = true;
    drawPorts(targetOf(remote), ++m_generation, 1);
}

void KolvoLocalProcess::drawPorts(const Target& target, quint64 generation, int draw)
{
    freshPortNumber(
        [this, generation, target, draw](qint32 socket, qint32 rest, qint32 unPrivSocket, qint32 unPrivRest) {
            if (generation != m_generation || m_state != State::findingPorts)
                return;
            std::array<qint32, 4> ports{socket, rest, unPrivSocket, unPrivRest};
            // Unusable output fails in launch, as it always has; only a clash is worth another draw.
            if (usablePorts(ports) && !PortReservations::shared().reserve(this, ports)) {
                if (draw < kPortDraws) {
                    drawPorts(target, generation, draw + 1);
                    return;
                }
                log(QStringLiteral("The port script gave ports another tunnel holds (or one twice) %1 times in a row: "
                                   "no local ports for the socket tunnel to %2")
                        .arg(kPortDraws)
                        .arg(logName(target.remoteName, target.remoteAddress)));
                ports = {0, 0, 0, 0};
            }
            socketPort = ports[0];
            restPort = ports[1];
            unPrivSocketPort = ports[2];
            unPrivRestPort = ports[3];
            launch(target);
        });
}

void KolvoLocalProcess::openTunnelToRemote(const Remote& remote, Completion completion)
{
    if (m_state == State::open) {
        dispatch::main([completion] { completion(ReturnType::Success); });
        return;
    }
    m_waiting.push_back(std::move(completion));
    if (m_state == State::idle) {
        m_mayRedraw = false; // the caller chose these ports
        launch(targetOf(remote));
    }
}

void KolvoLocalProcess::launch(const Target& target)
{
    m_address = logName(target.remoteName, target.remoteAddress);
    m_target = target;
    m_forwardRefused = false;
    if (!usablePort(socketPort) || !usablePort(restPort) || !usablePort(unPrivSocketPort) ||
        !usablePort(unPrivRestPort)) {
        log("No usable local ports for the socket tunnel to " + m_address);
        settle(ReturnType::Failure);
        return;
    }
    if (!usableDestinationPart(target.userName) || !usableDestinationPart(target.remoteAddress) ||
        target.privateKey.isEmpty()) {
        log("Refusing to open a socket tunnel to " + m_address + ": unusable user, address or key");
        settle(ReturnType::Failure);
        return;
    }
    const std::array<qint32, 4> ports{*socketPort, *restPort, *unPrivSocketPort, *unPrivRestPort};
    // Ports from the draw are held already; ports a caller stored are taken here.
    if (!PortReservations::shared().reserve(this, ports)) {
        log("Local ports for the socket tunnel to " + m_address + " repeat or are held by another tunnel");
        settle(ReturnType::Failure);
        return;
    }
    const QStringList args =
        tunnelArguments(target.userName, target.remoteAddress, target.sshPort, target.privateKey, ports);
    log("Launching socket tunnel for " + m_address);
    auto* runner = new ProcessRunner(this);
    connect(runner, &ProcessRunner::standardOutput, this, [this, runner](const QByteArray&) {
        if (runner != m_runner || m_state != State::starting)
            return;
        m_state = State::open;
        log("Opened socket tunnel for " + m_address);
        settle(ReturnType::Success);
    });
    connect(runner, &ProcessRunner::standardError, this, [this, runner](const QByteArray& chunk) {
        // Warnings (such as a host key being added to known_hosts) are no failure: only an exit
        // before any output is.
        const QString who = runner == m_runner ? m_address : QStringLiteral("a closed tunnel");
        for (const QString& line : QString::fromUtf8(chunk).split('\n', Qt::SkipEmptyParts)) {
            const QString text = line.trimmed();
            if (text.isEmpty())
                continue;
            log("ssh (" + who + "): " + text);
            if (runner == m_runner && (text.startsWith(QStringLiteral("bind ")) ||
                                       std::any_of(kForwardRefusals.begin(), kForwardRefusals.end(),
                                                   [&](const QString& r) { return text.contains(r); })))
                m_forwardRefused = true;
        }
    });
    connect(runner, &ProcessRunner::finished, this, [this, runner](int code) { onExit(runner, code); });
    // Standard input stays an open pipe for the tunnel's life (ssh -tt ends when it closes).
    if (!runner->start(AppSettings::sshPath(), args,
                       tunnelEnvironment(target.privateKey, target.keyPassphraseAccount))) {
        log("Exception opening socket tunnel for " + m_address + ": " + runner->errorString());
        runner->deleteLater();
        settle(ReturnType::Failure);
        return;
    }
    m_runner = runner;
    m_pid = qint32(runner->pid());
    m_state = State::starting;
    // An ssh that neither writes nor ends (a prompt nobody answers, a server that hangs) must
    // not hold its requests for ever.
    const int deadlineMs = int(AppSettings::sshTimeout() * 1000.0);
    QTimer::singleShot(deadlineMs, runner, [this, runner] {
        if (runner == m_runner && m_state == State::starting) {
            log("The socket tunnel for " + m_address + " did not open in time");
            closeTunnelToRemote();
        }
    });
}

void KolvoLocalProcess::onExit(ProcessRunner* runner, int exitCode)
{
    runner->deleteLater();
    if (runner != m_runner)
        return; // a closed tunnel's ssh has gone; nothing to report
    m_runner = nullptr;
    m_pid = 0;
    const State was = m_state;
    m_state = State::idle;
    releasePorts();
    log(QStringLiteral("Socket tunnel for %1 ended (exit code %2)").arg(m_address).arg(exitCode));
    if (was != State::starting)
        return;
    // A drawn port that another program took between the draw and ssh's start: one fresh draw,
    // and the requests waiting get the outcome of that.
    if (m_forwardRefused && m_mayRedraw) {
        m_mayRedraw = false;
        log("ssh could not listen on a local port for " + m_address + "; drawing fresh ports once");
        m_state = State::findingPorts;
        drawPorts(m_target, m_generation, 1);
        return;
    }
    settle(ReturnType::Failure);
}

void KolvoLocalProcess::settle(ReturnType outcome)
{
    if (outcome == ReturnType::Failure && m_state != State::open)
        m_state = m_runner ? m_state : State::idle;
    if (outcome == ReturnType::Failure && !m_runner)
        releasePorts();
    std::vector<Completion> waiting;
    waiting.swap(m_waiting);
    for (Completion& c : waiting)
        dispatch::main([c, outcome] { c(outcome); });
}

void KolvoLocalProcess::closeTunnelToRemote()
{
    ++m_generation;
    stopRunner();
    releasePorts();
    m_state = State::idle;
    settle(ReturnType::Failure);
}

void KolvoLocalProcess::stopRunner()
{
    ProcessRunner* runner = m_runner;
    m_runner = nullptr;
    m_pid = 0;
    if (!runner)
        return;
    // The runner knows whether its child still runs: a pid that has exited is never signalled.
    runner->kill(SIGTERM);
    QTimer::singleShot(kKillGraceMs, runner, [runner] { runner->kill(SIGKILL); });
}

void KolvoLocalProcess::releasePorts()
{
    PortReservations::shared().release(this);
}

void KolvoLocalProcess::freshPortNumber(std::function<void(qint32, qint32, qint32, qint32)> completion)
{
    const std::optional<QString> path = script(QStringLiteral("port"));
    if (!path) {
        log("The port script is missing");
        dispatch::main([completion] { completion(0, 0, 0, 0); });
        return;
    }
    ProcessRunner::run(*path, {}, this, [completion](int exitCode, QByteArray out, QByteArray) {
        const auto ports = exitCode == 0 ? parsePorts(out) : std::nullopt;
        const std::array<qint32, 4> p = ports.value_or(std::array<qint32, 4>{0, 0, 0, 0});
        completion(p[0], p[1], p[2], p[3]);
    });
}

std::optional<std::array<qint32, 4>> KolvoLocalProcess::parsePorts(const QByteArray& output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::nullopt;
    const QStringList lines = text.trimmed().split('\n');
    if (lines.size() < 4)
        return std::nullopt;
    std::array<qint32, 4> ports{};
    for (int i = 0; i < 4; ++i) {
        const QString& line = lines[i];
        bool ok = false;
        const int value = line.toInt(&ok, 10);
        // The whole line is the number: no blanks, signs only as part of it.
        if (!ok || line.isEmpty() || line.trimmed() != line)
            return std::nullopt;
        ports[size_t(i)] = value;
    }
    return ports;
}

QStringList KolvoLocalProcess::tunnelEnvironment(const QString& privateKey,
                                                 const std::optional<QString>& keyPassphraseAccount)
{
    if (!keyPassphraseAccount || keyPassphraseAccount->isEmpty())
        return {};
    const std::optional<Bundle> bundle = Bundle::forIdentifier(kBundle);
    const std::optional<QString> helper = bundle ? bundle->pathForResource(kAskpassHelper) : std::nullopt;
    if (!helper) {
        log("The askpass helper is missing: a key with a pass-phrase works only through an ssh agent");
        return {};
    }
    // ssh without a terminal asks the helper, and only it, for the key's pass-phrase.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSH_ASKPASS"), *helper);
    env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    env.insert(QStringLiteral("KOLVO_ASKPASS_KEY"), privateKey);
    env.insert(QStringLiteral("KOLVO_ASKPASS_ACCOUNT"), *keyPassphraseAccount);
    return env.toStringList();
}

QStringList KolvoLocalProcess::tunnelArguments(const QString& userName, const QString& remoteAddress, qint64 sshPort,
                                               const QString& privateKey, const std::array<qint32, 4>& ports)
{
    const auto forward = [](qint32 local, int agent) {
        return QStringLiteral("127.0.0.1:%1:127.0.0.1:%2").arg(local).arg(agent);
    };
    // ports: WebSocket, REST, unprivileged WebSocket, unprivileged REST.
    return {"-tt", "-p" + QString::number(sshPort), "-L", forward(ports[0], kAgentSocketPort),
            userName + "@" + remoteAddress, "-L", forward(ports[1], kAgentRestPort), "-L",
            forward(ports[3], kAgentUnPrivRestPort), "-L", forward(ports[2], kAgentUnPrivSocketPort), "-i", privateKey,
            "-o", "StrictHostKeyChecking=accept-new",
            // A forward whose local port another process holds must fail the tunnel: otherwise
            // this server's dashboard would reach whatever listens there, with this server's
            // access key.
            "-o", "ExitOnForwardFailure=yes"};
}

void KolvoLocalProcess::closeAllTunnels()
{
    const std::optional<QString> path = script(QStringLiteral("kill_all_tunnels"));
    if (!path)
        return;
    ProcessRunner::run(*path, {}, nullptr, [](int, QByteArray, QByteArray) {});
}

std::optional<QString> KolvoLocalProcess::savedKeyPath()
{
    const QString folder = DataFolders::keys();
    if (!DataFolders::ensure(folder))
        return std::nullopt;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString KolvoLocalProcess::privateKeyPath(const Remote& remote)
{
    return DataFolders::keys() + "/id_rsa_" + remote.remoteSlug();
}

void KolvoLocalProcess::generatePrivateKeyPair(const Remote& remote, Completion completion)
{
    const QString slug = remote.remoteSlug();
    const QString key = privateKeyPath(remote);
    if (!slug.isEmpty() && QFile::exists(key)) {
        completion(ReturnType::Success);
        return;
    }
    const std::optional<QString> folder = savedKeyPath();
    const std::optional<QString> path = script(QStringLiteral("make_key"));
    if (slug.isEmpty() || !folder || !path) {
        log("Cannot generate a key pair for " + remote.remoteName);
        dispatch::main([completion] { completion(ReturnType::Failure); });
        return;
    }
    auto* runner = new ProcessRunner();
    auto out = std::make_shared<QByteArray>();
    QObject::connect(runner, &ProcessRunner::standardOutput, runner, [out](const QByteArray& c) {
        if (out->size() < 64 * 1024)
            out->append(c);
    });
    QObject::connect(runner, &ProcessRunner::standardError, runner,
                     [](const QByteArray& c) { log("make_key: " + QString::fromUtf8(c).trimmed()); });
    QObject::connect(runner, &ProcessRunner::finished, runner, [runner, out, key, completion](int exitCode) {
        runner->deleteLater();
        const bool made = exitCode == 0 && out->isEmpty() && QFile::exists(key) && QFile::exists(key + ".pub");
        if (!made)
            log(QStringLiteral("make_key failed (exit code %1): %2")
                    .arg(exitCode)
                    .arg(QString::fromUtf8(*out).trimmed()));
        completion(made ? ReturnType::Success : ReturnType::Failure);
    });
    QStringList env = QProcessEnvironment::systemEnvironment().toStringList();
    env << "KOLVO_KEYS_DIR=" + *folder;
    if (!runner->start(*path, {slug}, env)) {
        log("Cannot start make_key: " + runner->errorString());
        runner->deleteLater();
        dispatch::main([completion] { completion(ReturnType::Failure); });
    }
}

} // namespace kolvo
