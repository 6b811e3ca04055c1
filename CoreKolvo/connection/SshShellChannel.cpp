#include "connection/SshShellChannel.h"

#include <libssh2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace kolvo {

namespace {

struct Connect {};
struct Authenticate {
    std::optional<SshLogin> login;
};
struct Open {
    SshShellChannel::Completion completion;
};
struct Resize {
    int cols;
    int rows;
};
struct Write {
    QByteArray bytes;
    SshShellChannel::Completion completion;
};
using Op = std::variant<Connect, Authenticate, Open, Resize, Write>;

} // namespace

struct SshShellChannel::Core {
    Core(const QString& host, quint16 port, SshSession::Environment environment, QString terminalType)
        : session(host, port), environment(std::move(environment)), terminalType(std::move(terminalType)),
          jobFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    // The session frees its channels; freeing one here could answer EAGAIN and leave it half done.
    ~Core()
    {
        if (jobFd >= 0)
            ::close(jobFd);
    }

    // Shared with the owner, under mutex. Recursive: a data callback may destroy the channel.
    std::recursive_mutex mutex;
    std::deque<Op> ops;
    DataCallback callback;
    Consumption consumption = Consumption::onReturn;
    bool stopping = false;
    std::atomic<bool> open{false};
    std::thread thread;
    std::atomic<qsizetype> inFlight{0};
    std::atomic<qsizetype> bound{kOutputBound};

    // The worker's alone.
    SshSession session;
    SshSession::Environment environment;
    QString terminalType;
    int jobFd;
    LIBSSH2_CHANNEL* channel = nullptr;
    std::optional<Error> failure;
    bool closed = false; // the shell ended
    int cols = 80;
    int rows = 24;
    std::optional<Write> writing;
    qsizetype written = 0;
    bool stalled = false; // reading stopped until the consumer catches up

