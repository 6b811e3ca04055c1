#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>

class QAction;
class QStackedWidget;

namespace kolvo {

class AboutPreferencesViewController;
class OptionsPreferencesViewController;
class ServerPreferencesViewController;

// The preferences window: a tool bar of three panes (Servers, Options, About; the actions'
// object names "ServerPrefs", "OptionsPrefs", "AboutPrefs"), each giving the window its size
// with the top edge kept. Closing it hands the program back to the tray: with the popover
// hidden, every tunnel and dashboard connection closes. Made on the first request for the
// preferences and kept for the program's life. Main thread only.
class PreferencesWindowController : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kServersSize{800, 600};
    static constexpr QSize kOptionsSize{550, 460};
    static constexpr QSize kAboutSize{550, 460};
    // Where the window first appears, as the system gives it: from the bottom-left corner of
    // the screen.
    static constexpr QPoint kBottomLeftOrigin{200, 468};

    explicit PreferencesWindowController(QWidget* parent = nullptr);
    ~PreferencesWindowController() override;

    QPointer<ServerPreferencesViewController> serverPrefsVC;
    QPointer<OptionsPreferencesViewController> optionsPrefsVC;
    QPointer<AboutPreferencesViewController> aboutPrefsVC;

    QAction* serverPrefsAction = nullptr;
    QAction* optionsPrefsAction = nullptr;
    QAction* aboutPrefsAction = nullptr;

    void showServerPreferences();
    void showOptionsPreferences();
    void showAboutPreferences();
    // Queued: after the current event the window takes this size, its top edge where it was.
    void resizeWindow(int width, int height);

    // The pane the window shows.
    QWidget* contentViewController() const;
    void setContentViewController(QWidget* pane);

    // A frame given from the bottom-left corner of a screen, in Qt's top-left coordinates.
    static QRect frameFromBottomLeft(QPoint origin, QSize size, const QRect& screen);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void windowWillClose();
    void showPane(QWidget* pane, QAction* action, QSize size);

    QStackedWidget* m_content = nullptr;
    QWidget* m_emptyPane = nullptr;
};

} // namespace kolvo
