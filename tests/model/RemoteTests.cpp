// The server record and its document: the JSON form, validity, file names, the access key and
// the key-file listing. Keychain round trips are in RemoteKeychainTests.
#include "model/Remote.h"
#include "model/ServerDocument.h"
#include "platform/DataFolders.h"
#include "platform/Log.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace kolvo;

namespace {

// Checks how a server record turns into JSON and back, which names may become files, and what a
// record derives from its own fields. The document tests hand a shared Remote to a ServerDocument
// and compare what read, saveIn and fromFile leave behind; the record tests call Remote directly.
// The helpers supply a fully filled record, a field comparison and sorted key lists. Two tests
// work in the same servers folder, and one swaps the log sink and has to put it back.
std::shared_ptr<Remote> fullRemote(const QString& name = QStringLiteral("Web Server #1"))
{
    return std::make_shared<Remote>(name, "db.example.org", "alice", 2222, "/home/alice/.ssh/id_ed25519",
                                    Remote::keyPhraseAccount(name), Remote::passwordAccount(name),
                                    ConnectionProtocol::password, "Debian GNU/Linux 12 (bookworm)",
                                    Remote::accessKeyAccount(name), "amd64", "Linux");
}

// Compares field by field with EXPECT, so one run reports all the fields that differ. A field
// added to Remote has to be added here too, or a save that loses it goes unnoticed.
void expectSameFields(const Remote& a, const Remote& b)
{
    EXPECT_EQ(a.remoteName, b.remoteName);
    EXPECT_EQ(a.remoteAddress, b.remoteAddress);
    EXPECT_EQ(a.userName, b.userName);
    EXPECT_EQ(a.sshPort, b.sshPort);
    EXPECT_EQ(a.privateKey, b.privateKey);
    EXPECT_EQ(a.keyPassphrase, b.keyPassphrase);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.accessKey, b.accessKey);
    EXPECT_EQ(a.connectionProtocol, b.connectionProtocol);
    EXPECT_EQ(a.linuxRelease, b.linuxRelease);
    EXPECT_EQ(a.operatingSystem, b.operatingSystem);
    EXPECT_EQ(a.architecture, b.architecture);
}

QStringList sortedKeys(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// The closing brace is left off on purpose: a row appends further keys and then the brace, and the
// bare string doubles as a truncated file. The text 22 occurs once, so replacing it in a row
// touches the port alone.
const QString kMinimal = R"({"remoteName":"n","remoteAddress":"h","userName":"u","sshPort":22,
    "privateKey":"/k","connectionProtocol":"privateKey")";

// One document text and its expected outcome. When opens is false the loop stops after the error
// checks, so check and savedKeys are not looked at and stay empty.
struct ReadCase {
    const char* name;
    QString json;
    bool opens;
    // Checked on the record when it opens; the saved keys are checked for every opened row.
    std::function<void(const Remote&)> check;
    // Must be in sorted order, because it is compared with the output of sortedKeys as a list.
    QStringList savedKeys;
};

// Written in sorted order by hand, since nothing sorts it afterwards; a new required key has to go
// in its alphabetical place.
QStringList requiredKeys()
{
    return {"connectionProtocol", "privateKey", "remoteAddress", "remoteName", "sshPort", "userName"};
}

QStringList allKeys()
{
    // The keys of a server document as the rest of the system knows them.
    QStringList keys{"remoteName",   "remoteAddress", "userName",     "sshPort",
                     "privateKey",   "keyPassphrase", "password",     "connectionProtocol",
                     "linuxRelease", "accessKey",     "architecture", "operatingSystem"};
    keys.sort();
    return keys;
}

} // namespace

