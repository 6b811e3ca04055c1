// What the view tells its host, and the host protocol's defaults: links and the bell.
#include "TerminalViewFixture.h"
#include "platform/Log.h"
#include "platform/UrlOpener.h"

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

// A host that keeps the protocol's defaults for links and the bell.
class DefaultsHost : public TerminalViewDelegate {
public:
    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const QString&) override {}
    void send(TerminalView&, std::span<const std::uint8_t>) override {}
    void scrolled(TerminalView&, double) override {}
};

// The opener, the bell hook and the log sink are replaced through static or free functions, so
// they outlive any one view. Each test swaps in recorders and puts the former ones back, because
// the lambdas hold this fixture's address and must not outlast it.
class Recorders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The displaced opener is returned and kept for TearDown. Answering true reports a
        // successful open, so an accepted link should leave the log empty.
        m_opener = UrlOpener::replace([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        m_bell = TerminalViewDelegate::replaceBell([this] { ++beeps; });
        m_log = setLogSink([this](const QString& line) { logged.push_back(line); });
    }
    void TearDown() override
    {
        // Restores the opener found before SetUp, even when a test has put in another one
        // meanwhile.
        UrlOpener::replace(m_opener);
        TerminalViewDelegate::replaceBell(m_bell);
        setLogSink(m_log);
    }

    std::vector<QUrl> opened;
    std::vector<QString> logged;
    int beeps = 0;

private:
    UrlOpener::Opener m_opener;
    TerminalViewDelegate::BellHook m_bell;
    LogSink m_log;
};

using TerminalViewLinks = Recorders;
using TerminalViewBell = Recorders;

TEST_F(TerminalViewLinks, TheDefaultOpensTheUrlAsGivenAndOnlyWebAndMail)
{
    struct Case {
        const char* link;
        const char* opened; // nullptr: refused
    };
    const std::vector<Case> cases = {
        {"https://example.com/", "https://example.com/"},
        {"http://example.com/a b", "http://example.com/a%20b"},
        // Already escaped: not escaped a second time.
        {"http://example.com/a%20b", "http://example.com/a%20b"},
        {"https://example.com/p?q=a%26b&r=1#part-2", "https://example.com/p?q=a%26b&r=1#part-2"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ssh://host/", nullptr},
        {"/home/user/.ssh/id_ed25519", nullptr},
        {"", nullptr},
        {"http://", nullptr},
    };
    TerminalView view;
    DefaultsHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        logged.clear();
        host.requestOpenLink(view, QString::fromUtf8(c.link), {{QStringLiteral("id"), QStringLiteral("x")}});
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            // The fully encoded form is compared because the default one turns %20 back into a
            // space, which would blur the difference between the escaped and unescaped cases.
            EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened));
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(logged.size(), 1u);
        }
    }
    // The fragment stays a fragment.
    opened.clear();
    host.requestOpenLink(view, QStringLiteral("https://example.com/doc#section"), {});
    ASSERT_EQ(opened.size(), 1u);
    // Had the # been escaped to %23, the fragment would be empty and the path would read
    // /doc#section.
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("section"));
    EXPECT_EQ(opened[0].path(), QStringLiteral("/doc"));
}

TEST_F(TerminalViewLinks, AFailedOpenIsLogged)
{
    // Stands in for a desktop that refuses the link. The returned recorder can be dropped, since
    // TearDown restores from its own saved copy.
    UrlOpener::replace([](const QUrl&) { return false; });
    TerminalView view;
    DefaultsHost host;
    host.requestOpenLink(view, QStringLiteral("https://example.com/"), {});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("https://example.com/")));
}

TEST_F(TerminalViewBell, BelReachesTheHostAndTheDefaultBeeps)
{
    auto view = makeView(20, 3);
    // No host: nothing beeps.
    view->feed(std::string_view("\a"));
    EXPECT_EQ(beeps, 0);

    DefaultsHost defaults;
    view->setTerminalDelegate(&defaults);
    // Two BELs in one feed must give two beeps: bells are not merged the way redraws are.
    view->feed(std::string_view("\a\a"));
    EXPECT_EQ(beeps, 2);

    RecordingViewDelegate recorder;
    view->setTerminalDelegate(&recorder);
    view->feed(std::string_view("\a"));
    EXPECT_EQ(recorder.bells, 1);
    // The count stays at 2 because RecordingViewDelegate overrides bell(), so the default that
    // calls the hook is not reached.
    EXPECT_EQ(beeps, 2);
}

TEST(TerminalViewHost, TitlesAndRepliesReachTheHostAndNothingWithoutOne)
{
    auto view = makeView(20, 3);
    // With no host, titles, bells and replies go nowhere.
    view->feed(std::string_view("\x1b]2;nobody\a\x1b[c\a"));

    RecordingViewDelegate host;
    view->setTerminalDelegate(&host);
    view->feed(std::string_view("\x1b]2;the title\a\x1b]1;icon only\a"));
    // Only the OSC 2 title arrives: OSC 1 names the icon alone, and the title fed before there was
    // a host is not delivered late.
    EXPECT_EQ(host.titles, std::vector<QString>{QStringLiteral("the title")});
    view->feed(std::string_view("\x1b[5n"));
    // The status query gets the single reply. The answer to the earlier device attributes query
    // was dropped, not queued for the next host.
    EXPECT_EQ(host.sent, std::vector<std::string>{"\x1b[0n"});
}

} // namespace
} // namespace kolvo::test
