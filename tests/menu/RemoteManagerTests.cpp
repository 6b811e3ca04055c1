// The server list and its display order over the test's own home: folder contents, saved
// orders, and files that appear and disappear between reads.
#include "menu/RemoteManager.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kolvo;

namespace {

QString serversFolder()
{
    return DataFolders::servers();
}

QString pathOf(const QString& file)
{
    return serversFolder() + "/" + file;
}

// Opening with Truncate means a second call with the same name replaces the whole content. The
// ASSERT ends only this helper: the calling test runs on with a failure recorded. The file is
// closed as f goes out of scope, so the bytes are on disk before the caller's next read of the
// folder.
void writeFile(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(serversFolder());
    QFile f(pathOf(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A complete record with fixed user, port, key and protocol, so that tests vary only the name and,
// where two files must be told apart, the address.
QByteArray serverJson(const QString& name, const QString& address = "10.0.0.1")
{
    QJsonObject o{{"remoteName", name}, {"remoteAddress", address}, {"userName", "admin"},
                  {"sshPort", 22},      {"privateKey", "/k/id"},    {"connectionProtocol", "privateKey"}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void writeServer(const QString& file, const QString& name, const QString& address = "10.0.0.1")
{
    writeFile(file, serverJson(name, address));
}

QStringList names(const RemoteManager::DocumentList& documents)
{
    QStringList out;
    for (const auto& d : documents)
        out << (d->remote ? d->remote->remoteName : QStringLiteral("<none>"));
    return out;
}

// Saved orders hold full paths, not file names, so both stored and expected orders are built
// through pathOf.
QStringList paths(std::initializer_list<const char*> files)
{
    QStringList out;
    for (const char* f : files)
        out << pathOf(f);
    return out;
}

// Writes under the key directly, without saveServerOrder, so that a test can store bytes which are
// no valid order.
void storeOrderBytes(const QByteArray& bytes)
{
    UserDefaults::setValue(RemoteManager::kServerOrderKey, bytes);
}

void storeOrder(const QStringList& order)
{
    storeOrderBytes(QJsonDocument(QJsonArray::fromStringList(order)).toJson(QJsonDocument::Compact));
}

// The manager is one object for the whole process, so its cached documents would carry over from
// test to test. SetUp therefore empties the folder, the saved order and the cache. The log list
// belongs to the fixture object, which gtest makes anew for each test.
class RemoteManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearServers();
        // Installed after clearServers, so whatever that read logs does not land in m_log and the
        // tests start counting from zero.
        m_previousSink = setLogSink([this](const QString& line) { m_log << line; });
    }
    // The list lives for the whole process: empty the folder and let a read drop the rest.
    static void clearServers()
    {
        QDir(serversFolder()).removeRecursively();
        UserDefaults::remove(RemoteManager::kServerOrderKey);
        // Called for its effect: with the folder gone, this read drops the documents still cached,
        // which the next line checks.
        manager().documents();
        ASSERT_TRUE(manager().cachedDocuments().empty());
    }
    // The sink set in SetUp captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    void TearDown() override { setLogSink(m_previousSink); }

    static RemoteManager& manager() { return RemoteManager::shared(); }

    QStringList m_log;
    LogSink m_previousSink;
};

} // namespace

// SetUp has already read the list once, so the folder is removed again here to make sure that
// savedServerPath itself creates it.
TEST_F(RemoteManagerTest, FirstReadCreatesTheServersFolder)
{
    QDir(serversFolder()).removeRecursively();
    ASSERT_FALSE(QDir(serversFolder()).exists());
    EXPECT_EQ(manager().savedServerPath(), serversFolder());
    EXPECT_TRUE(QDir(serversFolder()).exists());
    EXPECT_TRUE(manager().documents().empty());
}

// Each row starts from an empty folder and cache. The last row writes b before a and still expects
// alpha first: the order follows the file names, not the order of writing.
TEST_F(RemoteManagerTest, FolderContentsGiveOneDocumentPerReadableServer)
{
    const struct {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> files;
        QStringList expected;
    } rows[] = {
        {"one server and a text file", {{"a", serverJson("alpha")}, {"notes.txt", "just text"}}, {"alpha"}},
        {"two files naming one server: the first listed wins",
         {{"a", serverJson("same", "10.0.0.1")}, {"b", serverJson("same", "10.0.0.2")}},
         {"same"}},
        {"a JSON object that is no server, an array, an empty file",
         {{"x", R"({"remoteName":"broken"})"}, {"y", "[1,2]"}, {"z", ""}, {"c", serverJson("gamma")}},
         {"gamma"}},
        {"hidden files are not listed", {{".hidden", serverJson("hidden")}, {"d", serverJson("delta")}}, {"delta"}},
        {"listing order", {{"b", serverJson("bravo")}, {"a", serverJson("alpha")}}, {"alpha", "bravo"}},
    };
    for (const auto& row : rows) {
        clearServers();
        for (const auto& [file, bytes] : row.files)
            writeFile(file, bytes);
        EXPECT_EQ(names(manager().documents()), row.expected) << row.what;
        // Reading again changes nothing.
        EXPECT_EQ(names(manager().documents()), row.expected) << row.what << " (second read)";
    }
}

// The file named good sorts before twin, so good is listed as alpha and twin is the one reported
// for repeating the name. The wrong-type file is valid JSON, but gives the port as a string.
TEST_F(RemoteManagerTest, AnUnlistedFileIsLoggedOncePerVersionWithItsReason)
{
    writeServer("good", "alpha");
    writeFile("not-json", "{remoteName: alpha");
    writeFile("wrong-type", R"({"remoteName":"bravo","remoteAddress":"h","userName":"u","sshPort":"22"})");
    writeServer("twin", "alpha");
    // Filters m_log at the time of the call, so the counts are cumulative over the test: a file
    // reported once and then reported again after a change gives 2.
    const auto linesAbout = [&](const char* file) {
        return m_log.filter("The server file " + pathOf(file) + " is not listed: ");
    };
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(names(manager().documents()), QStringList{"alpha"});
    for (const char* file : {"not-json", "wrong-type", "twin"})
        EXPECT_EQ(linesAbout(file).size(), 1) << file << ": one line however often the folder is read\n"
                                              << m_log.join('\n').toStdString();
    EXPECT_FALSE(linesAbout("not-json").constFirst().endsWith(": ")) << "the line gives the reason";
    EXPECT_TRUE(linesAbout("twin").constFirst().contains("same name"));
    EXPECT_TRUE(linesAbout("good").isEmpty());

    // A changed file is a new version: said again, once.
    writeFile("not-json", "still not JSON, and longer");
    // The first read reports the new version, the second must stay silent: the count goes from 1
    // to 2, not to 3. The new content also differs in size, 26 bytes against 18.
    manager().documents();
    manager().documents();
    EXPECT_EQ(linesAbout("not-json").size(), 2);
    // Mended, it is listed and nothing more is said.
    writeServer("not-json", "charlie");
    EXPECT_EQ(names(manager().documents()), (QStringList{"alpha", "charlie"}));
    EXPECT_EQ(linesAbout("not-json").size(), 2);
}

TEST_F(RemoteManagerTest, AFileThatIsNoRegularFileIsSkipped)
{
    writeServer("a", "alpha");
    QDir().mkpath(pathOf("subfolder"));
    EXPECT_EQ(names(manager().documents()), QStringList{"alpha"});
}

// After the swap the folder holds two entries, a and junk, and the cache still holds two
// documents. Comparing the counts alone would miss that bravo is gone.
TEST_F(RemoteManagerTest, DeletedServerLeavesAtTheNextReadWhateverTheCounts)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    ASSERT_EQ(names(manager().documents()), (QStringList{"alpha", "bravo"}));

    // An unreadable file keeps the number of entries equal to the number of documents.
    QFile::remove(pathOf("b"));
    writeFile("junk", "not a server");
    EXPECT_EQ(names(manager().documents()), QStringList{"alpha"});
}

// There are two servers before and after, so here too the change shows only in which files are
// present, not in how many.
TEST_F(RemoteManagerTest, NewServerJoinsWhileAnotherLeavesInTheSameRead)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    ASSERT_EQ(manager().documents().size(), 2u);
    QFile::remove(pathOf("b"));
    writeServer("c", "charlie");
    EXPECT_EQ(names(manager().documents()), (QStringList{"alpha", "charlie"}));
}

// The server keeps its name but moves to another file. The listed document must name the new path
// and carry the new address, not survive from the removed file on the strength of its name.
TEST_F(RemoteManagerTest, ReplacedFileOfTheSameServerIsReadFromItsNewFile)
{
    writeServer("a", "alpha", "10.0.0.1");
    ASSERT_EQ(manager().documents().size(), 1u);
    QFile::remove(pathOf("a"));
    writeServer("a2", "alpha", "10.0.0.9");
    const auto& documents = manager().documents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0]->filePath(), pathOf("a2"));
    EXPECT_EQ(documents[0]->remote->remoteAddress, "10.0.0.9");
}