TEST(ServerDocument, ReadsStrictlyAndWritesOnlyTheRecordKeys)
{
    // Shared by the row that omits the optional keys and the row that sets them to null, which
    // proves that both forms read alike.
    const auto absentOptionals = [](const Remote& r) {
        EXPECT_FALSE(r.keyPassphrase);
        EXPECT_FALSE(r.password);
        EXPECT_FALSE(r.accessKey);
        EXPECT_FALSE(r.linuxRelease);
        EXPECT_FALSE(r.operatingSystem);
        EXPECT_FALSE(r.architecture);
    };
    // The port rows mark the edges of a signed 64-bit integer. 9223372036854775807 must arrive
    // exactly, which a detour through a double would spoil by rounding it up by one, while 1e19
    // lies above the range and is refused.
    const ReadCase cases[] = {
        {"minimal record", kMinimal + "}", true, absentOptionals, requiredKeys()},
        {"null optionals read as absent",
         kMinimal + R"(,"keyPassphrase":null,"password":null,"accessKey":null,"linuxRelease":null,
             "operatingSystem":null,"architecture":null})",
         true, absentOptionals, requiredKeys()},
        {"extra keys ignored and never written back", kMinimal + R"(,"colour":"red","nested":{"a":[1,2]}})", true,
         nullptr, requiredKeys()},
        {"every key", kMinimal + R"(,"keyPassphrase":"kp","password":"pw","accessKey":"ak","linuxRelease":"Arch Linux",
             "operatingSystem":"Linux","architecture":"arm7"})",
         true,
         [](const Remote& r) {
             EXPECT_EQ(r.keyPassphrase, "kp");
             EXPECT_EQ(r.architecture, "arm7");
             EXPECT_EQ(r.linuxRelease, "Arch Linux");
         },
         allKeys()},
        {"password protocol",
         QString(kMinimal).replace("\"connectionProtocol\":\"privateKey\"", "\"connectionProtocol\":\"password\"") +
             "}",
         true, [](const Remote& r) { EXPECT_EQ(r.connectionProtocol, ConnectionProtocol::password); }, requiredKeys()},
        {"port written as a string", QString(kMinimal).replace("22", "\"22\"") + "}", false, nullptr, {}},
        {"port with a fraction", QString(kMinimal).replace("22", "22.5") + "}", false, nullptr, {}},
        {"largest 64-bit port", QString(kMinimal).replace("22", "9223372036854775807") + "}", true,
         [](const Remote& r) { EXPECT_EQ(r.sshPort, std::numeric_limits<qint64>::max()); }, requiredKeys()},
        {"port too large for 64 bits", QString(kMinimal).replace("22", "1e19") + "}", false, nullptr, {}},
        {"unknown protocol",
         QString(kMinimal).replace("\"connectionProtocol\":\"privateKey\"", "\"connectionProtocol\":\"PrivateKey\"") +
             "}",
         false,
         nullptr,
         {}},
        {"missing required key", QString(kMinimal).replace("\"userName\":\"u\",", "") + "}", false, nullptr, {}},
        {"null required key", QString(kMinimal).replace("\"u\"", "null") + "}", false, nullptr, {}},
        {"optional of the wrong type", kMinimal + R"(,"password":7})", false, nullptr, {}},
        {"truncated file", kMinimal.left(40), false, nullptr, {}},
        {"truncated before the closing brace", kMinimal, false, nullptr, {}},
        {"empty file", "", false, nullptr, {}},
        {"top-level array", "[" + kMinimal + "}]", false, nullptr, {}},
        {"trailing garbage", kMinimal + "} x", false, nullptr, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDocument document;
        // Starting from a filled document lets a failed read show that it left the old record
        // alone.
        document.remote = fullRemote("earlier");
        const std::shared_ptr<Remote> earlier = document.remote;
        const Result<void> read = document.read(c.json.toUtf8());
        // Fatal, because the lines below take either the error or the value, and only the matching
        // one exists.
        ASSERT_EQ(read.ok(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(read.error().domain, "NSOSStatusErrorDomain");
            EXPECT_EQ(read.error().code, -4);
            EXPECT_EQ(document.remote, earlier) << "a failed read keeps the earlier record";
            continue;
        }
        // A successful read installs a new Remote object instead of overwriting the old one, so
        // other holders of the earlier pointer keep their data.
        ASSERT_NE(document.remote, earlier);
        if (c.check)
            c.check(*document.remote);
        const Result<QByteArray> saved = document.data();
        ASSERT_TRUE(saved.ok());
        EXPECT_FALSE(saved.value().contains('\n')) << "compact JSON";
        EXPECT_FALSE(saved.value().contains("null")) << "absent keys are left out";
        // Parsing the saved bytes again compares the key set without depending on the order in
        // which keys were written.
        EXPECT_EQ(sortedKeys(QJsonDocument::fromJson(saved.value()).object()), c.savedKeys);
    }
}

