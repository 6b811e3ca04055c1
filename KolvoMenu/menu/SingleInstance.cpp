#include "menu/SingleInstance.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace kolvo {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");

QString runtimeFolder()
{
    // XDG_RUNTIME_DIR: per user and session, owner only; Qt makes a private one when it is unset.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath()
{
    return runtimeFolder() + QStringLiteral("/kolvo.lock");
}

QString SingleInstance::socketPath()
{
    return runtimeFolder() + QStringLiteral("/kolvo.socket");
}

bool SingleInstance::claim()
{
    QDir().mkpath(runtimeFolder());
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a program that has gone counts as stale and is taken over.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // A socket file left by a program that ended without removing it.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        log(QStringLiteral("Another start of Kolvo cannot reach this one: ") + m_server->errorString());
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            // One short request; anything longer or else is dropped with the connection.
            if (client->bytesAvailable() < kShow.size())
                return;
            const QByteArray request = client->read(kShow.size());
            if (request == kShow) {
                log(QStringLiteral("Another start of Kolvo asked for the popover"));
                Q_EMIT showRequested();
                client->write(kShown);
                client->flush();
            }
            client->disconnectFromServer();
        });
    }
}

bool SingleInstance::askRunningInstanceToShow()
{
    // The running program may be between taking the lock and listening: try for a moment.
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(kShow);
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < kShown.size()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return socket.read(kShown.size()) == kShown;
}

} // namespace kolvo
