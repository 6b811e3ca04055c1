#pragma once

// A FIFO that tells whether anything opened it for reading. A reader that opens a FIFO waits in
// open() until a writer comes; this one's writer keeps knocking, so such a reader is let go at
// once and the test sees it, instead of hanging until CTest gives up on it.
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kolvo::test {

class WatchedFifo {
public:
    explicit WatchedFifo(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_made)
            m_writer = std::thread([this] { knock(); });
    }
    ~WatchedFifo()
    {
        m_stop = true;
        if (m_writer.joinable())
            m_writer.join();
        ::unlink(m_path.constData());
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool made() const { return m_made; }
    // True once a reader had the FIFO open (or was waiting in open() for it).
    bool wasOpened() const { return m_opened; }

private:
    void knock()
    {
        while (!m_stop) {
            // Without a reader this fails at once (ENXIO); with one, even one still in open(),
            // it succeeds and releases that reader, which then reads an end of file.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_writer;
};

} // namespace kolvo::test
