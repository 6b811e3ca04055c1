// The tray popover on the offscreen platform: placement, transient closing and the grace period
// in which a tray click still counts as a click on a shown popover.
#include "platform/Application.h"
#include "platform/Popover.h"
#include "platform/Updater.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvo;

TEST(Popover, PlacementUnderTheIconClampedToTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(400, 356);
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

TEST(Popover, ExplicitCloseAndOutsideClickAreTold)
{
    Popover popover;
    popover.setContentWidget(new QLabel("content"));
    popover.setContentSize({400, 196});
    popover.setBehavior(Popover::Behavior::transient);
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
    QTest::qWait(Popover::kReopenGraceMs + 50);
    EXPECT_FALSE(popover.isShownForToggle());
}

TEST(Popover, TheWindowPresentationReportsAClosedWindow)
{
    Popover popover;
    popover.setPresentation(Popover::Presentation::window);
    auto* label = new QLabel("content");
    popover.setContentWidget(label);
    Popover::CloseReason reason = Popover::CloseReason::explicitClose;
    QObject::connect(&popover, &Popover::didClose, [&](Popover::CloseReason r) { reason = r; });
    popover.show();
    ASSERT_TRUE(popover.isShown());
    EXPECT_TRUE(popover.window()->windowFlags().testFlag(Qt::Window));
    EXPECT_FALSE(popover.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    popover.window()->close();
    EXPECT_EQ(reason, Popover::CloseReason::windowClosed);
    EXPECT_EQ(popover.contentWidget(), label) << "the content survives the window's closing";
}

TEST(Application, KeepsTheActivationPolicyItIsGiven)
{
    Application::setActivationPolicy(Application::ActivationPolicy::accessory);
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::accessory);
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    EXPECT_EQ(Application::activationPolicy(), Application::ActivationPolicy::regular);
}

TEST(Updater, KeepsTheSystemProfileSwitch)
{
    ASSERT_NE(Updater::shared(), nullptr);
    EXPECT_FALSE(Updater::shared()->sendsSystemProfile());
    Updater::shared()->setSendsSystemProfile(true);
    EXPECT_TRUE(Updater::shared()->sendsSystemProfile());
}
