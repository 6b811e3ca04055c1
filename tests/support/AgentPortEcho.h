#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace kolvo::test {

// Stands in for the agent behind a tunnel's four forwards: listens on 127.0.0.1 at the agent
// ports 26510, 26511, 26610 and 26611 (suites using it hold the "agent-ports" lock). Each
// connection is greeted with the port number and a line feed ("26510\n"), then every byte is
// echoed, so a test can tell which forward reached which port. Runs on its own thread, so
// blocking clients in a test work.
class AgentPortEcho {
public:
    static constexpr quint16 kPorts[4] = {26510, 26511, 26610, 26611};

    // Null (and the reason) when a port cannot be bound.
    static std::unique_ptr<AgentPortEcho> start(QString* why = nullptr);
    ~AgentPortEcho();

    // Connects to 127.0.0.1:port, reads the greeting, sends payload and reads it back; what came
    // back (greeting included), or an empty text on failure. Blocks up to timeoutMs.
    static QByteArray roundTrip(quint16 port, const QByteArray& payload, int timeoutMs = 5000);

    int connectionCount() const { return m_connections.load(); }

private:
    AgentPortEcho() = default;
    void run();

    QList<int> m_listeners;
    int m_wakeFd = -1;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace kolvo::test
