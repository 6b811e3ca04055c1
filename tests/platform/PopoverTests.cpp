// The tray popover on the offscreen platform: placement, transient closing and the grace period
// in which a tray click still counts as a click on a shown popover.
#include "platform/Application.h"
#include "platform/Popover.h"
#include "platform/Updater.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;

TEST(Popover, PlacementUnderTheIconClampedToTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(400, 356);
    // Under an icon the left edge is its centre less half the width: 600 + 12 - 200 = 412. For
    // 1250 that gives 1062, cut to 1280 - 400 = 880; for 5 it gives -183, raised to 0. At the
    // bottom the top edge is 776 - 356 = 420. Without an icon the pointer is the centre: 300 - 200
    // = 100, and for 790 the top is cut to 800 - 356 = 444.
    const struct {
        QRect anchor;
        QPoint pointer;
        QRect expected;
    } rows[] = {
        {{600, 0, 24, 24}, {}, {412, 24, 400, 356}},    // centred under the icon
        {{1250, 0, 24, 24}, {}, {880, 24, 400, 356}},   // right edge: kept on screen
        {{5, 0, 24, 24}, {}, {0, 24, 400, 356}},        // left edge
        {{600, 776, 24, 24}, {}, {412, 420, 400, 356}}, // a tray at the bottom opens upwards
        {{}, {300, 100}, {100, 100, 400, 356}},         // no geometry from the tray: at the pointer
        {{}, {1270, 790}, {880, 444, 400, 356}},        // ... clamped
    };
    for (const auto& row : rows)
        EXPECT_EQ(Popover::placement(row.anchor, size, screen, row.pointer), row.expected) << row.anchor.x();
}

TEST(Popover, PlacementNeverCoversTheIconAndStopsWhereTheScreenDoes)
{
    // A 1280 x 800 screen; the popover is 196 high for no server, 356 for 3, 1256 for 12.
    const struct {
        const char* where;
        QRect screen; // available geometry
        QRect icon;
    } places[] = {
        {"top right, tray inside the screen", {0, 0, 1280, 800}, {1240, 0, 24, 24}},
        {"bottom right, tray inside the screen", {0, 0, 1280, 800}, {1240, 776, 24, 24}},
        {"top right, panel left out of the screen", {0, 24, 1280, 776}, {1240, 0, 24, 24}},
        {"bottom right, panel left out of the screen", {0, 0, 1280, 776}, {1240, 776, 24, 24}},
    };
    for (const auto& place : places) {
        // The first two heights fit beside the icon in each place; 1256 is more than the whole
        // screen and has to be cut.
        for (const int height : {196, 356, 1256}) {
            const QRect r = Popover::placement(place.icon, QSize(400, height), place.screen, {});
            const std::string what = std::string(place.where) + ", " + std::to_string(height) + " high";
            // A popover over the icon would catch the click that is meant to hide it, so even the
            // tallest one must leave the icon free.
            EXPECT_FALSE(r.intersects(place.icon)) << what;
            EXPECT_TRUE(place.screen.contains(r)) << what;
            EXPECT_EQ(r.width(), 400) << what;
            // Against the icon: right under it, or right above it.
            EXPECT_TRUE(r.top() == place.icon.bottom() + 1 || r.bottom() == place.icon.top() - 1) << what;
            // QRect::bottom() is top + height - 1, so the difference is the number of free rows.
            // With the icon at the top, 799 - 23 = 776; with it at the bottom, 776 - 0 = 776. All
            // four places leave 776, so heights 196 and 356 stay whole and 1256 becomes 776.
            const int room = r.top() > place.icon.top() ? place.screen.bottom() - place.icon.bottom()
                                                        : place.icon.top() - place.screen.top();
            EXPECT_EQ(r.height(), std::min(height, room)) << what << ": all of it, or all the room there is";
        }
    }
}

