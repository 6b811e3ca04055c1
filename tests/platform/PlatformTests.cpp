// The platform layer: dispatch, the serial queue, bundles, documents, notifications, child
// processes and the user-defaults store.
#include "platform/Bundle.h"
#include "platform/DataFolders.h"
#include "platform/Dispatch.h"
#include "platform/Document.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessRunner.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "support/Spin.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>
#include <vector>

using namespace kolvo;
using kolvo::test::spinUntil;

namespace {

} // namespace

// The worker only posts its blocks. They run once the main thread turns its event loop inside
// spinUntil, so both vectors are touched by the main thread alone and need no lock.
TEST(Dispatch, MainRunsQueuedWorkInOrderOnTheMainThread)
{
    std::vector<int> order;
    std::vector<bool> onMain;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            dispatch::main([&, i] {
                order.push_back(i);
                onMain.push_back(QThread::currentThread() == qApp->thread());
            });
    });
    // Joining first means all five blocks are posted before the check below, while the main thread
    // has not yet gone back to its event loop. An entry in the list at this point could only come
    // from a block run directly on the worker.
    worker.join();
    EXPECT_TRUE(order.empty()) << "work must be queued, not run at once";
    ASSERT_TRUE(spinUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(onMain, std::vector<bool>(5, true));
}

TEST(Dispatch, WorkForADestroyedContextIsDropped)
{
    bool ran = false;
    auto* context = new QObject;
    // Both ways of handing over work are covered, queued and timed. The context dies before the
    // event loop turns, so neither block has had a chance to run by then.
    dispatch::main(context, [&] { ran = true; });
    dispatch::after(1, context, [&] { ran = true; });
    delete context;
    bool marker = false;
    // The marker hangs on a context that lives on and is due well after the 1 ms block, so once it
    // is set a block that had wrongly survived would have run too.
    dispatch::after(20, qApp, [&] { marker = true; });
    ASSERT_TRUE(spinUntil([&] { return marker; }));
    EXPECT_FALSE(ran);
}

TEST(Dispatch, AfterWaitsAtLeastTheDelay)
{
    QElapsedTimer t;
    t.start();
    // Minus one stands for "not fired yet", since a measured time is zero or more.
    qint64 elapsed = -1;
    dispatch::after(50, qApp, [&] { elapsed = t.elapsed(); });
    ASSERT_TRUE(spinUntil([&] { return elapsed >= 0; }));
    // Five milliseconds of slack allow for a timer that fires slightly early.
    EXPECT_GE(elapsed, 45);
}

TEST(SerialQueue, RunsJobsOneAtATimeInOrder)
{
    SerialQueue queue("test");
    // Counts the jobs that are inside their body at the same moment. Each job records the number
    // it saw on entry, so a queue that keeps them apart leaves the maximum at 1.
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            EXPECT_TRUE(queue.isCurrentThread());
            // Keeps each job busy for a moment, so that jobs running side by side would overlap
            // and show in the count.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                // The lock keeps the vector intact should jobs overlap after all, so the test
                // fails on its expectations and not on a data race.
                std::lock_guard lock(m);
                order.push_back(i);
            }
            --running;
            // Raised last: once the main thread reads 20, every job has already written its entry
            // in the order, which can then be read without the lock.
            ++done;
        });
    }
    // Plain sleeping is enough, as the jobs need no event loop on the main thread. The wait gives
    // up after 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && done < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(done, 20);
    EXPECT_EQ(maxRunning, 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(queue.isCurrentThread());
}

