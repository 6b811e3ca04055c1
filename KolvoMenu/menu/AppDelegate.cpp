#include "menu/AppDelegate.h"

#include "dashboard/KolvoMenuBaseView.h"
#include "dashboard/ToolbarView.h"
#include "menu/AgentLinks.h"
#include "menu/KolvoMenuViewController.h"
#include "menu/RemoteManager.h"
#include "platform/Appearance.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/StatusItem.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>

namespace kolvo {

namespace {
AppDelegate*& currentDelegate()
{
    static AppDelegate* delegate = nullptr;
    return delegate;
}
} // namespace

AppDelegate::AppDelegate()
    : m_popover(new Popover(this)), m_menu(KolvoMenuViewController::freshController()),
      m_statusItem(new StatusItem(this))
{
    currentDelegate() = this;
    connect(m_popover, &Popover::didClose, this, &AppDelegate::popoverClosed);
    m_popover->shouldDetach = [this] { return popoverShouldDetach(); };
    connect(m_statusItem, &StatusItem::pressed, this, &AppDelegate::togglePopover);
    // Quit, SIGTERM and the end of the session all pass here.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    if (currentDelegate() == this)
        currentDelegate() = nullptr;
    // The popover owns the menu once it is its content.
    if (!m_popover->contentWidget())
        delete m_menu;
}

AppDelegate* AppDelegate::current()
{
    return currentDelegate();
}

int AppDelegate::popoverHeight(qsizetype servers)
{
    return servers == 0 ? 196 : int(100 * servers + 40 + 16);
}

void AppDelegate::applicationDidFinishLaunching()
{
    Application::setActivationPolicy(Application::ActivationPolicy::accessory);
    links::closeAllLeftoverTunnels();

    const QIcon icon(QStringLiteral(":/com.vestrel.KolvoMenu/MenubarIcon.png"));
    m_statusItem->setImage(icon);
    m_statusItem->setToolTip(QStringLiteral("Kolvo"));

    if (!UserDefaults::contains(kUserBlockedAnonStatsKey)) {
        if (Updater* updater = Updater::shared())
            updater->setSendsSystemProfile(true);
    }

    // The content draws on the base view: "MenuBackground" behind the frame, "DefaultBackground"
    // behind the rows, whatever the toolkit's own palette is.
    auto* base = new KolvoMenuBaseView;
    base->setObjectName(QStringLiteral("KolvoMenuBaseView"));
    auto* layout = new QVBoxLayout(base);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_menu);
    m_popover->setContentWidget(base);
    m_popover->setDetachArea(m_menu->titlebarView);
    setPopoverSize();
    updatePopoverAppearance();

    if (!RemoteManager::getServerOrder()) {
        QStringList order;
        for (const auto& document : RemoteManager::shared().cachedDocuments()) {
            if (!document->filePath().isEmpty())
                order.append(document->filePath());
        }
        RemoteManager::saveServerOrder(order);
    }

    // Appearance posts "appAppearanceChanged" itself; the popover follows.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { updatePopoverAppearance(); });

    if (StatusItem::isAvailable()) {
        m_statusItem->setVisible(true);
        return;
    }
    // Never invisible: without a tray host the content is an ordinary window, shown now.
    log(QStringLiteral("No system tray is available: showing Kolvo in a window instead"));
    m_popover->setPresentation(Popover::Presentation::window);
    // A tray host that starts later still gets the icon.
    m_statusItem->setVisible(true);
    togglePopover();
}

void AppDelegate::updatePopoverAppearance()
{
    m_popover->setDarkAppearance(Appearance::shared().isDarkMode());
}

void AppDelegate::setPopoverSize(std::optional<int> additionalHeight)
{
    int height = popoverHeight(qsizetype(RemoteManager::shared().documents().size()));
    // The news row is part of the table for as long as an unseen item is shown.
    height += m_menu->newsRowHeight();
    if (additionalHeight)
        height += *additionalHeight;
    // Many servers: the popover stops at the screen's height and its table scrolls.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        height = std::min(height, screen->availableGeometry().height());
    m_popover->setContentSize(QSize(kPopoverWidth, height));
    m_popover->setBehavior(Popover::Behavior::transient);
}

void AppDelegate::togglePopover()
{
    if (m_popover->isShownForToggle()) {
        // While the preferences window is open (a regular policy) its tunnels stay open.
        if (Application::activationPolicy() != Application::ActivationPolicy::regular)
            m_menu->closeAllConnections();
        m_popover->performClose();
        return;
    }
    m_popover->show(m_statusItem->geometry());
    m_menu->openAllTunnels();
}

void AppDelegate::showPopover()
{
    if (!m_popover->isShown()) {
        // Not the toggle: a popover closed by a click outside a moment ago is shown again too.
        m_popover->show(m_statusItem->geometry());
        m_menu->openAllTunnels();
        return;
    }
    m_popover->window()->raise();
    m_popover->window()->activateWindow();
}

void AppDelegate::popoverClosed(Popover::CloseReason reason)
{
    if (Application::activationPolicy() == Application::ActivationPolicy::regular)
        return;
    // Closing the fallback window is hiding the popover with the tray click. So is an "outside"
    // click that lands on the tray icon: the popup takes that press to close itself, and the
    // icon may never see it. Any other outside click closes nothing (a tray click right after
    // it still counts as a click on a shown popover).
    const bool onTrayIcon =
        reason == Popover::CloseReason::outsideClick && m_statusItem->geometry().contains(QCursor::pos());
    if (reason == Popover::CloseReason::windowClosed || onTrayIcon)
        m_menu->closeAllConnections();
}

void AppDelegate::applicationWillTerminate()
{
    m_menu->closeAllConnections();
}

} // namespace kolvo

namespace kolvo {

void AppDelegate::preferencesWindowWillClose()
{
    if (!m_popover->isShown())
        m_menu->closeAllConnections();
    Application::setActivationPolicy(Application::ActivationPolicy::accessory);
}

} // namespace kolvo