    void post(Op op)
    {
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            ops.push_back(std::move(op));
        }
        wake();
    }

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(jobFd, &one, sizeof one);
    }

    void consumed(qsizetype bytes)
    {
        if (bytes <= 0)
            return;
        const qsizetype before = inFlight.fetch_sub(bytes);
        const qsizetype resume = bound.load(std::memory_order_relaxed) / 2;
        // Only the call that crosses the mark wakes the worker: one wake-up per stall, not per chunk.
        if (before > resume && before - bytes <= resume)
            wake();
    }

    // Stops at the bound and goes on at half of it, so a consumer taking a chunk at a time does
    // not wake the worker for every chunk.
    bool outputStalled()
    {
        const qsizetype n = inFlight.load();
        const qsizetype limit = bound.load(std::memory_order_relaxed);
        if (stalled ? n <= limit / 2 : n >= limit)
            stalled = !stalled;
        return stalled;
    }

    bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void deliver(std::optional<QByteArray> out, std::optional<QByteArray> err)
    {
        const qsizetype size = (out ? out->size() : 0) + (err ? err->size() : 0);
        // Counted before the callback sees the bytes: it may hand them on, and the consumer may
        // report them consumed before the callback returns.
        inFlight += size;
        bool kept = false;
        {
            // Under the lock, so the owner's destructor waits for a callback in progress and none
            // starts after it.
            std::lock_guard lock(mutex);
            if (!stopping && callback) {
                kept = consumption == Consumption::acknowledged;
                callback(std::move(out), std::move(err));
            }
        }
        if (!kept)
            inFlight -= size;
    }

    Error notOpen() const
    {
        if (failure)
            return Error{failure->domain, failure->code, "The shell is not open: " + failure->message};
        if (closed)
            return Error{SshSession::kDomain, -1, "The shell has ended"};
        return Error{SshSession::kDomain, -1, "The shell is not open"};
    }

    void fail(Error error)
    {
        if (!failure)
            failure = std::move(error);
    }

    void handle(Op& op)
    {
        if (std::holds_alternative<Connect>(op)) {
            if (!failure)
                if (auto done = session.connect(); !done)
                    fail(done.error());
        } else if (auto* a = std::get_if<Authenticate>(&op)) {
            if (failure)
                return;
            if (!a->login)
                fail(Error{SshSession::kDomain, -1, "No login to authenticate with"});
            else if (!session.isConnected())
                fail(Error{SshSession::kDomain, -1, "Not connected"});
            else if (auto done = session.authenticate(*a->login); !done)
                fail(done.error());
        } else if (auto* o = std::get_if<Open>(&op)) {
            openShell();
            if (o->completion)
                o->completion(failure);
        } else if (auto* r = std::get_if<Resize>(&op)) {
            cols = std::max(1, r->cols);
            rows = std::max(1, r->rows);
            if (channel && !closed)
                session.retry([&] { return libssh2_channel_request_pty_size(channel, cols, rows); });
        } else if (auto* w = std::get_if<Write>(&op)) {
            if (!channel || closed) {
                if (w->completion)
                    w->completion(notOpen());
                return;
            }
            writing = std::move(*w);
            written = 0;
        }
    }

    void openShell()
    {
        if (failure)
            return;
        if (channel) {
            fail(Error{SshSession::kDomain, -1, "The shell is already open"});
            return;
        }
        if (!session.isAuthenticated()) {
            fail(Error{SshSession::kDomain, -1, "Not logged in"});
            return;
        }
        auto opened = session.openChannel(environment, terminalType, cols, rows);
        if (!opened) {
            fail(opened.error());
            return;
        }
        channel = *opened;
        if (const int rc = session.retry([&] { return libssh2_channel_shell(channel); }); rc != 0) {
            fail(session.error("Cannot start the shell", rc));
            libssh2_channel_free(channel);
            channel = nullptr;
            return;
        }
        open = true;
    }

    // Reads what the shell sent; false when nothing was there.
    bool pumpReads()
    {
        bool any = false;
        char buffer[kReadChunk];
        for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
            // Checked before every read, so in flight passes the bound by one chunk at most.
            while (!outputStalled()) {
                const ssize_t n = libssh2_channel_read_ex(channel, stream, buffer, sizeof buffer);
                if (n > 0) {
                    any = true;
                    QByteArray bytes(buffer, qsizetype(n));
                    if (stream == 0)
                        deliver(std::move(bytes), std::nullopt);
                    else
                        deliver(std::nullopt, std::move(bytes));
                    if (isStopping())
                        return true;
                    continue;
                }
                if (n < 0 && n != LIBSSH2_ERROR_EAGAIN)
                    endShell(session.error("The shell's connection failed", int(n)));
                break;
            }
            if (closed)
                return any;
        }
        // libssh2 reports the end only once no data is left unread, so a stalled shell ends
        // after its output, never before.
        if (libssh2_channel_eof(channel))
            endShell(std::nullopt);
        return any;
    }

    // Writes what the current write still holds; false when the server takes nothing now.
    bool pumpWrite()
    {
        if (!writing)
            return false;
        bool any = false;
        while (written < writing->bytes.size()) {
            const ssize_t n = libssh2_channel_write(channel, writing->bytes.constData() + written,
                                                    size_t(writing->bytes.size() - written));
            if (n == LIBSSH2_ERROR_EAGAIN)
                return any;
            if (n < 0) {
                endShell(session.error("Cannot write to the shell", int(n)));
                return true;
            }
            written += n;
            any = true;
        }
        finishWrite(std::nullopt);
        return true;
    }

    void finishWrite(std::optional<Error> error)
    {
        std::optional<Write> done = std::move(writing);
        writing.reset();
        if (done && done->completion)
            done->completion(std::move(error));
    }

    void endShell(std::optional<Error> why)
    {
        if (closed)
            return;
        closed = true;
        open = false;
        if (why)
            fail(*why);
        if (writing)
            finishWrite(notOpen());
    }

    // Every libssh2 call moves what the socket holds into libssh2's own queue, whichever stream
    // it was asked for: output that came in while standard error was read, or while a write
    // looked for window space, is off the socket then, and a wait on the socket would leave it
    // there until the server sent something more (an idle shell's prompt: never).
    bool outputQueued() const
    {
        return channel && !closed && !stalled &&
               (libssh2_poll_channel_read(channel, 1) > 0 || libssh2_channel_eof(channel) > 0);
    }

    bool nextOp(Op& op)
    {
        std::lock_guard lock(mutex);
        if (stopping || writing || ops.empty())
            return false;
        op = std::move(ops.front());
        ops.pop_front();
        return true;
    }

    // A new operation, the consumer catching up, or cancel().
    SshSession::Wait waitForJob()
    {
        pollfd fds[2] = {{jobFd, POLLIN, 0}, {session.wakeFd(), POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, -1);
            if (n > 0)
                return SshSession::Wait::woken;
            if (errno != EINTR)
                return SshSession::Wait::failed;
        }
    }

    void drainJobFd()
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(jobFd, &count, sizeof count);
    }

    void run()
    {
        // One more pass for queued output before each wait, not more: what that pass cannot
        // take (a stream never read, a window adjustment waiting for the socket) must not spin.
        bool lookedAgain = false;
        while (!isStopping()) {
            Op op;
            if (nextOp(op)) {
                handle(op);
                continue;
            }
            bool progressed = false;
            if (channel && !closed) {
                progressed = pumpReads();
                if (!closed)
                    progressed = pumpWrite() || progressed;
            }
            if (progressed) {
                lookedAgain = false;
                continue;
            }
            if (!lookedAgain && outputQueued()) {
                lookedAgain = true;
                continue;
            }
            lookedAgain = false;
            // Stalled writes give up after the time-out; an idle shell waits for ever.
            const int limit = writing ? session.timeoutMs() : -1;
            SshSession::Wait w;
            // Stalled output leaves the socket readable: waiting on it would spin. A pending
            // write still waits on it (its window adjustments arrive there).
            if (channel && !closed && (writing || !stalled))
                w = session.waitSocket(limit, 0, jobFd);
            else
                w = waitForJob();
            drainJobFd();
            if (w == SshSession::Wait::timedOut && writing)
                endShell(session.error("The shell took no input", SshSession::kTimedOut));
            else if (w == SshSession::Wait::failed)
                endShell(Error{SshSession::kDomain, -1, "Waiting for the shell failed"});
        }
        shutDown();
    }

    // On the way out: every completion still owed is called once.
    void shutDown()
    {
        const Error closing{SshSession::kDomain, SshSession::kCancelled, "The shell was closed"};
        if (writing)
            finishWrite(closing);
        std::deque<Op> left;
        {
            std::lock_guard lock(mutex);
            left.swap(ops);
            callback = nullptr;
        }
        for (Op& op : left) {
            if (auto* o = std::get_if<Open>(&op); o && o->completion)
                o->completion(closing);
            else if (auto* w = std::get_if<Write>(&op); w && w->completion)
                w->completion(closing);
        }
    }
};

