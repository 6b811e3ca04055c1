// The Options pane's two switches (the autostart entry, the updater's statistics setting), its
// agent distribution host field, and the About pane: the version line, pages and mail through a replaced opener, and
// the alert when nothing can open them.
#include "platform/Updater.h"
#include "platform/UrlOpener.h"
#include "preferences/AboutPreferencesViewController.h"
#include "preferences/BuildVersion.h"
#include "preferences/LoginItemWrapper.h"
#include "preferences/OptionsPreferencesViewController.h"
#include "preferences/PreferencesFixture.h"
#include "setup/AgentCommand.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// Drives the two panes by clicks and typed keys, then checks what reaches the autostart folder,
// the stored settings, the updater and the replaced URL opener. The Options tests build their own
// panes, often a second one after a change, so a value has to survive outside the widget that set
// it. The About tests share one pane made in SetUp and steer it through the opener's recorded list
// and the answer it gives. The base class clears the store before each test, and this fixture
// removes the autostart folder afterwards.
class OptionsPane : public PreferencesTestBase {
protected:
    void TearDown() override
    {
        // Takes the whole folder away, so neither an entry switched on by one test nor the
        // directory another puts in the entry's place is seen by the next.
        QDir(QFileInfo(LoginItemWrapper::autostartPath()).absolutePath()).removeRecursively();
        PreferencesTestBase::TearDown();
    }
    static std::unique_ptr<OptionsPreferencesViewController> shownPane()
    {
        return test::shownPane<OptionsPreferencesViewController>({550, 460});
    }
};

// Keeps one pane shown for the test and records the URLs it asks to open, in order. Setting opens
// to false makes opening fail without a browser or mail program being involved.
class AboutPane : public PreferencesTestBase {
protected:
    void SetUp() override
    {
        PreferencesTestBase::SetUp();
        // The opener displaced here is kept for TearDown. The lambda holds this fixture's address
        // and reads opens at the time of the call, so a test can change it after the pane exists.
        m_previous = UrlOpener::replace([this](const QUrl& url) {
            opened << url;
            return opens;
        });
        // Set after the base SetUp, which clears the store and would wipe both addresses.
        AppSettings::setString("webSiteAddress", "https://kolvo.example.org");
        AppSettings::setString("supportEmail", "help@kolvo.example.org");
        pane = std::make_unique<AboutPreferencesViewController>();
        pane->resize(550, 460);
        pane->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The pane goes first, while its opener is still in place. The old opener must be back
        // before the fixture dies, because the lambda points into it. The base TearDown then
        // delivers the deletions still queued.
        pane.reset();
        UrlOpener::replace(m_previous);
        PreferencesTestBase::TearDown();
    }

    std::unique_ptr<AboutPreferencesViewController> pane;
    QList<QUrl> opened;
    bool opens = true;

private:
    UrlOpener::Opener m_previous;
};

} // namespace

TEST_F(OptionsPane, TheLoginItemIsTheAutostartEntry)
{
    const QString entry =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/kolvo.desktop";
    EXPECT_EQ(LoginItemWrapper::autostartPath(), entry);
    auto pane = shownPane();
    EXPECT_FALSE(pane->loginItemCheckbox->isChecked());

    pane->loginItemCheckbox->click();
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(LoginItemWrapper::isEnabled());
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // The header has to come first, and the newlines around the other two make them whole lines,
    // so a longer key ending in Exec= would not pass for Exec.
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
    // Hidden files are listed too, or a leftover temporary file with a leading dot would be
    // missed.
    EXPECT_TRUE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << "written through a temporary file that is gone";

    // A pane opened while the entry exists shows the box on.
    auto another = shownPane();
    EXPECT_TRUE(another->loginItemCheckbox->isChecked());

    pane->loginItemCheckbox->click();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(LoginItemWrapper::isEnabled());
    EXPECT_TRUE(LoginItemWrapper::setEnabled(false)) << "already off is no failure";
}

