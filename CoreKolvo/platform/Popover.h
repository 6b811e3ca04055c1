#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace kolvo {

class PopoverFrame;

// The panel that hangs from the tray icon: a frameless top-level placed under the icon (or at the
// pointer when the tray host does not tell where the icon is), clamped to the screen. Transient
// popovers close on a click outside them. When no tray is available the program presents the
// same content in an ordinary window instead, so it is never invisible. Main thread.
class Popover : public QObject {
    Q_OBJECT
public:
    enum class Behavior { applicationDefined, transient };
    enum class Presentation { popup, window };
    enum class CloseReason { explicitClose, outsideClick, windowClosed };

    // A tray click this soon after an outside click closed the popover counts as a click on a
    // shown popover: X11 delivers the outside click (on the icon) before the icon's own click.
    static constexpr int kReopenGraceMs = 300;

    explicit Popover(QObject* parent = nullptr);
    ~Popover() override;

    // The popover takes ownership of the widget.
    void setContentWidget(QWidget* widget);
    QWidget* contentWidget() const { return m_content; }
    void setContentSize(const QSize& size);
    QSize contentSize() const { return m_size; }
    void setBehavior(Behavior behavior);
    Behavior behavior() const { return m_behavior; }
    void setPresentation(Presentation presentation);
    Presentation presentation() const { return m_presentation; }
    // The frame's palette for the widgets that take no named colour (scroll bars, menus).
    void setDarkAppearance(bool dark);
    bool isDarkAppearance() const { return m_dark; }

    // Shows the content under anchor (the icon's geometry; empty: at the pointer).
    void show(const QRect& anchor = {});
    void performClose();
    bool isShown() const;
    // Shown, or closed by an outside click within the grace period.
    bool isShownForToggle() const;
    // The top-level window that holds the content (for tests and screenshots).
    QWidget* window() const;

    // A drag that starts on area (the content's title bar) beyond the drag distance detaches a
    // shown popup into an ordinary window, when shouldDetach allows it. A detached popover
    // counts as shown and stays so until it is closed (by the user, performClose()); closing
    // its window is closing the popover (CloseReason::windowClosed). It opens as a popup again.
    void setDetachArea(QWidget* area);
    std::function<bool()> shouldDetach;
    void detach();
    bool isDetached() const { return m_detached; }

    // Where a popup of size opens for anchor on a screen of the given available geometry.
    static QRect placement(const QRect& anchor, const QSize& size, const QRect& screen, const QPoint& pointer);

Q_SIGNALS:
    void didShow();
    void didClose(kolvo::Popover::CloseReason reason);
    void didDetach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PopoverFrame;
    void rebuildFrame();
    void rebuildFrameKeepingShown(const QRect& geometry);
    void applyAppearance();
    void frameHidden();

    QPointer<PopoverFrame> m_frame;
    QPointer<QWidget> m_content;
    QSize m_size{400, 196};
    Behavior m_behavior = Behavior::applicationDefined;
    Presentation m_presentation = Presentation::popup;
    bool m_dark = false;
    bool m_closingExplicitly = false;
    bool m_shown = false;
    bool m_detached = false;
    QPointer<QWidget> m_detachArea;
    std::optional<QPoint> m_pressedAt; // where a drag on the detach area began (global)
    QElapsedTimer m_sinceOutsideClose;
};

} // namespace kolvo