Result<std::unique_ptr<SshShellChannel>> SshShellChannel::create(const QString& host, quint16 port,
                                                                 SshSession::Environment environment,
                                                                 const QString& terminalType)
{
    if (host.trimmed().isEmpty())
        return Error{kDomain, -1, "No host to connect to"};
    if (terminalType.isEmpty())
        return Error{kDomain, -1, "No terminal type"};
    auto core = std::make_shared<Core>(host, port, std::move(environment), terminalType);
    return std::unique_ptr<SshShellChannel>(new SshShellChannel(std::move(core)));
}

SshShellChannel::SshShellChannel(std::shared_ptr<Core> core) : m_core(std::move(core))
{
    m_core->thread = std::thread([core = m_core] { core->run(); });
    pthread_setname_np(m_core->thread.native_handle(), "ssh-shell");
}

SshShellChannel::~SshShellChannel()
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->stopping = true;
    }
    m_core->session.cancel();
    // A channel dropped by its own callback or completion lets the worker finish on its own.
    if (m_core->thread.get_id() == std::this_thread::get_id())
        m_core->thread.detach();
    else
        m_core->thread.join();
}

void SshShellChannel::setTimeout(double seconds)
{
    // Read by the worker only between operations; set before the first one.
    m_core->session.setTimeout(seconds);
}

void SshShellChannel::setKnownHostsPath(const QString& path)
{
    m_core->session.setKnownHostsPath(path);
}

SshShellChannel& SshShellChannel::setDataCallback(DataCallback callback, Consumption consumption)
{
    std::lock_guard lock(m_core->mutex);
    m_core->callback = std::move(callback);
    m_core->consumption = consumption;
    return *this;
}

void SshShellChannel::setOutputBound(qsizetype bytes)
{
    m_core->bound = std::max<qsizetype>(1, bytes);
    // A stalled worker looks again: a higher bound may let it go on.
    m_core->wake();
}

qsizetype SshShellChannel::outputBound() const
{
    return m_core->bound;
}

void SshShellChannel::outputConsumed(qsizetype bytes)
{
    m_core->consumed(bytes);
}

qsizetype SshShellChannel::outputInFlight() const
{
    return m_core->inFlight;
}

SshShellChannel& SshShellChannel::connect()
{
    m_core->post(Connect{});
    return *this;
}

SshShellChannel& SshShellChannel::authenticate(std::optional<SshLogin> login)
{
    m_core->post(Authenticate{std::move(login)});
    return *this;
}

SshShellChannel& SshShellChannel::open(Completion completion)
{
    m_core->post(Open{std::move(completion)});
    return *this;
}

SshShellChannel& SshShellChannel::setTerminalSize(int cols, int rows)
{
    m_core->post(Resize{cols, rows});
    return *this;
}

void SshShellChannel::write(const QByteArray& bytes, Completion completion)
{
    m_core->post(Write{bytes, std::move(completion)});
}

void SshShellChannel::write(const QString& text, Completion completion)
{
    write(text.toUtf8(), std::move(completion));
}

bool SshShellChannel::isOpen() const
{
    return m_core->open;
}

} // namespace kolvo
