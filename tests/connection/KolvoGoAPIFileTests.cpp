// File transfer through the agent REST client: the multipart upload form and the download that
// replaces a local file only with a complete 2xx answer.
#include "connection/KolvoGoAPI.h"
#include "platform/Log.h"
#include "support/AgentStandIn.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kKey = QStringLiteral("0F1E2D3C-4B5A-4697-8877-665544332211");

// Gives a marker text when the file cannot be opened, so that a missing file and an empty one
// compare differently.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opening with WriteOnly truncates, so old content is replaced. ASSERT_TRUE returns only from this
// helper: the test is marked as failed but its body goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Listens as soon as it is made, so the client beside it in a fixture gets the real port.
struct ListeningAgent : AgentStandIn {
    // A constructor cannot use the ASSERT macros, which return from the function, so the result is
    // kept in the flag and SetUp checks it. The flag's default of false is applied before this
    // body runs and does not overwrite the result.
    ListeningAgent() : AgentStandIn(kKey) { listening = listen(); }
    bool listening = false;
};

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent.listening);
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Turns the callback into a return value by running the event loop until it came. A timeout is
    // recorded as a failure and returns false.
    bool upload(const QString& destination, const QString& from)
    {
        std::optional<bool> result;
        api.uploadFile(destination, from, [&](bool ok) { result = ok; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    bool download(const QString& serverPath, const QString& destination)
    {
        std::optional<bool> result;
        api.downloadFile(serverPath, destination, [&](bool ok) { result = ok; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }

    ListeningAgent agent;
    // Must stay declared after agent: members are built in declaration order, and the port is
    // known only once the agent listens.
    KolvoGoAPI api{agent.restPort(), kKey};
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileTransferTest, UploadSendsTheGoldenMultipartForm)
{
    static const char raw[] = "%PDF-1.4\r\n\x00\xff binary\n";
    // The length is passed explicitly because the content holds a zero byte: built from the
    // pointer alone, the array would stop after the first 10 of its 20 bytes. The -1 drops the
    // literal's own terminator.
    const QByteArray content(raw, sizeof(raw) - 1);
    writeFile(path("report.pdf"), content);
    agent.rest().setDefaultAnswer(HttpAnswer::reply(200));
    ASSERT_TRUE(upload("/srv/www/report.pdf", path("report.pdf")));

    ASSERT_EQ(agent.rest().requests().size(), 1);
    const HttpRequestRecord& r = agent.rest().requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/uploadFile");
    EXPECT_EQ(r.headerCount("X-Kolvo-Token"), 1);
    // The boundary differs between requests, so only its form can be checked, an upper-case UUID.
    // The captured text is then used to build the expected body.
    const QRegularExpressionMatch m =
        QRegularExpression(
            "^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$")
            .match(QString::fromUtf8(r.header("Content-Type")));
    ASSERT_TRUE(m.hasMatch()) << r.header("Content-Type").toStdString();
    const QByteArray b = m.captured(1).toUtf8();
    // The form has two parts: "filename" carries the local file's name as a plain value, while
    // "path" carries the file's bytes and has the full destination as its filename attribute.
    // Every line break counts, since the body is compared byte for byte.
    const QByteArray golden = "--" + b + "\r\n" +
                              "Content-Disposition: form-data; name=\"filename\"\r\n"
                              "\r\n"
                              "report.pdf\r\n"
                              "--" +
                              b + "\r\n" +
                              "Content-Disposition: form-data; name=\"path\"; filename=\"/srv/www/report.pdf\"\r\n"
                              "Content-Type: application/pdf\r\n"
                              "\r\n" +
                              content + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(r.body, golden);
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(golden.size()));
    EXPECT_EQ(r.headerCount("Content-Length"), 1);
}

TEST_F(FileTransferTest, UploadNamesTheMimeTypeFromTheExtensionOnly)
{
    // Only the last suffix decides, so archive.tar.gz is gzip. No suffix, an unknown one or an
    // empty one after a final dot falls back to application/octet-stream.
    struct Case {
        QString name;
        QByteArray mime;
    } cases[] = {
        {"notes.txt", "text/plain"},
        {"archive.tar.gz", "application/gzip"},
        {"Makefile", "application/octet-stream"},
        {"data.kolvo-unknown-ext", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    agent.rest().setDefaultAnswer(HttpAnswer::reply(200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        agent.rest().clearRequests();
        // The files are empty, so the content can give no hint of the type.
        writeFile(path(c.name), "");
        ASSERT_TRUE(upload("/tmp/x", path(c.name)));
        ASSERT_EQ(agent.rest().requests().size(), 1);
        const QByteArray body = agent.rest().requests().first().body;
        // The first line break ends the header line and the second is the blank line after the
        // headers. The empty content follows, and the third break belongs to the closing boundary.
        EXPECT_TRUE(body.contains("\r\nContent-Type: " + c.mime + "\r\n\r\n\r\n--")) << body.toStdString();
    }
}

TEST_F(FileTransferTest, UploadSucceedsOnlyWithA2xxAnswer)
{
    writeFile(path("a.txt"), "hello");
    // A redirect counts as a failure like any other answer outside 2xx, and so does a connection
    // closed without an answer.
    struct Case {
        HttpAnswer answer;
        bool ok;
    } cases[] = {
        {HttpAnswer::reply(200), true},  {HttpAnswer::reply(201), true},  {HttpAnswer::reply(204), true},
        {HttpAnswer::reply(301), false}, {HttpAnswer::reply(401), false}, {HttpAnswer::reply(500), false},
        {HttpAnswer::close(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        agent.rest().setDefaultAnswer(c.answer);
        EXPECT_EQ(upload("/srv/a.txt", path("a.txt")), c.ok);
    }

    // An unreadable local file: false at once, no reply, nothing sent.
    agent.rest().clearRequests();
    // The flag starts as true, so the false checked below must have come from the callback.
    bool called = false, ok = true;
    QNetworkReply* reply = api.uploadFile("/srv/x", path("missing.txt"), [&](bool r) {
        called = true;
        ok = r;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply, nullptr);
    // Gives the event loop time to deliver a request, so that one sent late would still be seen.
    QTest::qWait(50);
    EXPECT_TRUE(agent.rest().requests().isEmpty());
}

TEST_F(FileTransferTest, DestinationsThatWouldBreakTheFormsHeaderAreRefusedUnsent)
{
    writeFile(path("a.txt"), "hello");
    agent.rest().setDefaultAnswer(HttpAnswer::reply(200));
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines << line; });
    // The destination stands between double quotes in a part's header. With the second entry
    // unchanged, that header would read filename="/srv/a.txt"; name="other", which renames the
    // part, and a line break would start a header of its own. The zero character is added as a
    // QChar because a C string literal would end there.
    const QString refused[] = {
        "/srv/a\".txt",
        "/srv/a.txt\"; name=\"other",
        "/srv/a\r\nContent-Type: text/html\r\n\r\n.txt",
        "/srv/a\n.txt",
        "/srv/a\r.txt",
        QString("/srv/a") + QChar(0) + ".txt",
    };
    for (const QString& destination : refused) {
        SCOPED_TRACE(destination.toStdString());
        lines.clear();
        bool called = false, ok = true;
        QNetworkReply* reply = api.uploadFile(destination, path("a.txt"), [&](bool r) {
            called = true;
            ok = r;
        });
        EXPECT_TRUE(called);
        EXPECT_FALSE(ok);
        EXPECT_EQ(reply, nullptr);
        ASSERT_EQ(lines.size(), 1);
        // The same message covers all the refused characters, so it names the double quote for the
        // line breaks and the zero character too.
        EXPECT_TRUE(lines.first().contains("double quote")) << lines.first().toStdString();
    }
    setLogSink(previous);
    QTest::qWait(50);
    EXPECT_TRUE(agent.rest().requests().isEmpty());

    // Other unusual characters travel as they are.
    ASSERT_TRUE(upload("/srv/it's a \\ t\u00e9st;.txt", path("a.txt")));
    ASSERT_EQ(agent.rest().requests().size(), 1);
    // The backslash, apostrophe and semicolon are not escaped, and the accented letter goes out as
    // its two UTF-8 bytes, c3 a9.
    EXPECT_TRUE(agent.rest().requests().first().body.contains(
        "name=\"path\"; filename=\"/srv/it's a \\ t\xc3\xa9st;.txt\"\r\n"));
}

TEST_F(FileTransferTest, DownloadReplacesTheLocalFileOnlyWithACompleteSuccessfulAnswer)
{
    // Any 2xx replaces the file, so an empty 204 leaves it empty instead of keeping "old". The
    // last row shows that a 200 status is not enough when the body breaks off.
    struct Case {
        const char* name;
        HttpAnswer answer;
        bool ok;
        QByteArray after; // the destination's content afterwards
    } cases[] = {
        {"200", HttpAnswer::reply(200, "new content\n"), true, "new content\n"},
        {"206", HttpAnswer::reply(206, "partial"), true, "partial"},
        {"204 empty", HttpAnswer::reply(204), true, ""},
        {"404 page", HttpAnswer::reply(404, "<h1>not found</h1>"), false, "old"},
        {"500 page", HttpAnswer::reply(500, "error"), false, "old"},
        {"500 empty", HttpAnswer::reply(500), false, "old"},
        {"no answer", HttpAnswer::close(), false, "old"},
        {"broken off", HttpAnswer::truncated(200, QByteArray(64 * 1024, 'x')), false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case, because a successful one has changed the content.
        writeFile(path("local.conf"), "old");
        agent.rest().clearRequests();
        agent.rest().setDefaultAnswer(c.answer);
        EXPECT_EQ(download("/etc/app.conf", path("local.conf")), c.ok);
        EXPECT_EQ(readFile(path("local.conf")), c.after);
        // No temporary file stays behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"local.conf"});
        // Qt sends a request again, once, when the connection closes without an answer.
        ASSERT_GE(agent.rest().requests().size(), 1);
        EXPECT_EQ(agent.rest().requests().first().target, "/downloadFile");
        EXPECT_EQ(agent.rest().requests().first().body, R"({"path":"/etc/app.conf"})");
    }
}

TEST_F(FileTransferTest, DownloadCreatesAMissingFileAndFailsForAMissingFolder)
{
    agent.rest().setDefaultAnswer(HttpAnswer::reply(200, "fresh"));
    EXPECT_TRUE(download("/a", path("new.txt")));
    EXPECT_EQ(readFile(path("new.txt")), "fresh");
    // Missing parent folders are not created; the download fails instead.
    EXPECT_FALSE(download("/a", path("no/such/folder/new.txt")));
    QDir().mkpath(path("is-a-folder"));
    EXPECT_FALSE(download("/a", path("is-a-folder")));
    EXPECT_TRUE(QFileInfo(path("is-a-folder")).isDir());
}

TEST_F(FileTransferTest, CancelledDownloadKeepsTheLocalFile)
{
    writeFile(path("keep.txt"), "old");
    agent.rest().setDefaultAnswer(HttpAnswer::silent());
    std::optional<bool> result;
    QNetworkReply* reply = api.downloadFile("/a", path("keep.txt"), [&](bool ok) { result = ok; });
    ASSERT_NE(reply, nullptr);
    // Aborting only after the request has arrived makes this a cancellation in mid-transfer and
    // not one before sending.
    ASSERT_TRUE(agent.rest().waitForRequests(1));
    reply->abort();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(readFile(path("keep.txt")), "old");
}

TEST_F(FileTransferTest, ReplacedFileKeepsItsPermissions)
{
    writeFile(path("private.key"), "old");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(path("private.key"), ownerOnly));
    agent.rest().setDefaultAnswer(HttpAnswer::reply(200, "new secret"));
    ASSERT_TRUE(download("/root/.ssh/id_ed25519", path("private.key")));
    EXPECT_EQ(readFile(path("private.key")), "new secret");
    // Owner, group and others (the "user" bits only mirror whoever runs the test).
    EXPECT_EQ(QFile::permissions(path("private.key")) & 0x7077, ownerOnly);
}