TEST_F(RemoteManagerTest, CachedDocumentKeepsItsRecordWhenItsFileIsEdited)
{
    writeServer("a", "alpha", "10.0.0.1");
    // Holding the shared_ptr keeps the first document alive, so the later comparison cannot
    // succeed by a new document reusing its address.
    const std::shared_ptr<ServerDocument> first = manager().documents().at(0);
    writeServer("a", "alpha", "10.0.0.2");
    writeServer("a", "renamed", "10.0.0.3");
    const auto& documents = manager().documents();
    ASSERT_EQ(documents.size(), 1u) << "one file never makes two rows";
    // Same object, not an equal one: an edit to a file that is already listed, even one that
    // changes the server's name, neither replaces its document nor adds another.
    EXPECT_EQ(documents[0], first);
    EXPECT_EQ(documents[0]->remote->remoteAddress, "10.0.0.1");
}

// The folder stays the same for all rows, only the stored order changes. Storing b, x, a gives b,
// a, c: x has no file and drops out, and c, which the order lacks, goes to the end.
TEST_F(RemoteManagerTest, SavedOrderIsReconciledWithTheFolderOnEveryRead)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    writeServer("c", "charlie");
    const struct {
        const char* what;
        QStringList stored;
        QStringList expected;
    } rows[] = {
        {"the saved order wins over the listing", paths({"c", "a", "b"}), paths({"c", "a", "b"})},
        {"same count, one stale path: dropped, the missing server appended", paths({"b", "x", "a"}),
         paths({"b", "a", "c"})},
        {"more paths than servers", paths({"a", "b", "x", "y", "c"}), paths({"a", "b", "c"})},
        {"fewer paths than servers", paths({"c"}), paths({"c", "a", "b"})},
        {"duplicates stand once", paths({"b", "b", "a", "b"}), paths({"b", "a", "c"})},
        {"an empty order", {}, paths({"a", "b", "c"})},
    };
    for (const auto& row : rows) {
        storeOrder(row.stored);
        const QByteArray before = UserDefaults::value(RemoteManager::kServerOrderKey).toByteArray();
        EXPECT_EQ(RemoteManager::getServerOrder(), row.expected) << row.what;
        EXPECT_EQ(UserDefaults::value(RemoteManager::kServerOrderKey).toByteArray(), before)
            << row.what << ": a read never writes the order back";
    }
    // Stale, repeated or absent paths are ordinary input and are reconciled without a log line.
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join("\n").toStdString();
}