TEST(SerialQueue, DestructionDropsJobsNotStarted)
{
    // Both atomics are declared outside the block because the jobs use them by reference and the
    // queue must be gone first.
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    {
        SerialQueue queue;
        // This job holds the queue until it is released, so the ten jobs added below pile up
        // behind it without starting.
        queue.async([&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
        // Gives the first job time to start. If it were still waiting when the queue is destroyed,
        // it would be dropped with the rest and the count would be 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Must come before the closing brace: a destructor that waits for the running job would
        // otherwise never return.
        release = true;
    }
    // Exactly 1 says two things: the job under way was finished before the destructor returned,
    // and none of the ten behind it ran.
    EXPECT_EQ(ran, 1);
}

TEST(Bundle, ResolvesTheBuildTreeAndTheOverride)
{
    // An override inherited from the environment would hide the build tree that this first lookup
    // is about.
    qunsetenv("KOLVO_RESOURCES");
    const auto core = Bundle::forIdentifier("com.vestrel.CoreKolvo");
    ASSERT_TRUE(core) << "the build tree holds a copy of the core library's resources";
    EXPECT_TRUE(core->path().startsWith(QFileInfo(KOLVO_BUILD_RESOURCES).canonicalFilePath()));

    QTemporaryDir root;
    QDir().mkpath(root.path() + "/com.vestrel.CoreKolvo");
    QFile script(root.path() + "/com.vestrel.CoreKolvo/port.sh");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    qputenv("KOLVO_RESOURCES", root.path().toUtf8());
    const auto overridden = Bundle::forIdentifier("com.vestrel.CoreKolvo");
    // Cleared before the assertion, which may leave the test early, so that later lookups in this
    // process don't see the temporary folder.
    qunsetenv("KOLVO_RESOURCES");
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->path(), QFileInfo(root.path() + "/com.vestrel.CoreKolvo").canonicalFilePath());
    EXPECT_TRUE(overridden->pathForResource("port", "sh"));
    EXPECT_FALSE(overridden->pathForResource("missing", "sh"));
    // The path climbs out of the bundle and back in to the port.sh that does exist, so it is
    // refused for its form and not because the file is missing.
    EXPECT_FALSE(overridden->pathForResource("../com.vestrel.CoreKolvo/port", "sh"));
    EXPECT_FALSE(Bundle::forIdentifier("com.vestrel.Nothing"));
    EXPECT_FALSE(Bundle::forIdentifier("../etc"));
}

TEST(DataFolders, LiveUnderTheUsersDataFolder)
{
    const QString data = test::TestHome::path() + "/.local/share/Kolvo";
    EXPECT_EQ(DataFolders::servers(), data + "/Servers");
    EXPECT_EQ(DataFolders::keys(), data + "/Keys");
    EXPECT_TRUE(DataFolders::ensure(DataFolders::servers()));
    EXPECT_TRUE(QFileInfo(DataFolders::servers()).isDir());
}

namespace {

// A minimal document whose two directions can each be made to fail: reading by content that starts
// with "bad", encoding by the flag.
class TextDocument : public Document {
public:
    QString text;
    bool failData = false;
    Result<void> read(const QByteArray& bytes) override
    {
        // Checked before the assignment, so a refused read leaves the earlier text in place.
        if (bytes.startsWith("bad"))
            return Error{"test", 1, "bad document"};
        text = QString::fromUtf8(bytes);
        return {};
    }
    Result<QByteArray> data() const override
    {
        if (failData)
            return Error{"test", 2, "cannot encode"};
        return text.toUtf8();
    }
};

} // namespace

TEST(Document, SavesAtomicallyAndReadsBack)
{
    QTemporaryDir dir;
    TextDocument doc;
    doc.setFilePath(dir.path() + "/a.json");
    doc.text = "first";
    ASSERT_TRUE(doc.save());
    doc.text = "second";
    // The second save meets an existing file and has to replace it, leaving one file in the
    // folder.
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.json"}) << "no temporary files left";

    TextDocument again;
    again.setFilePath(doc.filePath());
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.text, "second");
}

