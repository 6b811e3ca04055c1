// The news feed client against a local HTTP server and a local TLS server, and the seen flags.
#include "connection/KolvoNewsAPI.h"
#include "platform/UserDefaults.h"
#include "support/HttpStandIn.h"
#include "support/TestCertificate.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// Runs one getNews call to its end and hands back the delivered list. When no callback comes, the
// failed expectation marks the test and the result falls back to an empty list, so a caller that
// expects an empty list still cannot pass unnoticed.
QList<NewsDataModel> fetch()
{
    std::optional<QList<NewsDataModel>> out;
    int calls = 0;
    // The client is a temporary that dies at the end of this statement, while the answer is
    // awaited afterwards, so a request has to outlive the object that started it.
    KolvoNewsAPI().getNews([&](QList<NewsDataModel> items) {
        out = std::move(items);
        ++calls;
    });
    EXPECT_TRUE(spinUntil([&] { return calls > 0; }));
    // Leaves 20 ms for a second callback to turn up; without the pause the count would be read the
    // moment the first one arrived.
    QTest::qWait(20);
    EXPECT_EQ(calls, 1);
    return out.value_or(QList<NewsDataModel>{});
}

// Keeps the order of the items, so comparing with {3, -1} checks the order as well as the content.
QList<qint64> ids(const QList<NewsDataModel>& items)
{
    QList<qint64> out;
    for (const auto& i : items)
        out.append(i.id);
    return out;
}

class NewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is known once the server listens, so this precedes the address below. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(site.listen());
        AppSettings::setString("newsFeedAddress", QStringLiteral("http://localhost:%1").arg(site.port()));
    }
    HttpStandIn site;
};

} // namespace

