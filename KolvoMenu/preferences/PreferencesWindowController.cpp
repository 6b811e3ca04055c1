/*
 * Runs the preferences window: a toolbar of checkable actions picks one of the panes held in a
 * stacked widget. A triggered action calls its show method, which passes pane, action and size to
 * showPane; that switches the stack, ticks the action and queues a resize. The constructor creates
 * the actions before it selects the first pane, since selecting the server pane also ticks its
 * action. An accepted close ends in windowWillClose, which leaves the rest to the AppDelegate if
 * there is one.
 */
#include "preferences/PreferencesWindowController.h"

#include "menu/AppDelegate.h"
#include "platform/Application.h"
#include "preferences/AboutPreferencesViewController.h"
#include "preferences/OptionsPreferencesViewController.h"
#include "preferences/ServerPreferencesViewController.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

namespace kolvo {

PreferencesWindowController::PreferencesWindowController(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PreferencesWindowController"));
    setWindowTitle(QStringLiteral("Kolvo Preferences"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Keeps the toolbar out of the window's context menu, where the user could otherwise hide it
    // and the pane buttons with it.
    toolbar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    auto* group = new QActionGroup(this);
    // Ticking one action unticks the others, so no code here has to untick any.
    group->setExclusive(true);
    const auto makeAction = [&](const QString& id, const QString& label) {
        // An action created with a QActionGroup as its parent joins that group by itself.
        auto* action = new QAction(label, group);
        action->setObjectName(id);
        action->setCheckable(true);
        return action;
    };
    serverPrefsAction = makeAction(QStringLiteral("ServerPrefs"), QStringLiteral("Servers"));
    optionsPrefsAction = makeAction(QStringLiteral("OptionsPrefs"), QStringLiteral("Options"));
    aboutPrefsAction = makeAction(QStringLiteral("AboutPrefs"), QStringLiteral("About"));
    toolbar->addAction(serverPrefsAction);
    toolbar->addAction(optionsPrefsAction);
    // An empty widget that takes all spare width, which pushes About to the far end of the
    // toolbar.
    auto* flexibleSpace = new QWidget(toolbar);
    flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(flexibleSpace);
    toolbar->addAction(aboutPrefsAction);
    // triggered is not emitted by setChecked, so showPane can tick an action without starting
    // itself again.
    connect(serverPrefsAction, &QAction::triggered, this, &PreferencesWindowController::showServerPreferences);
    connect(optionsPrefsAction, &QAction::triggered, this, &PreferencesWindowController::showOptionsPreferences);
    connect(aboutPrefsAction, &QAction::triggered, this, &PreferencesWindowController::showAboutPreferences);

    m_content = new QStackedWidget(this);
    // Stands for "no pane" in the stack; contentViewController reports it as null.
    m_emptyPane = new QWidget(m_content);
    m_content->addWidget(m_emptyPane);
    serverPrefsVC = new ServerPreferencesViewController(m_content);
    optionsPrefsVC = new OptionsPreferencesViewController(m_content);
    aboutPrefsVC = new AboutPreferencesViewController(m_content);
    for (QWidget* pane : {static_cast<QWidget*>(serverPrefsVC), static_cast<QWidget*>(optionsPrefsVC),
                          static_cast<QWidget*>(aboutPrefsVC)})
        m_content->addWidget(pane);
    setCentralWidget(m_content);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen known, a 1280 by 800 area is assumed so that the frame can still be worked
    // out.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    setGeometry(frameFromBottomLeft(kBottomLeftOrigin, kServersSize, available));
    setContentViewController(serverPrefsVC);
    serverPrefsAction->setChecked(true);
}

PreferencesWindowController::~PreferencesWindowController() = default;

// On a 1280 by 800 screen at 0,0, origin 100,100 and size 600 by 400 give top = 799 + 1 - 100 -
// 400 = 300, so the frame ends 100 above the screen's bottom edge. The + 1 is needed because
// QRect::bottom() is the last row inside the rectangle.
QRect PreferencesWindowController::frameFromBottomLeft(QPoint origin, QSize size, const QRect& screen)
{
    // AppKit counts y up from the screen's bottom edge to the frame's bottom edge.
    QRect frame(screen.left() + origin.x(), screen.bottom() + 1 - origin.y() - size.height(), size.width(),
                size.height());
    // A screen too small for that place: the window still opens on it, its title bar reachable.
    if (frame.top() < screen.top())
        frame.moveTop(screen.top());
    // On a screen 1280 wide, a frame 600 wide at x 900 moves to 1279 + 1 - 600 = 680. One wider
    // than the screen starts at the screen's left edge and runs over on the right.
    if (frame.right() > screen.right())
        frame.moveLeft(std::max(screen.left(), screen.right() + 1 - frame.width()));
    return frame;
}

QWidget* PreferencesWindowController::contentViewController() const
{
    QWidget* shown = m_content->currentWidget();
    return shown == m_emptyPane ? nullptr : shown;
}

// Null selects the empty pane; any other pane must already be in the stack, as QStackedWidget
// requires. Only the server pane ticks its action here; the other panes rely on showPane for that.
void PreferencesWindowController::setContentViewController(QWidget* pane)
{
    m_content->setCurrentWidget(pane ? pane : m_emptyPane);
    if (pane == serverPrefsVC && serverPrefsAction)
        serverPrefsAction->setChecked(true);
}

void PreferencesWindowController::showPane(QWidget* pane, QAction* action, QSize size)
{
    setContentViewController(pane);
    // A click has ticked the action already; this covers a show method called from code.
    action->setChecked(true);
    resizeWindow(size.width(), size.height());
}

void PreferencesWindowController::showServerPreferences()
{
    showPane(serverPrefsVC, serverPrefsAction, kServersSize);
}

void PreferencesWindowController::showOptionsPreferences()
{
    showPane(optionsPrefsVC, optionsPrefsAction, kOptionsSize);
}

void PreferencesWindowController::showAboutPreferences()
{
    showPane(aboutPrefsVC, aboutPrefsAction, kAboutSize);
}

// The resize waits for the next turn of the event loop, after the pane switch has returned. With
// this as the context, it is dropped if the window is destroyed first. Queued calls run in order,
// so the last size asked for wins.
void PreferencesWindowController::resizeWindow(int width, int height)
{
    QTimer::singleShot(0, this, [this, width, height] {
        const QSize wanted(width, height);
        if (size() == wanted)
            return;
        // Qt's origin is the top-left corner: keeping it keeps the top edge where it was.
        resize(wanted);
    });
}

void PreferencesWindowController::closeEvent(QCloseEvent* event)
{
    // The base class handles the event first, because isAccepted tells only afterwards whether the
    // window really closes.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        windowWillClose();
}

// Just one of the two acts: with a delegate the follow-up is left to it, and only without one is
// the activation policy set here.
void PreferencesWindowController::windowWillClose()
{
    if (AppDelegate* delegate = AppDelegate::current()) {
        delegate->preferencesWindowWillClose();
        return;
    }
    Application::setActivationPolicy(Application::ActivationPolicy::accessory);
}

} // namespace kolvo