// Saves a record with all optionals and one with none, so that both present and absent fields
// survive the trip through a file.
TEST(ServerDocument, SaveAndReopenKeepsEveryFieldAndTheServerName)
{
    const QString folder = DataFolders::servers();
    ASSERT_TRUE(DataFolders::ensure(folder));
    // The list holds shared pointers, so the const reference still allows the record behind it to
    // be stripped of its optionals.
    for (const auto& original : {fullRemote(), fullRemote("bare")}) {
        if (original->remoteName == "bare") {
            original->keyPassphrase.reset();
            original->password.reset();
            original->accessKey.reset();
            original->linuxRelease.reset();
            original->operatingSystem.reset();
            original->architecture.reset();
            original->connectionProtocol = ConnectionProtocol::privateKey;
        }
        SCOPED_TRACE(original->remoteName.toStdString());
        ServerDocument document;
        document.remote = original;
        ASSERT_TRUE(document.saveIn(folder).ok());
        // saveIn builds the path from the record's name as it stands, with no extension, and the
        // document adopts it: the first record ends up in a file called Web Server #1.
        EXPECT_EQ(document.filePath(), folder + "/" + original->remoteName);

        Result<std::unique_ptr<ServerDocument>> reopened = ServerDocument::fromFile(document.filePath());
        ASSERT_TRUE(reopened.ok());
        expectSameFields(*reopened.value()->remote, *original);
        EXPECT_EQ(ServerDocument::serverName(document.filePath()), original->remoteName);
    }
    EXPECT_EQ(ServerDocument::serverName(folder + "/missing"), std::nullopt);
    QFile text(folder + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a server");
    // Closing flushes the text to disk; otherwise serverName could find an empty file and the case
    // would test something else.
    text.close();
    EXPECT_EQ(ServerDocument::serverName(text.fileName()), std::nullopt);

    const Result<std::unique_ptr<ServerDocument>> missing = ServerDocument::fromFile(folder + "/missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, "NSOSStatusErrorDomain");
    EXPECT_EQ(missing.error().code, -4);
}

// Tries names that would climb out of the folder, reach into a subfolder or name no file at all,
// through saveIn and then through save with a ready-made path.
TEST(ServerDocument, AHostileNameIsRefusedAndNothingIsWrittenOutsideTheServersFolder)
{
    const QString folder = DataFolders::servers();
    ASSERT_TRUE(DataFolders::ensure(folder));
    const QString parent = QFileInfo(folder).absolutePath();
    // The parent is listed as well because ../escaped would land there, beside the servers folder.
    // Hidden entries are included so that a dot file cannot slip by.
    const QStringList before = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The third entry is looked up again by index at the end of the test, so the order matters.
    // Its UUID keeps a file from an earlier run from being mistaken for a new one.
    const QString names[] = {"../escaped",
                             "a/b",
                             "/tmp/kolvo-absolute-" + QUuid::createUuid().toString(),
                             ".",
                             "..",
                             QStringLiteral("nul") + QChar(0) + "x",
                             ""};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ServerDocument document;
        document.remote = fullRemote(name);
        EXPECT_FALSE(document.remote->isValid());
        const Result<void> saved = document.saveIn(folder);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, -4);
        EXPECT_TRUE(saved.error().message.contains("cannot be used as a file name"));
        EXPECT_TRUE(document.filePath().isEmpty()) << "a refused save does not adopt a file";

        // A caller that built the path itself cannot save the record either.
        document.setFilePath(folder + "/" + name);
        // This shows that save checks the record's name itself and does not rely on saveIn having
        // done so.
        EXPECT_FALSE(document.save().ok());
    }
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // Holds only if the folder was empty when the test began, since no listing of it is taken
    // beforehand.
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(names[2]));
}