TEST(Document, FailuresKeepTheEarlierFileAndModel)
{
    QTemporaryDir dir;
    TextDocument doc;
    doc.setFilePath(dir.path() + "/a.json");
    doc.text = "kept";
    ASSERT_TRUE(doc.save());

    // Encoding fails from here on, and a save that fails this way must not have touched the file
    // that a fresh reader opens next.
    doc.failData = true;
    EXPECT_FALSE(doc.save());
    TextDocument reader;
    reader.setFilePath(doc.filePath());
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.text, "kept");

    // Written past the document class to put content on disk that its read refuses.
    QFile f(doc.filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bad bytes");
    f.close();
    const Result<void> r = reader.open();
    ASSERT_FALSE(r);
    // Code 1 is the one set in read, so open hands on the document's own error.
    EXPECT_EQ(r.error().code, 1);
    EXPECT_EQ(reader.text, "kept");

    reader.setFilePath(dir.path() + "/missing.json");
    EXPECT_FALSE(reader.open());
    TextDocument unwritable;
    unwritable.setFilePath(dir.path() + "/no/such/folder/x.json");
    EXPECT_FALSE(unwritable.save());
}

TEST(NotificationCenter, DeliversToLiveObserversAndTokensUnregister)
{
    NotificationCenter center;
    std::vector<QString> seen;
    auto a = center.observe("didChangeServers", [&](const Notification& n) {
        // The default tells a missing key from an empty value: the first post carries an empty
        // name and gives "a:", the second carries nothing and gives "a:-".
        seen.push_back("a:" + n.userInfo.value("newServer", "-").toString());
    });
    auto b = center.observe("didChangeServers", [&](const Notification&) { seen.push_back("b"); });
    auto other = center.observe("appAppearanceChanged", [&](const Notification&) { seen.push_back("other"); });

    center.post("didChangeServers", {{"newServer", ""}});
    EXPECT_EQ(seen, (std::vector<QString>{"a:", "b"}));

    // Dropping the token is what unregisters; the observer behind the first token stays.
    b.reset();
    seen.clear();
    center.post("didChangeServers");
    EXPECT_EQ(seen, (std::vector<QString>{"a:-"}));
    EXPECT_EQ(center.observerCount("didChangeServers"), 1u);
}

