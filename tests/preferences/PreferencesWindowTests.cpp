// The preferences window on the offscreen platform: its tool bar, the pane sizes, what closing
// it does to the program's policy, and how the popover's menu opens it.
#include "dashboard/ToolbarButton.h"
#include "menu/AppDelegate.h"
#include "menu/KolvoMenuViewController.h"
#include "preferences/AboutPreferencesViewController.h"
#include "preferences/OptionsPreferencesViewController.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/PreferencesWindowController.h"
#include "preferences/ServerPreferencesViewController.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// Checks the window through its tool bar actions and through the popover that opens it: which pane
// is shown, the size the window takes, and how opening and closing move the program between the
// regular and accessory policies. A pane change resizes the window in a later event, so events
// have to run before the size is read. The popover keeps its window controller across closings,
// and reopening goes back to the Servers pane.
class PreferencesWindow : public PreferencesTestBase {};

// Names the tool bar's actions in order. An action without an object name is reported as the
// flexible space, so a pane action that lost its name would show up as a second space.
QStringList toolbarItems(PreferencesWindowController& window)
{
    QStringList items;
    auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("toolbar"));
    for (QAction* action : toolbar->actions())
        items << (action->objectName().isEmpty() ? QStringLiteral("flexible space") : action->objectName());
    return items;
}

} // namespace

TEST_F(PreferencesWindow, ToolbarHoldsTheThreePanesWithAFlexibleSpaceBeforeAbout)
{
    PreferencesWindowController window;
    EXPECT_EQ(toolbarItems(window), (QStringList{"ServerPrefs", "OptionsPrefs", "flexible space", "AboutPrefs"}));
    for (QAction* action : {window.serverPrefsAction, window.optionsPrefsAction, window.aboutPrefsAction})
        EXPECT_TRUE(action->isCheckable());
    ASSERT_TRUE(window.serverPrefsVC && window.optionsPrefsVC && window.aboutPrefsVC);
    EXPECT_EQ(window.serverPrefsVC->objectName(), "ServerPreferencesViewController");
    EXPECT_EQ(window.optionsPrefsVC->objectName(), "OptionsPreferencesViewController");
    EXPECT_EQ(window.aboutPrefsVC->objectName(), "AboutPreferencesViewController");
    EXPECT_EQ(window.contentViewController(), window.serverPrefsVC.data());
    EXPECT_TRUE(window.serverPrefsAction->isChecked());
}

// The top edge is the screen's top plus its height, less the bottom offset and the window's
// height: 1080 - 468 - 600 = 12, and on the second screen 100 + 1200 - 468 - 600 = 232, with 1920
// + 200 = 2120 across. On the small screen the sum gives -468, so the top is held at 0, and the
// left edge moves to 0 because 200 + 800 passes the width of 800.
TEST_F(PreferencesWindow, FirstFrameIsTheBottomLeftOriginConvertedOnce)
{
    // A 1920 x 1080 screen: 200 from the left, its bottom edge 468 above the screen's.
    EXPECT_EQ(PreferencesWindowController::frameFromBottomLeft({200, 468}, {800, 600}, QRect(0, 0, 1920, 1080)),
              QRect(200, 12, 800, 600));
    // A second screen to the right and lower: counted from that screen's own corner.
    EXPECT_EQ(PreferencesWindowController::frameFromBottomLeft({200, 468}, {800, 600}, QRect(1920, 100, 1280, 1200)),
              QRect(2120, 232, 800, 600));
    // A screen too small: the title bar stays on it.
    EXPECT_EQ(PreferencesWindowController::frameFromBottomLeft({200, 468}, {800, 600}, QRect(0, 0, 800, 600)),
              QRect(0, 0, 800, 600));

    PreferencesWindowController window;
    EXPECT_EQ(window.size(), QSize(800, 600));
}

TEST_F(PreferencesWindow, EachPaneSizesTheWindowAndKeepsItsTopEdge)
{
    PreferencesWindowController window;
    window.show();
    QApplication::processEvents();
    // Read once the window is shown and events have run; later size changes must leave this corner
    // where it is.
    const QPoint topLeft = window.pos();

    struct Step {
        QAction* action;
        QWidget* pane;
        QSize size;
    } steps[] = {
        {window.optionsPrefsAction, window.optionsPrefsVC, {550, 460}},
        {window.optionsPrefsAction, window.optionsPrefsVC, {550, 460}}, // the pane already shown
        {window.aboutPrefsAction, window.aboutPrefsVC, {550, 460}},
        {window.serverPrefsAction, window.serverPrefsVC, {800, 600}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action->objectName().toStdString());
        // The second step triggers an action that is already checked. It must stay checked, where
        // a checkable action on its own would toggle off.
        step.action->trigger();
        EXPECT_EQ(window.contentViewController(), step.pane);
        EXPECT_TRUE(step.action->isChecked());
        QApplication::processEvents(); // the resize runs after the current event
        EXPECT_EQ(window.size(), step.size);
        EXPECT_EQ(window.pos(), topLeft);
    }
}

TEST_F(PreferencesWindow, ClosingMakesTheProgramAnAccessoryAgain)
{
    PreferencesWindowController window;
    // SetUp leaves the policy at accessory. Without this change the check after closing would pass
    // even if closing did nothing.
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    window.show();
    window.close();
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
    EXPECT_FALSE(window.serverPrefsVC->versionTimer->isActive());
}

TEST_F(PreferencesWindow, PopoverActionsOpenTheWindowOnTheServersPane)
{
    KolvoMenuViewController menu;
    menu.resize(400, 400);
    menu.show();
    QApplication::processEvents();
    auto* preferences = menu.settingsMenu->findChild<QAction*>(QStringLiteral("preferencesAction"));
    // findChild sees the menu's own children, while its action list also holds actions that belong
    // to another object.
    if (!preferences) {
        for (QAction* action : menu.settingsMenu->actions())
            if (action->objectName() == "preferencesAction")
                preferences = action;
    }
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->isEnabled());
    preferences->trigger();

    ASSERT_TRUE(menu.preferencesWindowController);
    PreferencesWindowController* window = menu.preferencesWindowController.get();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::regular);
    EXPECT_EQ(window->contentViewController(), window->serverPrefsVC.data());

    // Closed on the About pane, reopened: the same window, on the Servers pane.
    window->aboutPrefsAction->trigger();
    QApplication::processEvents();
    window->close();
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
    ASSERT_TRUE(menu.addServerButton->isEnabled());
    menu.addServerButton->click();
    EXPECT_EQ(menu.preferencesWindowController.get(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->contentViewController(), window->serverPrefsVC.data());
    EXPECT_TRUE(window->serverPrefsAction->isChecked());
    // The About pane had left the window at 550 x 460, so 800 x 600 shows that reopening resizes
    // it, once the queued resize has run.
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(800, 600));
}