TEST_F(RemoteManagerTest, OrderOfNonStringEntriesKeepsItsPaths)
{
    writeServer("a", "alpha");
    writeServer("b", "bravo");
    // Put together by hand, since storeOrder can only produce arrays of strings. The number, the
    // null and the object are passed over, and the two paths keep their relative order.
    storeOrderBytes(QByteArray(R"([")") + pathOf("b").toUtf8() + R"(", 7, null, {"p":1}, ")" + pathOf("a").toUtf8() +
                    R"("])");
    EXPECT_EQ(RemoteManager::getServerOrder(), paths({"b", "a"}));
}

TEST_F(RemoteManagerTest, UnreadableOrdersYieldNothing)
{
    writeServer("a", "alpha");
    // A value of another type than bytes counts as no order and is silent, while bytes that do not
    // hold a JSON array log one error. The garbage row gives its length, 9, because the data
    // starts with a zero byte that would otherwise end it.
    const struct {
        const char* what;
        QVariant stored;
        bool logsError;
    } rows[] = {
        {"nothing stored", QVariant(), false},
        {"a string instead of bytes", QVariant(QString("[\"/x\"]")), false},
        {"a number", QVariant(12), false},
        {"a list of strings", QVariant(QStringList{"/x"}), false},
        {"bytes that are not JSON", QVariant(QByteArray("\x00\x01garbage", 9)), true},
        {"a JSON object", QVariant(QByteArray(R"({"a":1})")), true},
    };
    for (const auto& row : rows) {
        // Cleared for each row, so the check for exactly one line counts this row's error only.
        m_log.clear();
        // An invalid QVariant stands for a key that is absent, so the row removes the key instead
        // of storing a value.
        if (row.stored.isValid())
            UserDefaults::setValue(RemoteManager::kServerOrderKey, row.stored);
        else
            UserDefaults::remove(RemoteManager::kServerOrderKey);
        EXPECT_EQ(RemoteManager::getServerOrder(), std::nullopt) << row.what;
        if (row.logsError) {
            ASSERT_EQ(m_log.size(), 1) << row.what;
            EXPECT_TRUE(m_log[0].startsWith("Error: ")) << row.what << ": " << m_log[0].toStdString();
        } else {
            EXPECT_TRUE(m_log.isEmpty()) << row.what;
        }
    }
}

