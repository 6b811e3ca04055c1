// The agent REST client against the agent stand-in's REST service on loopback.
#include "connection/HttpSession.h"
#include "connection/KolvoGoAPI.h"
#include "platform/Log.h"
#include "support/AgentStandIn.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kKey = QStringLiteral("9E1D2C3B-4A5F-4678-8899-AABBCCDDEEFF");

// Calls an operation and runs the event loop until its completion came, checking it came once.
template <typename T, typename Call> T await(Call call)
{
    // An optional lets T be a type without a default constructor; emplace then builds the value in
    // place when the completion comes.
    std::optional<T> out;
    int calls = 0;
    call([&](T value) {
        out.emplace(std::move(value));
        ++calls;
    });
    EXPECT_TRUE(spinUntil([&] { return calls > 0; })) << "no completion";
    // Keeps the event loop running a little longer, so that a wrongly repeated completion is
    // counted before the check below.
    QTest::qWait(20);
    EXPECT_EQ(calls, 1);
    // The EXPECT macros do not stop the function, and without a value there is nothing to return,
    // so the whole test program ends here after a timeout.
    if (!out)
        std::abort();
    return std::move(*out);
}

// Listening without naming a port makes the system choose a free one. The number is read before
// probe is destroyed, so the caller gets a port on which nothing listens any more.
quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes
}

// Listens as soon as it is made, so the client beside it in a fixture gets the real port.
struct ListeningAgent : AgentStandIn {
    // The outcome of listen() is stored because a constructor cannot use the ASSERT macros; the
    // fixture's SetUp turns a false into a fatal failure, which skips the test body.
    ListeningAgent() : AgentStandIn(kKey) { listening = listen(); }
    bool listening = false;
};

class KolvoGoAPITest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(agent.listening); }
    HttpStandIn& rest() { return agent.rest(); }
    // Answers every request with this.
    void answer(const HttpAnswer& a) { rest().setDefaultAnswer(a); }

    ListeningAgent agent;
    // Depends on agent being declared first: its port is read while this member is constructed.
    KolvoGoAPI api{agent.restPort(), kKey};
};

using R = HttpAnswer;

} // namespace

