// Newsletter sign-up against a local TLS server whose throwaway certificate only this test
// trusts, with the API key in the real keychain of scripts/test-env.
#include "connection/Mailchimp.h"
#include "platform/KeychainStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "support/HttpStandIn.h"
#include "support/MailingListService.h"
#include "support/TestCertificate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;
using namespace kolvo::test;

namespace {

const QString kApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// SetUp starts the TLS service and then diverts the log into `logged`; subscribe() turns the
// callback into a return value for the tests, and expectFailure() holds the one error that all
// failures share.
class MailchimpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper answers with an empty string on success and otherwise with the reason, which
        // becomes the failure message.
        const QString why = test::startMailingListService(cert, service, kApiKey);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        previous = setLogSink([this](const QString& line) { logged.append(line); });
    }
    void TearDown() override
    {
        setLogSink(previous);
        // TearDown also runs after a failed assertion in the test body, so the key is searched for
        // in the log of every test of this fixture, including those for failures.
        for (const QString& line : logged)
            EXPECT_FALSE(line.contains(kApiKey)) << line.toStdString();
    }
    // Uses EXPECT and not ASSERT because fatal assertions need a function that returns void.
    Result<bool> subscribe(const QString& email)
    {
        std::optional<Result<bool>> out;
        int calls = 0;
        Mailchimp::subscribe(email, [&](Result<bool> r) {
            out.emplace(std::move(r));
            ++calls;
        });
        EXPECT_TRUE(spinUntil([&] { return calls > 0; }));
        // A short extra wait, so that a second completion would be counted and fail the check
        // below.
        QTest::qWait(20);
        EXPECT_EQ(calls, 1);
        // The placeholder error has another domain and code than the real ones, so a completion
        // that never came cannot pass as an expected failure.
        return out.value_or(Result<bool>(Error{"test", -1, "no completion"}));
    }
    // A fatal check here leaves only this helper; the calling test goes on.
    static void expectFailure(const Result<bool>& r)
    {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().domain, QString("com.vestrel.kolvo"));
        EXPECT_EQ(r.error().code, 1);
    }

    std::optional<TestCertificate> cert;
    HttpStandIn service;
    LogSink previous;
    QStringList logged;
};

} // namespace

TEST_F(MailchimpTest, SuccessOnlyForStatus200)
{
    // Only 200 counts. 201 fails although it is a success status, 301 fails as well, and close()
    // stands for a connection that ends without an answer.
    struct Case {
        HttpAnswer answer;
        bool ok;
    } cases[] = {
        {HttpAnswer::reply(200, R"({"id":"x"})"), true},
        {HttpAnswer::reply(201), false},
        {HttpAnswer::reply(400, R"({"title":"Member Exists"})"), false},
        {HttpAnswer::reply(500), false},
        {HttpAnswer::reply(301), false},
        {HttpAnswer::close(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        service.setDefaultAnswer(c.answer);
        const Result<bool> r = subscribe("ann@example.org");
        if (c.ok) {
            ASSERT_TRUE(r.ok());
            EXPECT_TRUE(r.value());
        } else {
            expectFailure(r);
        }
    }
}

TEST_F(MailchimpTest, RequestCarriesTheAddressAndTheBasicCredential)
{
    service.setDefaultAnswer(HttpAnswer::reply(200));
    // The empty address is sent as it is and succeeds here: subscribe() leaves judging the address
    // to the service.
    for (const QString& email : {QStringLiteral("ann@example.org"), QString()}) {
        service.clearRequests();
        ASSERT_TRUE(subscribe(email).ok());
        ASSERT_EQ(service.requests().size(), 1);
        const HttpRequestRecord& r = service.requests().first();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/3.0/lists/a1b2c3/members/");
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // Comparing parsed objects ignores key order and spacing but still fails on a missing or
        // additional member.
        EXPECT_EQ(body, (QJsonObject{{"email_address", email}, {"status", "subscribed"}}));
        EXPECT_EQ(r.headerCount("Authorization"), 1);
        // The stored key has no suffix, so the client has to append "-us7" itself before encoding
        // the pair.
        EXPECT_EQ(r.header("Authorization"),
                  "Basic " + QByteArray("anystring:" + kApiKey.toUtf8() + "-us7").toBase64());
        EXPECT_EQ(r.headerCount("Content-Type"), 0);
    }
}

TEST_F(MailchimpTest, UntrustedCertificateOrNoServiceFails)
{
    // A second certificate nobody trusts: TLS is verified, nothing is sent.
    const auto stranger = TestCertificate::make();
    ASSERT_TRUE(stranger);
    HttpStandIn impostor;
    ASSERT_TRUE(impostor.listenTls(stranger->serverConfiguration()));
    // The impostor would answer 200, so only the certificate check can make this sign-up fail. Its
    // empty request list shows that neither address nor credential was sent.
    impostor.setDefaultAnswer(HttpAnswer::reply(200));
    AppSettings::setString("mailingListHost", QStringLiteral("localhost:%1").arg(impostor.port()));
    expectFailure(subscribe("ann@example.org"));
    EXPECT_TRUE(impostor.requests().isEmpty());

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    AppSettings::setString("mailingListHost", QStringLiteral("localhost:%1").arg(closed));
    expectFailure(subscribe("ann@example.org"));
}

TEST_F(MailchimpTest, MissingSettingsFailWithoutSending)
{
    service.setDefaultAnswer(HttpAnswer::reply(200));
    struct Case {
        const char* setting;
        QString value;
    } cases[] = {{"mailingListHost", ""},
                 {"mailingListHost", "user@localhost"},
                 {"mailingListId", ""},
                 {"mailingListDataCentre", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each case breaks one setting and then restores it, so a failure is due to that setting
        // alone and the keychain step below starts from a complete configuration.
        const QString kept = AppSettings::string(c.setting);
        AppSettings::setString(c.setting, c.value);
        expectFailure(subscribe("ann@example.org"));
        AppSettings::setString(c.setting, kept);
    }
    ASSERT_TRUE(KeychainStore::remove(AppSettings::kMailingListApiKeyAccount));
    expectFailure(subscribe("ann@example.org"));
    // The service would have answered 200 to any request, so this confirms that all five attempts
    // stopped before sending.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(logged.contains("Newsletter sign-up is not configured"));
}

// Needs no fixture, as membersUrl() gets everything it uses as arguments.
TEST(MailchimpUrl, ListIdIsOnePathSegment)
{
    EXPECT_EQ(Mailchimp::membersUrl("us7.api.example.com", "a1b2"),
              QUrl("https://us7.api.example.com/3.0/lists/a1b2/members/"));
    // The slash and the question mark must be escaped, or this id would climb out of /lists/ and
    // start a query. FullyEncoded keeps the escapes visible for the comparison.
    EXPECT_EQ(Mailchimp::membersUrl("h.example", "../x?y").toString(QUrl::FullyEncoded),
              QString("https://h.example/3.0/lists/..%2Fx%3Fy/members/"));
    // An empty URL is the sign of an unusable host, whether it is missing or carries a path.
    EXPECT_TRUE(Mailchimp::membersUrl("", "a").isEmpty());
    EXPECT_TRUE(Mailchimp::membersUrl("h.example/path", "a").isEmpty());
}