TEST(Remote, ValidityNeedsNameAddressUserAPositivePortAndAFileName)
{
    struct Row {
        const char* name;
        QString remoteName, address, user;
        qint64 port;
        bool valid;
    };
    // The invalid rows differ from the first row in a single field, so a failure points at one
    // rule. Only a lower bound applies to the port here: 70000 passes, 0 and -22 do not.
    const Row rows[] = {
        {"all filled", "web", "h", "u", 22, true},
        {"port above 65535 passes this check", "web", "h", "u", 70000, true},
        {"name with blanks and #", "Web Server #1", "h", "u", 22, true},
        {"empty name", "", "h", "u", 22, false},
        {"empty address", "web", "", "u", 22, false},
        {"empty user", "web", "h", "", 22, false},
        {"port 0", "web", "h", "u", 0, false},
        {"negative port", "web", "h", "u", -22, false},
        {"name with a slash", "a/b", "h", "u", 22, false},
        {"name ..", "..", "h", "u", 22, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Remote remote(r.remoteName, r.address, r.user, r.port, "/k", {}, {}, ConnectionProtocol::privateKey, {},
                            {}, {}, {});
        EXPECT_EQ(remote.isValid(), r.valid);
    }
    // The slug is lower case, and the blank and # between the words collapse into a single hyphen.
    EXPECT_EQ(fullRemote()->remoteSlug(), "web-server-1");
}

// Account names are a fixed prefix plus the server name unchanged, so altering a prefix would
// leave stored secrets out of reach under their old names.
TEST(Remote, AccountNamesAndAFreshUpperCaseAccessKey)
{
    EXPECT_EQ(Remote::keyPhraseAccount("web"), "com.vestrel.kolvo.keyPhrase.web");
    EXPECT_EQ(Remote::passwordAccount("web"), "com.vestrel.kolvo.password.web");
    EXPECT_EQ(Remote::accessKeyAccount("web"), "com.vestrel.kolvo.accessKey.web");

    const QString key = Remote::makeAccessKey();
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(key, key.toUpper());
    // The pattern is a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, A
    // or B. The 36 characters are 32 digits and 4 hyphens.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
                    .match(key)
                    .hasMatch())
        << key.toStdString();
    EXPECT_NE(Remote::makeAccessKey(), key);
}

// Proves a negative by watching the log: no account name must mean no line, and a second call with
// an account then shows that the log would have caught it.
TEST(Remote, AccessKeyValueWithoutAnAccountNameNeverAsksTheKeychain)
{
    // A bus that cannot be reached: any keychain call logs that it found no Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kolvo-test-bus");
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    auto remote = fullRemote();
    // Without this the record would carry the account name from fullRemote, and the lookup would
    // go to the bus.
    remote->accessKey.reset();
    EXPECT_EQ(remote->accessKeyValue(), std::nullopt);
    EXPECT_TRUE(lines.isEmpty());

    EXPECT_EQ(remote->valueForSecureField("com.vestrel.kolvo.accessKey.x"), std::nullopt);
    EXPECT_FALSE(lines.isEmpty()) << "the probe above would have seen a keychain call";
    // The sink refers to the local list of lines, so it must be replaced before that list goes
    // away.
    setLogSink(previous);
}

// Fills a key folder with pairs, lone files and odd names, and expects full paths of private keys
// only.
TEST(Remote, LocalPrivateKeysAreTheFilesWithAPublicTwin)
{
    const QString ssh = test::TestHome::path() + "/.ssh/";
    ASSERT_TRUE(QDir().mkpath(ssh));
    // Neither other.pub nor lone has a partner, so both are left out. The name a is expected
    // although its only partner is a.pub.pub, and a bare .pub must not yield the folder's own path
    // as a key.
    for (const char* name : {"id_rsa", "id_rsa.pub", "id_ed25519", "id_ed25519.pub", "other.pub", "known_hosts",
                             "config", "authorized_keys", "a", "a.pub.pub", ".pub", "lone"}) {
        QFile f(ssh + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A directory with a matching .pub file tests that the listing accepts files only.
    ASSERT_TRUE(QDir().mkpath(ssh + "folder"));
    QFile twin(ssh + "folder.pub");
    ASSERT_TRUE(twin.open(QIODevice::WriteOnly));

    QStringList keys = Remote::localPrivateKeys(ssh);
    // Sorted here so that the test does not depend on the order of the listing.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{ssh + "a", ssh + "id_ed25519", ssh + "id_rsa"}));
    EXPECT_TRUE(Remote::localPrivateKeys(test::TestHome::path() + "/missing/").isEmpty());
    EXPECT_TRUE(Remote::localPrivateKeys("").isEmpty());
}
