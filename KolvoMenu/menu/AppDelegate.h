#pragma once

#include "platform/Popover.h"

#include <QObject>

#include <optional>

namespace kolvo {

class KolvoMenuViewController;
class StatusItem;

// The program's delegate: owns the tray icon and the popover that hangs from it, runs the
// start-up sequence, shows and hides the popover on a tray click, and closes every tunnel and
// dashboard connection when the program ends. Without a tray host the popover's content is an
// ordinary window, shown at start-up. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 400;
    static inline const QString kUserBlockedAnonStatsKey = QStringLiteral("com.vestrel.userBlockedAnonStats");

    AppDelegate();
    ~AppDelegate() override;

    // The delegate of the running program, if there is one.
    static AppDelegate* current();

    // Sizes for this many servers: 196 high for none, else 100 per server plus 56.
    static int popoverHeight(qsizetype servers);

    void applicationDidFinishLaunching();
    void updatePopoverAppearance();
    // 400 wide, the height for the listed servers plus the news row (when an unseen item is
    // shown) plus additionalHeight; the popover becomes transient.
    void setPopoverSize(std::optional<int> additionalHeight = std::nullopt);
    void togglePopover();
    // Shows the popover (and opens the tunnels) unless it is shown; then it is brought forward.
    void showPopover();
    void applicationWillTerminate();
    // The user may drag the popover off into a window of its own (by its title bar).
    bool popoverShouldDetach() const { return true; }
    // For the preferences window as it closes: with the popover hidden, every tunnel and
    // dashboard socket closes (they stayed open for the window); the policy is accessory again.
    void preferencesWindowWillClose();

    Popover& popover() { return *m_popover; }
    KolvoMenuViewController* kolvoMenuViewController() const { return m_menu; }
    StatusItem& statusItem() { return *m_statusItem; }

private:
    void popoverClosed(Popover::CloseReason reason);

    Popover* m_popover;
    KolvoMenuViewController* m_menu;
    StatusItem* m_statusItem;
};

} // namespace kolvo