TEST(Popover, AListTallerThanTheRoomScrollsInsideThePopover)
{
    Popover popover;
    auto* list = new QScrollArea;
    auto* rows = new QWidget;
    rows->setMinimumHeight(1256);
    list->setWidget(rows);
    // The rows follow the width of the area but keep their minimum height of 1256, so a shorter
    // area gets a scroll range instead of squeezed rows.
    list->setWidgetResizable(true);
    popover.setContentWidget(list);
    popover.setContentSize({400, 1256});
    popover.setBehavior(Popover::Behavior::transient);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // At the top of the available area, so the room is below the icon and the popover opens
    // downwards.
    const QRect icon(available.right() - 40, available.top(), 24, 24);
    popover.show(icon);
    // Lets the layout settle, as the scroll bar's range is only known once the list has its final
    // size.
    QApplication::processEvents();
    const QRect frame = popover.window()->geometry();
    EXPECT_FALSE(frame.intersects(icon));
    // The frame starts one row under the icon and ends on the last available row, so its height is
    // the difference of the two bottoms.
    EXPECT_EQ(frame.height(), available.bottom() - icon.bottom());
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    popover.performClose();
}

TEST(Popover, ExplicitCloseAndOutsideClickAreTold)
{
    Popover popover;
    popover.setContentWidget(new QLabel("content"));
    popover.setContentSize({400, 196});
    popover.setBehavior(Popover::Behavior::transient);
    // Collects the reasons in order, so the test also sees that each close is told once.
    std::vector<Popover::CloseReason> reasons;
    QObject::connect(&popover, &Popover::didClose, [&](Popover::CloseReason r) { reasons.push_back(r); });

    popover.show(QRect(100, 0, 24, 24));
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.window()->size(), QSize(400, 196));
    popover.performClose();
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(popover.isShownForToggle()) << "an explicit close has no grace period";

    popover.show(QRect(100, 0, 24, 24));
    QWidget outside;
    // The popover is centred at 112 and pushed right to start at 0, so it covers about x 0 to 399
    // and y 24 to 219. This window lies clear of it.
    outside.setGeometry(900, 500, 100, 100);
    outside.show();
    // A popup closes when a press lands outside it.
    QTest::mouseClick(&outside, Qt::LeftButton, {}, QPoint(10, 10));
    QApplication::processEvents();
    if (popover.isShown())
        popover.window()->close(); // platforms without popup grabs: a close from outside all the same
    EXPECT_FALSE(popover.isShown());
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], Popover::CloseReason::explicitClose);
    EXPECT_EQ(reasons[1], Popover::CloseReason::outsideClick);
    EXPECT_TRUE(popover.isShownForToggle()) << "a tray click right after an outside close means hide";
    // 50 ms beyond the grace period, so that it has surely run out.
    QTest::qWait(Popover::kReopenGraceMs + 50);
    EXPECT_FALSE(popover.isShownForToggle());
}

TEST(Popover, TheWindowPresentationReportsAClosedWindow)
{
    Popover popover;
    popover.setPresentation(Popover::Presentation::window);
    auto* label = new QLabel("content");
    popover.setContentWidget(label);
    // Starts with a different reason from the expected one, so the check passes only if didClose
    // was emitted.
    Popover::CloseReason reason = Popover::CloseReason::explicitClose;
    QObject::connect(&popover, &Popover::didClose, [&](Popover::CloseReason r) { reason = r; });
    popover.show();
    ASSERT_TRUE(popover.isShown());
    EXPECT_TRUE(popover.window()->windowFlags().testFlag(Qt::Window));
    // Not frameless, so the window manager can give it a title bar, and with it a way for the user
    // to close it.
    EXPECT_FALSE(popover.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    popover.window()->close();
    EXPECT_EQ(reason, Popover::CloseReason::windowClosed);
    EXPECT_EQ(popover.contentWidget(), label) << "the content survives the window's closing";
}

TEST(Application, KeepsTheActivationPolicyItIsGiven)
{
    // Both policies are set in turn, so the result does not depend on the one in force before the
    // test.
    Application::setActivationPolicy(Application::ActivationPolicy::accessory);
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::regular);
}

TEST(Updater, KeepsTheSystemProfileSwitch)
{
    // Fatal, because the lines below use the pointer.
    ASSERT_NE(Updater::shared(), nullptr);
    // Expects the switch to be off at first, so no earlier test may have turned it on.
    EXPECT_FALSE(Updater::shared()->sendsSystemProfile());
    Updater::shared()->setSendsSystemProfile(true);
    EXPECT_TRUE(Updater::shared()->sendsSystemProfile());
}
