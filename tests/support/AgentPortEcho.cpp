/*
 * Runs a small TCP server on the loopback address that greets each client with the number of the
 * port it reached and then sends back what the client writes. start opens a listener for each port
 * in kPorts before it launches one thread, and run serves listeners and clients there from a
 * single poll loop. The destructor wakes that loop through an eventfd and joins the thread before
 * it closes the descriptors the loop uses. roundTrip is the client side: it sends a payload and
 * returns the greeting and echo it gets back.
 */
#include "support/AgentPortEcho.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kolvo::test {

namespace {

int listenOn(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<AgentPortEcho> AgentPortEcho::start(QString* why)
{
    std::unique_ptr<AgentPortEcho> echo(new AgentPortEcho);
    for (quint16 port : kPorts) {
        // The ports are fixed: another suite (of another test run on this machine) may be
        // letting go of them just now.
        int fd = listenOn(port);
        // Up to 100 waits of 100 ms, so about 10 seconds for a port in use; any other error ends
        // the loop at once.
        for (int attempt = 0; fd < 0 && errno == EADDRINUSE && attempt < 100; ++attempt) {
            ::usleep(100 * 1000);
            fd = listenOn(port);
        }
        if (fd < 0) {
            if (why)
                *why = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(std::strerror(errno));
            for (int l : echo->m_listeners)
                ::close(l);
            // Cleared because the destructor, which runs as echo goes out of scope, closes
            // whatever is still in the list; a second close could hit a descriptor number already
            // reused.
            echo->m_listeners.clear();
            return nullptr;
        }
        echo->m_listeners << fd;
    }
    echo->m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    echo->m_thread = std::thread([e = echo.get()] { e->run(); });
    return echo;
}

AgentPortEcho::~AgentPortEcho()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    for (int fd : m_listeners)
        ::close(fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void AgentPortEcho::run()
{
    std::map<int, QByteArray> clients; // fd -> bytes still to send
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd, POLLIN, 0});
        for (int l : m_listeners)
            fds.push_back({l, POLLIN, 0});
        // POLLOUT is asked for only while bytes wait; an idle socket is nearly always writable and
        // would make poll return continuously.
        for (const auto& [fd, out] : clients)
            fds.push_back({fd, short(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        // Entry 0 is the wake descriptor, the listeners follow in kPorts order and the clients
        // come last, so listener entry i belongs to kPorts[i - 1].
        for (size_t i = 1; i <= size_t(m_listeners.size()); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++m_connections;
            clients[client] = QByteArray::number(kPorts[i - 1]) + '\n';
        }
        for (size_t i = 1 + size_t(m_listeners.size()); i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            auto it = clients.find(fd);
            if (it == clients.end())
                continue;
            bool gone = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    it->second.append(buffer, qsizetype(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    gone = true;
            }
            // Tried without looking at POLLOUT, so bytes just read can go back in the same pass.
            // The socket does not block: a full buffer gives EAGAIN and the bytes wait for the
            // next pass.
            if (!gone && !it->second.isEmpty()) {
                const ssize_t n = ::send(fd, it->second.constData(), size_t(it->second.size()), MSG_NOSIGNAL);
                if (n > 0)
                    it->second.remove(0, qsizetype(n));
                else if (n < 0 && errno != EAGAIN)
                    gone = true;
            }
            if (gone) {
                ::close(fd);
                clients.erase(it);
            }
        }
    }
    for (const auto& [fd, out] : clients)
        ::close(fd);
}

QByteArray AgentPortEcho::roundTrip(quint16 port, const QByteArray& payload, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, payload.constData(), size_t(payload.size()), MSG_NOSIGNAL) == payload.size()) {
        // Greeting (digits and a line feed) plus the echo.
        const qsizetype wanted = 6 + payload.size();
        QElapsedTimer clock;
        clock.start();
        char buffer[4096];
        // A 5-byte payload makes the target 11 bytes. The clock is checked between reads, so a
        // recv begun just before the deadline can add up to one more timeoutMs. A timeout or a
        // closed connection returns whatever has arrived so far.
        while (received.size() < wanted && clock.elapsed() < timeoutMs) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, qsizetype(n));
        }
    }
    ::close(fd);
    return received;
}

} // namespace kolvo::test