TEST(NotificationCenter, AnObserverMayDropItselfOrAnotherWhileBeingNotified)
{
    NotificationCenter center;
    // Declared ahead of the observers because the first callback resets both tokens through
    // references.
    std::unique_ptr<ObserverToken> first, second;
    int firstCalls = 0, secondCalls = 0;
    first = center.observe("n", [&](const Notification&) {
        ++firstCalls;
        first.reset();
        // The second observer is still registered when the post begins and goes before its turn,
        // so it must be skipped although the delivery is already under way.
        second.reset();
    });
    second = center.observe("n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(ProcessRunner, HandsOverOutputAndErrorAndTheExitCode)
{
    ProcessRunner runner;
    QByteArray out, err;
    // Minus two means "not finished"; minus one is taken, as it reports a death by signal.
    int code = -2;
    QObject::connect(&runner, &ProcessRunner::standardOutput, [&](const QByteArray& c) { out += c; });
    QObject::connect(&runner, &ProcessRunner::standardError, [&](const QByteArray& c) { err += c; });
    QObject::connect(&runner, &ProcessRunner::finished, [&](int c) { code = c; });
    // The pause between the two writes lets the output arrive in pieces, which is why the handlers
    // append.
    ASSERT_TRUE(runner.start("/bin/sh", {"-c", "printf one; sleep 0.1; printf two; printf oops >&2; exit 3"}));
    EXPECT_GT(runner.pid(), 0);
    ASSERT_TRUE(spinUntil([&] { return code != -2; }));
    // Nothing is waited for after the exit code, so all output has to be delivered before finished
    // is emitted.
    EXPECT_EQ(out, "onetwo");
    EXPECT_EQ(err, "oops");
    EXPECT_EQ(code, 3);
    EXPECT_EQ(runner.pid(), 0);
}

TEST(ProcessRunner, KillEndsTheChildAndReportsASignalDeath)
{
    ProcessRunner runner;
    int code = -2;
    QObject::connect(&runner, &ProcessRunner::finished, [&](int c) { code = c; });
    ASSERT_TRUE(runner.start("/bin/sleep", {"30"}));
    runner.kill();
    ASSERT_TRUE(spinUntil([&] { return code != -2; }));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(runner.isRunning());
}

namespace {
// At namespace scope because a signal handler is a plain function pointer: its lambda can capture
// nothing.
std::atomic<int> usr1Received{0};
} // namespace

TEST(ProcessRunner, KillAfterTheExitSignalsNoOtherProcess)
{
    struct sigaction counting = {}, previous = {};
    counting.sa_handler = [](int) { ++usr1Received; };
    sigemptyset(&counting.sa_mask);
    // Without a handler SIGUSR1 would end the test process by default; with this one a stray
    // signal is counted instead.
    ASSERT_EQ(sigaction(SIGUSR1, &counting, &previous), 0);
    usr1Received = 0;

    ProcessRunner runner;
    int code = -2;
    QObject::connect(&runner, &ProcessRunner::finished, [&](int c) { code = c; });
    ASSERT_TRUE(runner.start("/bin/sleep", {"30"}));
    // Kept aside now, since the runner's pid falls back to 0 once the child has ended.
    const qint64 oldPid = runner.pid();
    runner.kill();
    ASSERT_TRUE(spinUntil([&] { return code != -2; }));
    EXPECT_EQ(runner.pid(), 0);

    // A live process in our process group, on the old pid when the kernel can be told to hand it
    // out again: a stale pid, 0 or -1 passed to kill(2) would reach it or this test.
    std::unique_ptr<ProcessRunner> witness;
    bool onOldPid = false;
    for (int attempt = 0; attempt < 50 && !onOldPid; ++attempt) {
        QFile last("/proc/sys/kernel/ns_last_pid");
        // Linux hands out the pid after the last one used, so for an old pid of 5000 writing 4999
        // makes 5000 next. The write needs privileges, and the flush pushes it out of the file's
        // buffer before the witness starts.
        const bool steered =
            last.open(QIODevice::WriteOnly) && last.write(QByteArray::number(oldPid - 1)) > 0 && last.flush();
        last.close();
        witness = std::make_unique<ProcessRunner>();
        ASSERT_TRUE(witness->start("/bin/sleep", {"30"}));
        onOldPid = witness->pid() == oldPid;
        // Without steering, further attempts are pointless, so the first witness is kept. With it,
        // another process may still take the pid first, hence the repeated tries.
        if (!steered)
            break;
    }
    if (!onOldPid)
        std::cout << "note: the old pid could not be handed out again; checked against pid 0 and -1 only\n";

    runner.kill(SIGUSR1);
    runner.kill(SIGKILL);
    // The result is ignored on purpose: the wait is expected to run out, and only gives a wrongly
    // killed witness time to be noticed.
    spinUntil([&] { return !witness->isRunning(); }, 300);
    EXPECT_TRUE(witness->isRunning());
    EXPECT_EQ(usr1Received.load(), 0);
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(ProcessRunner, RunReportsOnceAlsoWhenTheProgramIsMissing)
{
    int calls = 0;
    int code = 0;
    // A program that can't be started is reported through the same callback, with code -1.
    ProcessRunner::run("/nonexistent/program", {}, qApp, [&](int c, QByteArray, QByteArray) {
        ++calls;
        code = c;
    });
    ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
    // One more turn of the event loop gives a second report the chance to arrive before the count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, -1);

    QByteArray out;
    calls = 0;
    ProcessRunner::run("/bin/echo", {"a b", "$HOME"}, qApp, [&](int c, QByteArray o, QByteArray) {
        ++calls;
        code = c;
        out = o;
    });
    ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "a b $HOME\n") << "arguments are passed as a vector, never through a shell";
}

TEST(ProcessRunner, ARunStillGoingEndsWithItsOwner)
{
    // The owner is the context given, or the application: ending it first stops the program and
    // frees the runner, and the answer is never delivered.
    for (const bool withContext : {true, false}) {
        SCOPED_TRACE(withContext ? "context" : "application");
        auto owner = std::make_unique<QObject>();
        int calls = 0;
        ProcessRunner::run("/bin/sleep", {"30"}, withContext ? owner.get() : nullptr,
                           [&](int, QByteArray, QByteArray) { ++calls; });
        QObject* const parent = withContext ? static_cast<QObject*>(owner.get()) : qApp;
        const QList<ProcessRunner*> runners = parent->findChildren<ProcessRunner*>(Qt::FindDirectChildrenOnly);
        QPointer<ProcessRunner> runner = runners.isEmpty() ? nullptr : runners.last(); // the newest
        ASSERT_TRUE(runner);
        // Read while the runner still exists; the check after its end needs the number.
        const qint64 pid = runner->pid();
        ASSERT_GT(pid, 0);
        if (withContext)
            owner.reset();
        else
            delete runner.data();
        EXPECT_TRUE(runner.isNull());
        // Signal 0 delivers nothing and only asks whether the pid exists. An ended child that
        // nobody has waited for would still count as existing, so -1 also shows that it was
        // reaped.
        EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "the program was stopped and reaped";
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
    }
}

TEST(Log, ASinkReplacesStandardOutput)
{
    QStringList lines;
    auto previous = setLogSink([&](const QString& l) { lines << l; });
    log("Launching socket tunnel for box");
    // The sink writes to a local list by reference, so the earlier one has to be back before the
    // test returns.
    setLogSink(previous);
    EXPECT_EQ(lines, QStringList{"Launching socket tunnel for box"});
}

TEST(AppSettings, OpenSettingsAreEmptyUntilSet)
{
    EXPECT_TRUE(AppSettings::agentDistributionHost().isEmpty());
    EXPECT_TRUE(AppSettings::newsFeedAddress().isEmpty());
    EXPECT_EQ(AppSettings::sshPath(), "/usr/bin/ssh");
    EXPECT_EQ(AppSettings::httpTimeout(), 60.0);
    AppSettings::setString("newsFeedAddress", "https://example.invalid/news.json");
    EXPECT_EQ(AppSettings::newsFeedAddress(), "https://example.invalid/news.json");
    // The setting is kept in the user defaults under its name with the prefix "settings/".
    EXPECT_EQ(UserDefaults::value("settings/newsFeedAddress").toString(), "https://example.invalid/news.json");
}

TEST(LogDeathTest, FatalErrorStopsWithTheMessage)
{
    // The call runs in a child process, whose error output is matched against the second argument
    // as a regular expression.
    EXPECT_DEATH(fatalError("Command Matrix can't be read"), "Command Matrix can't be read");
}

TEST(UrlOpener, PassesOnlyWebPagesAndMailAddressesToTheOpener)
{
    std::vector<QUrl> opened;
    const auto earlier = UrlOpener::replace([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    std::vector<QString> lines;
    const auto sink = setLogSink([&](const QString& line) { lines.push_back(line); });

    const struct {
        const char* address;
        bool opens;
    } rows[] = {
        {"https://example.com/support.html", true},
        {"http://example.com/a%20b#frag", true},
        {"mailto:help@example.com?subject=Kolvo", true},
        {"HTTPS://Example.com/", true},
        {"file:///etc/passwd", false},
        {"ssh://host", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto& row : rows) {
        // Emptied for each row, so the size is 1 or 0 for that address alone. The log lines are
        // left to add up over the whole table.
        opened.clear();
        const QUrl url(QString::fromUtf8(row.address));
        EXPECT_EQ(UrlOpener::open(url), row.opens) << row.address;
        EXPECT_EQ(opened.size(), row.opens ? 1u : 0u) << row.address;
        if (row.opens)
            EXPECT_EQ(opened.front(), url) << "the address reaches the opener as it was given";
    }
    // Six rows are refused, and the four that open must log nothing for the total to hold.
    EXPECT_EQ(lines.size(), 6u) << "each refusal is logged once";

    // The opener's own failure is the caller's answer.
    UrlOpener::replace([](const QUrl&) { return false; });
    EXPECT_FALSE(UrlOpener::open(QUrl(QStringLiteral("https://example.com/"))));

    setLogSink(sink);
    UrlOpener::replace(earlier);
}