// Saving nullopt leaves the key absent and prints nothing. Saving a real order prints one line per
// path, in that order.
TEST_F(RemoteManagerTest, SavingAnOrderStoresAndPrintsItsPaths)
{
    RemoteManager::saveServerOrder(std::nullopt);
    EXPECT_FALSE(UserDefaults::contains(RemoteManager::kServerOrderKey));
    EXPECT_TRUE(m_log.isEmpty());

    writeServer("a", "alpha");
    writeServer("b", "bravo");
    RemoteManager::saveServerOrder(paths({"b", "a"}));
    EXPECT_EQ(m_log, paths({"b", "a"}));
    EXPECT_EQ(RemoteManager::getServerOrder(), paths({"b", "a"}));

    // An empty order is an order: it is stored, and read back as such.
    RemoteManager::saveServerOrder(QStringList{});
    EXPECT_TRUE(UserDefaults::contains(RemoteManager::kServerOrderKey));
    // The result has a value, unlike nullopt for an unreadable order: reconciling the empty list
    // with the folder appends both servers.
    EXPECT_EQ(RemoteManager::getServerOrder(), paths({"a", "b"}));
}

// The cache is empty after SetUp and the test makes no read of its own, so the lookup has to find
// a file written just before. An unknown path gives nullptr.
TEST_F(RemoteManagerTest, DocumentForPathFindsTheListedDocument)
{
    writeServer("a", "alpha");
    EXPECT_EQ(manager().documentForPath(pathOf("a"))->remote->remoteName, "alpha");
    EXPECT_EQ(manager().documentForPath(pathOf("missing")), nullptr);
}