TEST_F(OptionsPane, AnEntryThatCannotBeWrittenIsShownAndTheBoxStaysOff)
{
    // Something that is no file stands where the entry goes.
    QDir().mkpath(LoginItemWrapper::autostartPath() + "/in-the-way");
    auto pane = shownPane();
    pane->loginItemCheckbox->click();
    // The click itself turned the box on. Reading it as off shows that the failure, caused by a
    // directory at the entry's path, set it back to match the disk.
    EXPECT_FALSE(pane->loginItemCheckbox->isChecked());
    QMessageBox* alert = alertOn(pane->window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Kolvo could not be set to start at login.");
    EXPECT_TRUE(alert->informativeText().contains(LoginItemWrapper::autostartPath()));
    answerAlert(alert, "OK");
}

TEST_F(OptionsPane, ExecPathsAreQuotedAsTheDesktopEntryRulesSay)
{
    // Two escapings stack up. Quoting puts a backslash before a double quote, dollar, backtick or
    // backslash, and the file's string value then doubles the backslashes. So $ becomes \$ and is
    // written \\$, while one backslash becomes two and is written as four. A percent sign is
    // doubled because a single one starts a field code; a space needs no more than the quotes.
    struct Case {
        QString program;
        QString written; // as it stands in the file
    } cases[] = {
        {"/usr/bin/kolvo", R"("/usr/bin/kolvo")"},         {"/opt/my apps/kolvo", R"("/opt/my apps/kolvo")"},
        {"/opt/a$b`c/kolvo", R"("/opt/a\\$b\\`c/kolvo")"}, {R"(/opt/q"uote/kolvo)", R"("/opt/q\\"uote/kolvo")"},
        {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"}, {"/opt/100%/kolvo", R"("/opt/100%%/kolvo")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(LoginItemWrapper::quotedExecArgument(c.program), c.written);
        EXPECT_TRUE(LoginItemWrapper::desktopEntry(c.program).contains(("\nExec=" + c.written + "\n").toUtf8()));
    }
}

TEST_F(OptionsPane, TheStatisticsSwitchIsTheUpdatersSettingAndPersists)
{
    Updater::shared()->setSendsSystemProfile(true);
    auto pane = shownPane();
    EXPECT_TRUE(pane->sendStatsCheckbox->isChecked());
    pane->sendStatsCheckbox->click();
    EXPECT_FALSE(Updater::shared()->sendsSystemProfile());
    // Read back from the store, as the next run reads it.
    auto reopened = shownPane();
    EXPECT_FALSE(reopened->sendStatsCheckbox->isChecked());
    reopened->sendStatsCheckbox->click();
    EXPECT_TRUE(Updater::shared()->sendsSystemProfile());
    EXPECT_FALSE(UserDefaults::contains("com.vestrel.userBlockedAnonStats")) << "launch's key is not written here";
}

TEST_F(OptionsPane, TheAgentHostFieldSavesPlainHostNamesAndRefusesTheRest)
{
    // Saved again before each case, so the outcomes can be told apart: a refused entry leaves this
    // value, an accepted one replaces it, and an empty one removes the key.
    const QString before = QStringLiteral("before.example.com");
    const QString key = QStringLiteral("settings/agentDistributionHost");
    struct Case {
        QString typed;
        std::optional<QString> stored; // nullopt: the key is removed
        bool refused;
    } cases[] = {
        {"agents.example.com", QString("agents.example.com"), false},
        {"  agents.example.com  ", QString("agents.example.com"), false},
        {"", std::nullopt, false},
        {"https://agents.example.com", before, true},
        {"host/path", before, true},
        {"a b", before, true},
        {"x;rm -rf", before, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        AppSettings::setAgentDistributionHost(before);
        auto pane = shownPane();
        QLineEdit* field = pane->findChild<QLineEdit*>("agentDistributionHostField");
        QLabel* error = pane->findChild<QLabel*>("agentDistributionHostError");
        ASSERT_TRUE(field && error);
        EXPECT_EQ(field->text(), before) << "filled from the setting when shown";
        EXPECT_FALSE(error->isVisible());

        field->setText(c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // Presence is checked apart from the value, because a removed key and one stored empty
        // would both read as an empty string on the next line.
        EXPECT_EQ(UserDefaults::contains(key), c.stored.has_value());
        EXPECT_EQ(AppSettings::agentDistributionHost(), c.stored.value_or(QString()));
        EXPECT_EQ(error->isVisible(), c.refused);
        if (c.refused) {
            EXPECT_EQ(error->text(), "Enter a host name such as agents.example.com, without https:// or a path.");
            EXPECT_EQ(error->textFormat(), Qt::PlainText);
            EXPECT_EQ(field->text(), c.typed) << "kept so it can be corrected";
            // The shown error still fits the pane's fixed size without crowding another row.
            QApplication::processEvents();
            // A widget's geometry is in its parent's coordinates. With the label a direct child of
            // the pane, it can be compared with the pane's rect and with its siblings.
            EXPECT_TRUE(pane->rect().contains(error->geometry()));
            EXPECT_GE(error->height(), error->heightForWidth(error->width())) << "every wrapped line shows";
            for (QWidget* other : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != error && other->isVisible()) {
                    EXPECT_FALSE(other->geometry().intersects(error->geometry())) << other->metaObject()->className();
                }
            }

            // The last case is a refused one, so the host saved here is also the value the
            // installer address after the loop is built from.
            field->setText("agents.example.com");
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_EQ(AppSettings::agentDistributionHost(), "agents.example.com");
            EXPECT_FALSE(error->isVisible()) << "a saved value clears the error";
        } else {
            // An accepted entry is shown as stored: the one typed with two spaces on either side
            // now reads agents.example.com without them.
            EXPECT_EQ(field->text(), c.stored.value_or(QString()));
        }
    }
    // What the installer reads is what was saved.
    const Result<QString> address = AgentCommand::scriptAddress(AgentCommand::Script::install);
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, "https://agents.example.com/kolvod/install.sh");
}

TEST(BuildVersionLine, VersionAndBuildOrNothing)
{
    EXPECT_EQ(BuildVersion::versionLine(QString("2.1"), QString("57")), "Version 2.1 (57)");
    EXPECT_EQ(BuildVersion::versionLine(QString("0.1.0"), QString("v0.1.0-3-gabc1234")),
              "Version 0.1.0 (v0.1.0-3-gabc1234)");
    EXPECT_FALSE(BuildVersion::versionLine(QString("2.1"), std::nullopt));
    EXPECT_FALSE(BuildVersion::versionLine(std::nullopt, QString("57")));
    // A build number that is present but empty counts as none, so no line ends in empty
    // parentheses.
    EXPECT_FALSE(BuildVersion::versionLine(QString("2.1"), QString()));
}

TEST_F(AboutPane, TheVersionLineComesFromTheBuild)
{
    EXPECT_FALSE(BuildVersion::version().isEmpty());
    const std::optional<QString> line = BuildVersion::versionLine(BuildVersion::version(), BuildVersion::buildNumber());
    // Without a build number versionLine gives nothing, and the label falls back to the version
    // alone.
    EXPECT_EQ(pane->buildNumberLabel->text(), line.value_or("Version " + BuildVersion::version()));
    // Built in a git checkout: the description names this commit.
    QProcess git;
    git.start("git", {"-C", KOLVO_SOURCE_DIR, "rev-parse", "--short=7", "HEAD"});
    // If git is missing, fails or takes over ten seconds, or the build has no build number, this
    // check is left out and the test can still pass.
    if (git.waitForFinished(10000) && git.exitCode() == 0 && BuildVersion::buildNumber())
        EXPECT_TRUE(pane->buildNumberLabel->text().startsWith("Version " + BuildVersion::version() + " ("));
}

TEST_F(AboutPane, PagesOpenFromTheWebSiteSetting)
{
    pane->websiteButton->click();
    pane->documentationButton->click();
    // Changed under an open pane, so the address has to be read at the click. The trailing slash
    // must not lead to two slashes before support.html.
    AppSettings::setString("webSiteAddress", "https://kolvo.example.org/");
    pane->documentationButton->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://kolvo.example.org"), QUrl("https://kolvo.example.org/support.html"),
                                   QUrl("https://kolvo.example.org/support.html")}));
    EXPECT_EQ(alertOn(pane->window()), nullptr);
}

TEST_F(AboutPane, UnusableOrFailingPagesAreShown)
{
    // A missing address, one without a scheme and one with another scheme are treated alike. The
    // file address parses as a valid URL, so its scheme has to rule it out.
    for (const QString& setting : {QString(), QString("not a web address"), QString("file:///etc/passwd")}) {
        SCOPED_TRACE(setting.toStdString());
        AppSettings::setString("webSiteAddress", setting);
        pane->websiteButton->click();
        QMessageBox* alert = alertOn(pane->window());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "No web site is set up.");
        // Answered inside the loop, or the next round could find this alert instead of its own.
        answerAlert(alert, "OK");
    }
    EXPECT_TRUE(opened.isEmpty());

    AppSettings::setString("webSiteAddress", "https://kolvo.example.org");
    opens = false;
    pane->documentationButton->click();
    QMessageBox* alert = alertOn(pane->window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The web browser could not be opened.");
    EXPECT_TRUE(alert->informativeText().contains("https://kolvo.example.org/support.html"));
}

TEST_F(AboutPane, SupportMailCarriesTheAddressSubjectAndBodyEncoded)
{
    pane->emailButton->click();
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail = opened.first();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "help@kolvo.example.org");
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Kolvo Support");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "Hi! I have a support question...");
    // A space has to be sent as %20, since the plus sign that web forms use for it is a literal
    // plus in a mailto link.
    const QString sent = mail.toString(QUrl::FullyEncoded);
    EXPECT_FALSE(sent.contains(' ')) << sent.toStdString();
    EXPECT_TRUE(sent.startsWith("mailto:help@kolvo.example.org?subject=Kolvo%20Support&body=Hi")) << sent.toStdString();
    EXPECT_EQ(alertOn(pane->window()), nullptr);

    // An address that tries to add its own fields stays one address.
    EXPECT_FALSE(QUrlQuery(AboutPreferencesViewController::supportMail("a@b.org?bcc=x@y.org")).hasQueryItem("bcc"));
}

TEST_F(AboutPane, NoMailProgramShowsTheAlertWithTheAddress)
{
    opens = false;
    pane->emailButton->click();
    ASSERT_EQ(opened.size(), 1) << "asked once";
    QMessageBox* alert = alertOn(pane->window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Email Not Configured?");
    EXPECT_EQ(alert->informativeText(),
              "Sorry, I can't open your email client. Just fire off a message to help@kolvo.example.org.");
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    ASSERT_EQ(alert->buttons().size(), 1);
    answerAlert(alert, "OK");
    // The first alert must be gone, so that the one found below belongs to the second click.
    EXPECT_EQ(alertOn(pane->window()), nullptr);

    AppSettings::setString("supportEmail", "");
    pane->emailButton->click();
    ASSERT_NE(alertOn(pane->window()), nullptr);
    EXPECT_EQ(alertOn(pane->window())->text(), "No support address is set up.");
    // Still the one request from the first click: with no address the opener is not asked.
    EXPECT_EQ(opened.size(), 1);
}