TEST_F(NewsTest, FeedDecodesWholeOrGivesTheEmptyList)
{
    // The valid feed: a negative id and a member the model does not know must both be accepted.
    const QByteArray two = R"([{"id":3,"info":"Kolvo 2 is out","url":"https://example.org/news/3"},
                               {"id":-1,"info":"Older","url":"https://example.org/news/1","extra":true}])";
    // An empty ids list stands for a refused feed as well as for an empty one. In the row with one
    // bad item, mid(1, n) with n the index of the first closing brace copies bytes 1 to n, which
    // is the whole first item, so the item holding nothing but an id is what spoils the array.
    struct Case {
        const char* name;
        HttpAnswer answer;
        QList<qint64> ids;
    } cases[] = {
        {"two items in file order", HttpAnswer::reply(200, two), {3, -1}},
        {"status is not looked at", HttpAnswer::reply(404, two), {3, -1}},
        {"empty array", HttpAnswer::reply(200, "[]"), {}},
        {"url that is no address", HttpAnswer::reply(200, R"([{"id":1,"info":"x","url":"http://exa mple.org"}])"), {}},
        {"empty url", HttpAnswer::reply(200, R"([{"id":1,"info":"x","url":""}])"), {}},
        {"missing info", HttpAnswer::reply(200, R"([{"id":1,"url":"https://e.org"}])"), {}},
        {"id as text", HttpAnswer::reply(200, R"([{"id":"1","info":"x","url":"https://e.org"}])"), {}},
        {"fractional id", HttpAnswer::reply(200, R"([{"id":1.5,"info":"x","url":"https://e.org"}])"), {}},
        {"one bad item spoils all", HttpAnswer::reply(200, "[" + two.mid(1, two.indexOf('}')) + ",{\"id\":2}]"), {}},
        {"object, not array", HttpAnswer::reply(200, R"({"id":1,"info":"x","url":"https://e.org"})"), {}},
        {"error page", HttpAnswer::reply(500, "<html>oops</html>"), {}},
        {"no answer", HttpAnswer::close(), {}},
        {"broken off", HttpAnswer::truncated(200, two), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.setAnswer("GET", "/news.json", c.answer);
        EXPECT_EQ(ids(fetch()), c.ids);
    }
    // The last row left a broken-off answer in place, so the good one is set again. This pass
    // looks at text and address, which ids() drops.
    site.setAnswer("GET", "/news.json", HttpAnswer::reply(200, two));
    const QList<NewsDataModel> items = fetch();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].info, QString("Kolvo 2 is out"));
    EXPECT_EQ(items[0].url, QUrl("https://example.org/news/3"));
}

TEST_F(NewsTest, RequestIsAPlainGetOfNewsJsonUnderTheSiteRoot)
{
    // The root is given without and with a final slash; both must lead to /news.json, not to a
    // doubled slash.
    for (const QString& root : {QStringLiteral("http://localhost:%1"), QStringLiteral("http://localhost:%1/")}) {
        // Drops the record of the previous round, so that the count of one below belongs to this
        // fetch.
        site.clearRequests();
        AppSettings::setString("newsFeedAddress", root.arg(site.port()));
        site.setAnswer("GET", "/news.json", HttpAnswer::reply(200, "[]"));
        fetch();
        ASSERT_EQ(site.requests().size(), 1);
        const HttpRequestRecord& r = site.requests().first();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/news.json");
        EXPECT_TRUE(r.body.isEmpty());
        // The news request must carry neither a token nor an authorization header.
        EXPECT_EQ(r.headerCount("X-Kolvo-Token"), 0);
        EXPECT_EQ(r.headerCount("Authorization"), 0);
    }
}

TEST_F(NewsTest, MissingAddressOrOversizedFeedGivesTheEmptyList)
{
    AppSettings::setString("newsFeedAddress", "");
    EXPECT_TRUE(fetch().isEmpty());
    AppSettings::setString("newsFeedAddress", "not an address");
    EXPECT_TRUE(fetch().isEmpty());
    // No request was cleared in between, so this covers both bad addresses above: neither may end
    // up at the server that SetUp started.
    EXPECT_TRUE(site.requests().isEmpty());

    AppSettings::setString("newsFeedAddress", QStringLiteral("http://localhost:%1").arg(site.port()));
    // The info text alone is kMaxBody + 10 bytes, so the body passes the limit whatever surrounds
    // it. The JSON is otherwise well formed, which leaves size as the reason for the empty list.
    QByteArray huge =
        R"([{"id":1,"info":")" + QByteArray(KolvoNewsAPI::kMaxBody + 10, 'a') + R"(","url":"https://e.org"}])";
    site.setAnswer("GET", "/news.json", HttpAnswer::reply(200, huge));
    EXPECT_TRUE(fetch().isEmpty());
}

TEST_F(NewsTest, FeedOverTlsNeedsATrustedCertificate)
{
    QString why;
    const auto cert = TestCertificate::make(&why);
    ASSERT_TRUE(cert) << why.toStdString();
    HttpStandIn tls;
    ASSERT_TRUE(tls.listenTls(cert->serverConfiguration()));
    tls.setAnswer("GET", "/news.json", HttpAnswer::reply(200, R"([{"id":9,"info":"tls","url":"https://e.org/9"}])"));
    AppSettings::setString("newsFeedAddress", QStringLiteral("https://localhost:%1").arg(tls.port()));

    // The accepted case comes first: it shows that the TLS path works here, so the later refusal
    // cannot be put down to TLS failing in general.
    cert->trustInThisProcess();
    EXPECT_EQ(ids(fetch()), QList<qint64>{9});

    // A certificate nobody trusts is refused, and nothing is asked of that server.
    const auto stranger = TestCertificate::make(&why);
    ASSERT_TRUE(stranger) << why.toStdString();
    HttpStandIn impostor;
    ASSERT_TRUE(impostor.listenTls(stranger->serverConfiguration()));
    // The answer is well formed, so a client that went through with the connection would return id
    // 9 instead of an empty list.
    impostor.setAnswer("GET", "/news.json", HttpAnswer::reply(200, R"([{"id":9,"info":"x","url":"https://e.org"}])"));
    AppSettings::setString("newsFeedAddress", QStringLiteral("https://localhost:%1").arg(impostor.port()));
    EXPECT_TRUE(fetch().isEmpty());
    EXPECT_TRUE(impostor.requests().isEmpty());
}

// The flag hangs on the id alone: another text and address with id 12 count as seen, while the
// same text and address with id 13 do not.
TEST(NewsSeenFlags, StoredUnderTheItemsKeyForEveryValueWithThatId)
{
    const NewsDataModel item{12, "info", QUrl("https://e.org/12")};
    EXPECT_EQ(item.seenKey(), QString("com.vestrel.kolvo.news.12"));
    EXPECT_EQ((NewsDataModel{-1, "", QUrl("https://e.org")}).seenKey(), QString("com.vestrel.kolvo.news.-1"));
    // Needs a store without a flag for id 12; a value left there by an earlier run would fail this
    // line.
    EXPECT_FALSE(item.hasBeenSeen());
    item.markSeen();
    EXPECT_TRUE(item.hasBeenSeen());
    EXPECT_TRUE((NewsDataModel{12, "other text", QUrl("https://e.org/other")}).hasBeenSeen());
    EXPECT_FALSE((NewsDataModel{13, "info", QUrl("https://e.org/12")}).hasBeenSeen());
    // Reads the store through the literal key, so a change of key format shows up here, where it
    // would otherwise make stored flags unreachable.
    EXPECT_TRUE(UserDefaults::value("com.vestrel.kolvo.news.12").toBool());

    const auto round = NewsDataModel::fromJson(item.toJson());
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, item);
}
