#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace kolvo {

// One program per user session. The first start holds a lock file and listens on a local socket,
// both in the user's runtime folder (owner only); a later start finds the lock held, asks the
// running program to show its popover through the socket and ends before touching any tunnel.
// The socket understands one request, "show". Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 3000;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The runtime folder's lock file and socket.
    static QString lockPath();
    static QString socketPath();

    // True when this is the first start: it holds the lock and listens from now on.
    [[nodiscard]] bool claim();
    // For a later start: asks the running program to show its popover; true once it answered.
    [[nodiscard]] bool askRunningInstanceToShow();

Q_SIGNALS:
    void showRequested();

private:
    void serve();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kolvo