TEST_F(KolvoGoAPITest, EveryOperationSendsItsMethodPathAndBodyWithOneToken)
{
    using Run = std::function<void(const KolvoGoAPI&, std::function<void()>)>;
    struct Case {
        const char* name;
        Run run;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        QByteArray contentType; // only where the agent's contract names one; none otherwise
    };
    // Wraps done in a callback that takes arguments of whatever type and drops them, so operations
    // with different result types fit one table.
    const auto any = [](std::function<void()> done) { return [done](auto&&...) { done(); }; };
    // Bodies are compared as exact text, and the JSON keys are in alphabetical order whatever the
    // argument order. Ids and modes travel as decimal strings: 493 is octal 0755 (7*64 + 5*8 + 5).
    // Distribution names become lower-case slugs, "Ubuntu 20.04" giving ubuntu-20-04. In a path,
    // "?" and "#" must be escaped, or they would start a query or fragment and cut the user name
    // short.
    const QList<Case> cases = {
        {"version", [&](auto& a, auto d) { a.getVersion(any(d)); }, "GET", "/getVersion", "", ""},
        {"file", [&](auto& a, auto d) { a.getFileContents("/etc/hosts", any(d)); }, "POST", "/getFile",
         R"({"path":"/etc/hosts"})", ""},
        {"chown", [&](auto& a, auto d) { a.chownFile("/srv/a", -1, 20, any(d)); }, "POST", "/chown",
         R"({"gid":"20","path":"/srv/a","uid":"-1"})", ""},
        {"chmod", [&](auto& a, auto d) { a.chmodFile("/srv/a", 493, any(d)); }, "POST", "/chmod",
         R"({"mode":"493","path":"/srv/a"})", ""},
        {"non-root", [&](auto& a, auto d) { a.launchUnprivilegedMode("alice", any(d)); }, "GET", "/goNonRoot/alice", "",
         ""},
        {"non-root escaped", [&](auto& a, auto d) { a.launchUnprivilegedMode("a b?c#d", any(d)); }, "GET",
         "/goNonRoot/a%20b%3Fc%23d", "", ""},
        {"kill non-root", [&](auto& a, auto d) { a.killUnprivilegedMode(any(d)); }, "GET", "/killNonRoot", "", ""},
        {"get cron", [&](auto& a, auto d) { a.getCrontab(any(d)); }, "GET", "/getCron", "", ""},
        {"set cron", [&](auto& a, auto d) { a.postCrontab("* * * * * \"true\"\n", any(d)); }, "POST", "/setCron",
         R"({"crontab":"* * * * * \"true\"\n"})", ""},
        {"get caddy", [&](auto& a, auto d) { a.getCaddyConfig(any(d)); }, "GET", "/getCaddyConfig", "", ""},
        {"set caddy",
         [&](auto& a, auto d) {
             // The second, empty map must survive as {} in the array and not be dropped.
             a.setCaddyConfig({{{"host", "example.org"}, {"root", "/srv"}}, {}}, any(d));
         },
         "POST", "/setCaddyConfig", R"([{"host":"example.org","root":"/srv"},{}])", "application/json"},
        {"groups", [&](auto& a, auto d) { a.getUsersGroups("bob", any(d)); }, "GET", "/getUsersGroups/bob", "", ""},
        {"update groups", [&](auto& a, auto d) { a.updateGroupsMembership("bob", {}, any(d)); }, "POST",
         "/updateGroups", R"({"Groups":[],"Username":"bob"})", ""},
        {"update groups list",
         [&](auto& a, auto d) {
             // Unlike the row before, this one has groups; an empty list is still sent, as [], so
             // the member is present either way.
             a.updateGroupsMembership("bob", {"adm", "sudo"}, any(d));
         },
         "POST", "/updateGroups", R"({"Groups":["adm","sudo"],"Username":"bob"})", ""},
        {"new user", [&](auto& a, auto d) { a.addNewUser("bob", "Bob B", "pw", "/bin/bash", true, any(d)); }, "POST",
         "/newUser", R"({"Fullname":"Bob B","HasHomeDir":true,"Password":"pw","Shell":"/bin/bash","Username":"bob"})",
         ""},
        {"remove user", [&](auto& a, auto d) { a.removeUser("bob", any(d)); }, "POST", "/removeUser",
         R"({"username":"bob"})", ""},
        {"all packages", [&](auto& a, auto d) { a.listPackages("Ubuntu 20.04", any(d)); }, "GET",
         "/packages/all/ubuntu-20-04", "", ""},
        {"upgradable", [&](auto& a, auto d) { a.upgradablePackages("Debian GNU/Linux 12", any(d)); }, "GET",
         "/packages/upgradable/debian-gnu-linux-12", "", ""},
        {"search", [&](auto& a, auto d) { a.searchPackages("Ubuntu 20.04", "nginx light", any(d)); }, "POST",
         "/packages/search", R"({"distro":"ubuntu-20-04","query":"nginx light"})", ""},
        {"info", [&](auto& a, auto d) { a.getPackageInfo("Ubuntu 20.04", "nginx", any(d)); }, "POST",
         "/packages/getInfo", R"({"distro":"ubuntu-20-04","package":"nginx"})", ""},
        {"proxy",
         [&](auto& a, auto d) {
             // "op" is given first but sent after "n". The number stays a JSON number here, while
             // chown and chmod send theirs as strings.
             a.restProxyRequest({{"op", "ls"}, {"n", 2}}, any(d));
         },
         "POST", "/restProxy", R"({"n":2,"op":"ls"})", "application/json"},
    };
    // An empty body is no valid JSON for the operations that decode one, but their completions
    // still come, and this test looks only at the request.
    answer(R::reply(200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed so that the count of one and first() below refer to this case alone.
        rest().clearRequests();
        bool done = false;
        c.run(api, [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
        ASSERT_EQ(rest().requests().size(), 1);
        const HttpRequestRecord& r = rest().requests().first();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.headerCount("X-Kolvo-Token"), 1);
        EXPECT_EQ(r.header("X-Kolvo-Token"), kKey.toUtf8());
        // Sent as a custom request, a POST gets no default Content-Type from Qt.
        EXPECT_EQ(r.headerCount("Content-Type"), c.contentType.isEmpty() ? 0 : 1);
        EXPECT_EQ(r.header("Content-Type"), c.contentType);
        EXPECT_EQ(r.headerCount("Host"), 1);
        EXPECT_EQ(r.header("Host"), "localhost:" + QByteArray::number(agent.restPort()));
    }
}

TEST_F(KolvoGoAPITest, VersionIsReadFromAStringMemberWhateverTheStatus)
{
    // The member must be a string that is a whole 64-bit integer: a sign is accepted, a blank on
    // either side is not. A JSON number gives 0, and so does a numeric member beside a valid
    // version. Twenty nines exceed the largest qint64, which has 19 digits. The last row holds a
    // complete object, yet gives 0 because the transfer broke off.
    struct Case {
        R answer;
        qint64 version;
    } cases[] = {
        {R::reply(200, R"({"version":"12"})"), 12},
        {R::reply(500, R"({"version":"3"})"), 3},
        {R::reply(200, R"({"version":"+7"})"), 7},
        {R::reply(200, R"({"version":"-2"})"), -2},
        {R::reply(200, R"({"version":" 7"})"), 0},
        {R::reply(200, R"({"version":"7 "})"), 0},
        {R::reply(200, R"({"version":12})"), 0},
        {R::reply(200, R"({"version":"12","extra":1})"), 0},
        {R::reply(200, R"({"build":"4"})"), 0},
        {R::reply(200, R"({})"), 0},
        {R::reply(200, R"("12")"), 0},
        {R::reply(200, ""), 0},
        {R::reply(200, "<html>not json</html>"), 0},
        {R::reply(200, R"({"version":"99999999999999999999"})"), 0},
        {R::close(), 0},
        {R::truncated(200, R"({"version":"5"}      )"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body.toStdString());
        answer(c.answer);
        EXPECT_EQ(await<qint64>([&](auto done) { api.getVersion(done); }), c.version);
    }
}

TEST_F(KolvoGoAPITest, StatusRulesTellExactly200And2xxApart)
{
    // The two columns differ for 201, 204 and 299: chownFile and removeUser accept 200 alone,
    // setCaddyConfig the whole 2xx range. 299 and 300 mark the upper edge of that range.
    struct Case {
        R answer;
        bool exactly200;
        bool caddySet;
    } cases[] = {
        {R::reply(200), true, true},
        {R::reply(201), false, true},
        {R::reply(204), false, true},
        {R::reply(299), false, true},
        {R::reply(300), false, false},
        {R::reply(301), false, false},
        {R::reply(404), false, false},
        {R::reply(500), false, false},
        {R::reply(503), false, false},
        {R::close(), false, false},
        {R::truncated(200, "0123456789"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        answer(c.answer);
        EXPECT_EQ(await<bool>([&](auto done) { api.chownFile("/a", 1, 1, done); }), c.exactly200);
        EXPECT_EQ(await<bool>([&](auto done) { api.removeUser("bob", done); }), c.exactly200);
        const auto set = await<APIResult<bool>>([&](auto done) { api.setCaddyConfig({}, done); });
        EXPECT_EQ(set.ok(), c.caddySet);
        if (!set.ok()) {
            // Holds for the 503 row as well: only reading the Caddy configuration reports
            // serviceUnavailable, setting it does not.
            EXPECT_EQ(set.error(), APIManagerError::serverError);
        }
    }
}

TEST_F(KolvoGoAPITest, UnreachableAgentGivesEachOperationsFailureValue)
{
    const KolvoGoAPI gone(unusedPort(), kKey);
    // Each operation has its own way to fail: 0, false, no value, an empty text or list, or an
    // error code. Callers of those that return plain numbers, texts or lists cannot tell a failure
    // from an answer with that same value.
    EXPECT_EQ(await<qint64>([&](auto d) { gone.getVersion(d); }), 0);
    EXPECT_FALSE(await<bool>([&](auto d) { gone.chmodFile("/a", 493, d); }));
    EXPECT_EQ(await<std::optional<QString>>([&](auto d) { gone.getFileContents("/a", d); }), std::nullopt);
    // A null QString equals an empty one, so this checks only that the text is empty.
    EXPECT_EQ(await<QString>([&](auto d) { gone.getCrontab(d); }), QString());
    EXPECT_EQ(await<QStringList>([&](auto d) { gone.getUsersGroups("bob", d); }), QStringList());
    EXPECT_TRUE(await<QList<PackageViewModel>>([&](auto d) { gone.listPackages("Ubuntu", d); }).isEmpty());
    EXPECT_EQ(await<APIResult<std::optional<KolvoGoAPI::CaddyConfig>>>([&](auto d) { gone.getCaddyConfig(d); }).error(),
              APIManagerError::serverError);

    // A port that forms no URL: nothing is sent, the failure value comes at once.
    const KolvoGoAPI invalid(-1, kKey);
    EXPECT_FALSE(invalid.isValid());
    bool called = false;
    invalid.getVersion([&](qint64 v) {
        called = true;
        EXPECT_EQ(v, 0);
    });
    // No event loop ran since the call, so the callback must have been called before getVersion
    // returned.
    EXPECT_TRUE(called);
}

TEST_F(KolvoGoAPITest, TextAnswersAreTrimmedOrKeptAsTheOperationSays)
{
    // The status is ignored, so the text of a 404 is used like any other. For "  a  b \r\n" the
    // trimmed text is "a  b", and splitting it at each single space gives "a", "" and "b". An
    // empty answer therefore gives a list with one empty name, while an answer that is not UTF-8
    // gives an empty list.
    struct Case {
        R answer;
        std::optional<QString> trimmed; // getFileContents
        QString raw;                    // getCrontab and getPackageInfo
        QStringList groups;
    } cases[] = {
        {R::reply(200, "adm sudo docker\n"), "adm sudo docker", "adm sudo docker\n", {"adm", "sudo", "docker"}},
        {R::reply(404, "  a  b \r\n"), "a  b", "  a  b \r\n", {"a", "", "b"}},
        {R::reply(200, ""), "", "", {""}},
        {R::reply(200, "caf\xc3\xa9\n"),
         QString::fromUtf8("caf\xc3\xa9"),
         QString::fromUtf8("caf\xc3\xa9\n"),
         {QString::fromUtf8("caf\xc3\xa9")}},
        {R::reply(200, "\xff\xfe not text"), std::nullopt, "", {}},
        {R::close(), std::nullopt, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body.toStdString());
        answer(c.answer);
        // Only this operation tells an empty file, "", from a failure, which has no value;
        // getCrontab and getPackageInfo give an empty text for both.
        EXPECT_EQ(await<std::optional<QString>>([&](auto d) { api.getFileContents("/f", d); }), c.trimmed);
        EXPECT_EQ(await<QString>([&](auto d) { api.getCrontab(d); }), c.raw);
        EXPECT_EQ(await<QString>([&](auto d) { api.getPackageInfo("Debian", "nginx", d); }), c.raw);
        EXPECT_EQ(await<QStringList>([&](auto d) { api.getUsersGroups("bob", d); }), c.groups);
    }
}

TEST_F(KolvoGoAPITest, CaddyConfigNeedsAnArrayOfStringObjectsAndTellsUnavailableApart)
{
    using Config = KolvoGoAPI::CaddyConfig;
    const QByteArray list = R"([{"host":"a.org","root":"/srv/a"},{"host":"b.org"}])";
    const Config parsed = {{{"host", "a.org"}, {"root", "/srv/a"}}, {{"host", "b.org"}}};
    // The error is compared only for failing rows, so the {} in the successful ones is a
    // placeholder. A 503 decides before the body is looked at, even when that holds a valid list,
    // whereas a 404 with a valid list is accepted. One wrong element, such as the "b" in the third
    // row from the end of the failing bodies, spoils the whole answer.
    struct Case {
        R answer;
        std::optional<Config> config;
        APIManagerError error;
    } cases[] = {
        {R::reply(200, list), parsed, {}},
        {R::reply(404, list), parsed, {}},
        {R::reply(200, "[]"), Config{}, {}},
        {R::reply(503, list), std::nullopt, APIManagerError::serviceUnavailable},
        {R::reply(503, ""), std::nullopt, APIManagerError::serviceUnavailable},
        {R::reply(200, R"([{"host":1}])"), std::nullopt, APIManagerError::serverError},
        {R::reply(200, R"({"host":"a.org"})"), std::nullopt, APIManagerError::serverError},
        {R::reply(200, R"([{"host":"a.org"}, "b"])"), std::nullopt, APIManagerError::serverError},
        {R::reply(200, ""), std::nullopt, APIManagerError::serverError},
        {R::close(), std::nullopt, APIManagerError::serverError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body.toStdString());
        answer(c.answer);
        // Two layers: the result says whether the call succeeded, and the optional inside it holds
        // the configuration, which may be an empty list.
        const auto result = await<APIResult<std::optional<Config>>>([&](auto d) { api.getCaddyConfig(d); });
        ASSERT_EQ(result.ok(), c.config.has_value());
        if (result.ok()) {
            EXPECT_EQ(result.value(), c.config);
        } else {
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST_F(KolvoGoAPITest, PackageListsDecodeWholeOrNotAtAll)
{
    // An entry needs a name and a version, both strings, and one bad entry empties the whole list.
    // Additional members such as Arch are ignored, and so is the status. An empty result can thus
    // mean no packages, an unreadable answer or a lost connection.
    struct Case {
        R answer;
        QStringList names;
    } cases[] = {
        {R::reply(200, R"([{"PackageName":"nginx","PackageVersion":"1.22","Arch":"amd64"},
                           {"PackageName":"curl","PackageVersion":"7.88"}])"),
         {"nginx", "curl"}},
        {R::reply(500, R"([{"PackageName":"nginx","PackageVersion":"1.22"}])"), {"nginx"}},
        {R::reply(200, R"([{"PackageName":"nginx","PackageVersion":"1.22"},{"PackageName":"curl"}])"), {}},
        {R::reply(200, R"([{"PackageName":"nginx","PackageVersion":1}])"), {}},
        {R::reply(200, R"([{"PackageName":"nginx","PackageVersion":"1"}, 3])"), {}},
        {R::reply(200, R"({"PackageName":"nginx","PackageVersion":"1"})"), {}},
        {R::reply(200, "[]"), {}},
        {R::close(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body.toStdString());
        answer(c.answer);
        QStringList names;
        for (const auto& p : await<QList<PackageViewModel>>([&](auto d) { api.listPackages("Ubuntu 20.04", d); }))
            names.append(p.packageName);
        EXPECT_EQ(names, c.names);
    }
    // Search hits carry a description where the other lists carry a version, so each kind of entry
    // fails to decode as the other.
    answer(R::reply(200, R"([{"PackageName":"nginx","PackageDescription":"web server"}])"));
    const auto hits = await<QList<SearchPackageViewModel>>([&](auto d) { api.searchPackages("Debian", "web", d); });
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].packageDescription, QString("web server"));
    answer(R::reply(200, R"([{"PackageName":"nginx","PackageVersion":"1.22"}])")); // not a search hit
    EXPECT_TRUE(
        await<QList<SearchPackageViewModel>>([&](auto d) { api.searchPackages("Debian", "web", d); }).isEmpty());
}

TEST_F(KolvoGoAPITest, AnswersBeyondTheCapFailAsALostConnection)
{
    const qint64 cap = KolvoGoAPI::kMaxAnswerSize;
    const QByteArray version = R"({"version":"3"})";
    // JSON allows blanks after the value, so padding brings the answer to exactly the cap and
    // keeps it valid.
    const QByteArray atCap = version + QByteArray(cap - version.size(), ' ');

    answer(R::reply(200, atCap));
    EXPECT_EQ(await<qint64>([&](auto d) { api.getVersion(d); }), 3);
    // One byte over the cap. The extra blank is harmless to the JSON, so the 0 can come only from
    // the size.
    answer(R::reply(200, atCap + ' '));
    EXPECT_EQ(await<qint64>([&](auto d) { api.getVersion(d); }), 0);

    answer(R::reply(200, QByteArray(cap, 'a')));
    // The plain text shows that an answer of exactly the cap arrives whole; a single byte more
    // gives nothing at all, not a shortened text.
    EXPECT_EQ(await<QString>([&](auto d) { api.getCrontab(d); }).size(), cap);
    answer(R::reply(200, QByteArray(cap + 1, 'a')));
    EXPECT_EQ(await<QString>([&](auto d) { api.getCrontab(d); }), QString());

    // A proxied answer is passed on raw, so the cap is what keeps it bounded.
    answer(R::reply(200, QByteArray(cap + 1, 'a')));
    const auto proxied = await<APIResult<std::optional<QByteArray>>>([&](auto d) {
        api.restProxyRequest({{"cmd", "x"}}, d);
    });
    ASSERT_FALSE(proxied.ok());
    EXPECT_EQ(proxied.error(), APIManagerError::serverError);
}

TEST(PackageModels, EqualAndHashedByNameAlone)
{
    const PackageViewModel a("nginx", "1.22"), b("nginx", "1.24"), c("curl", "1.22");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Equal objects must have equal hashes, or hash containers would keep both. Qt's containers
    // use qHash and the standard ones std::hash, so both have to ignore the version.
    EXPECT_EQ(std::hash<PackageViewModel>()(a), std::hash<PackageViewModel>()(b));
    EXPECT_FALSE(a == c);
    // The two nginx entries count as one although their versions differ, which leaves nginx and
    // curl.
    EXPECT_EQ((QSet<PackageViewModel>{a, b, c}).size(), 2);
    EXPECT_EQ(SearchPackageViewModel("nginx", "x"), SearchPackageViewModel("nginx", "y"));
    const auto round = PackageViewModel::fromJson(a.toJson());
    ASSERT_TRUE(round);
    // Compared separately, because == looks at the name alone and would not notice a lost version.
    EXPECT_EQ(round->packageVersion, QString("1.22"));
}

TEST_F(KolvoGoAPITest, ProxyPassesRawAnswersAndLogsACurlLineWithoutTheKey)
{
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    struct Case {
        R answer;
        std::optional<QByteArray> body;
    } cases[] = {
        {R::reply(200, "{\"raw\": true}\n"), QByteArray("{\"raw\": true}\n")},
        {R::reply(204), QByteArray()},
        {R::reply(301, "moved"), std::nullopt},
        {R::reply(404, "{}"), std::nullopt},
        {R::close(), std::nullopt},
    };
    for (const Case& c : cases) {
        answer(c.answer);
        const auto result = await<APIResult<std::optional<QByteArray>>>([&](auto d) {
            // The empty QVariant becomes null in the JSON, as the expected curl line shows.
            api.restProxyRequest({{"cmd", "uptime"}, {"args", QVariantList{1, true, QVariant()}}}, d);
        });
        ASSERT_EQ(result.ok(), c.body.has_value());
        if (result.ok()) {
            EXPECT_EQ(result.value(), c.body);
        } else {
            EXPECT_EQ(result.error(), APIManagerError::serverError);
        }
    }
    // One line for each request, including those that failed, so logging does not depend on the
    // answer.
    ASSERT_EQ(lines.size(), std::size(cases));
    // A single arg() call fills both places of %1 with the port. The line leaves out the token
    // header, though the request carries it.
    const QString expected = QStringLiteral("Curl: curl \"http://127.0.0.1:%1/restProxy\" \\\n\t-X POST \\\n\t"
                                            "-H 'Host: localhost:%1' \\\n\t"
                                            "-H 'Content-Type: application/json' \\\n\t"
                                            "-d '{\"args\":[1,true,null],\"cmd\":\"uptime\"}'")
                                 .arg(agent.restPort());
    EXPECT_EQ(lines.first(), expected);

    // Values JSON cannot hold exactly: badData at once, nothing logged, nothing sent.
    lines.clear();
    rest().clearRequests();
    // JSON has no date, byte array or NaN. The last value hides a date in a map inside a list, so
    // the check has to go through nested values as well.
    for (const QVariant& bad : {QVariant(QDateTime::currentDateTimeUtc()), QVariant(QByteArray("x")), QVariant(qQNaN()),
                                QVariant(QVariantList{QVariantMap{{"d", QDate(2020, 1, 1)}}})}) {
        bool called = false;
        api.restProxyRequest({{"value", bad}}, [&](APIResult<std::optional<QByteArray>> r) {
            called = true;
            EXPECT_EQ(r.error(), APIManagerError::badData);
        });
        EXPECT_TRUE(called);
    }
    // The sink stays in place during this wait, so a line logged late would still be caught, as
    // would a late request.
    QTest::qWait(50);
    setLogSink(previous);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(rest().requests().isEmpty());
}

TEST(CurlString, RendersMethodHeadersAndBodyAndLeavesSecretsOut)
{
    // With the default method the line is the URL alone; HEAD is written as --head, and other
    // methods as -X.
    HttpRequest get;
    get.url = QUrl("http://localhost:4000/getVersion");
    EXPECT_EQ(get.curlString(), QString("curl \"http://localhost:4000/getVersion\""));

    HttpRequest head = get;
    head.method = "HEAD";
    EXPECT_EQ(head.curlString(), QString("curl \"http://localhost:4000/getVersion\" --head"));

    HttpRequest put = get;
    // Of the four headers only Accept is printed: Cookie, the token and Authorization are left out
    // together with their values.
    put.method = "PUT";
    put.setHeader("Cookie", "session=1");
    put.setHeader("Accept", "*/*");
    put.setHeader("X-Kolvo-Token", "secret-token");
    put.setHeader("Authorization", "Basic c2VjcmV0");
    put.body = QByteArray("it's \"raw\"");
    EXPECT_EQ(put.curlString(), QString("curl \"http://localhost:4000/getVersion\" \\\n\t-X PUT \\\n\t"
                                        "-H 'Accept: */*' \\\n\t-d 'it's \"raw\"'"));

    HttpRequest binary = get;
    binary.method = "POST";
    // The length is given because the second byte is zero. These bytes are not valid UTF-8, so the
    // line has no -d part at all.
    binary.body = QByteArray("\xff\x00", 2);
    EXPECT_EQ(binary.curlString(), QString("curl \"http://localhost:4000/getVersion\" \\\n\t-X POST"));

    // A request without a URL gives an empty text, not a bare curl command.
    EXPECT_EQ(HttpRequest{}.curlString(), QString());
}

TEST_F(KolvoGoAPITest, CompletionsRunAfterTheClientIsReleased)
{
    answer(R::reply(200, R"({"version":"4"})"));
    // Neither the answer's 4 nor the failure value 0 equals -1, so the wait below ends in both
    // cases.
    qint64 version = -1;
    {
        // The client is destroyed before the event loop runs again, so the answer can arrive only
        // afterwards. The pending request must therefore not rely on the client object.
        const KolvoGoAPI shortLived(agent.restPort(), kKey);
        shortLived.getVersion([&](qint64 v) { version = v; });
    }
    ASSERT_TRUE(spinUntil([&] { return version != -1; }));
    EXPECT_EQ(version, 4);
}

TEST_F(KolvoGoAPITest, TheAccessKeyNeverReachesTheLog)
{
    // The sink collects into this list, so it must be put back before the list goes out of scope.
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    answer(R::reply(200, "{}"));
    await<qint64>([&](auto d) { api.getVersion(d); });
    // The password is part of this request's body, which is why the loop below searches for it
    // too.
    await<bool>([&](auto d) { api.addNewUser("bob", "Bob", "hunter2", "/bin/sh", false, d); });
    EXPECT_TRUE(await<APIResult<std::optional<QByteArray>>>([&](auto d) {
                    api.restProxyRequest({{"k", "v"}}, d);
                }).ok());
    // Building a client with an unusable port logs a line at once, so this has to come before the
    // old sink is restored.
    const KolvoGoAPI invalid(-5, kKey);
    setLogSink(previous);
    EXPECT_EQ(lines.size(), 2); // the curl line and the unusable address
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("X-Kolvo-Token"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    }
}
