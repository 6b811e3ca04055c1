// The widget that shows a Terminal and is its host: it owns the terminal, draws its screen on an
// exact cell grid, redraws what the terminal marks at most once per display frame, scrolls
// through the scroll-back and hands everything meant for the program to its TerminalViewDelegate.
#pragma once

#include "terminal-view/CaretView.h"
#include "terminal-view/EditActions.h"
#include "terminal-view/FontSet.h"
#include "terminal-view/KeyInput.h"
#include "terminal-view/LineRuns.h"
#include "terminal-view/SelectionService.h"
#include "terminal-view/TerminalDebugView.h"
#include "terminal-view/TerminalViewDelegate.h"
#include "terminal/CircularList.h"
#include "terminal/SearchService.h"
#include "terminal/Terminal.h"

#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QScrollBar;
class QTimer;

namespace kolvo {

// Main thread only, like every widget: construction, feeding, drawing, scrolling and every
// terminal event run there.
class TerminalView : public QWidget, public term::TerminalDelegate {
    Q_OBJECT
public:
    // The redraw follows the first feed of a quiet period by one display frame.
    static constexpr int kRefreshMs = 17;

    // font: the default fixed-pitch font when none is given.
    explicit TerminalView(QWidget* parent = nullptr);
    TerminalView(const QRect& frame, const std::optional<QFont>& font, QWidget* parent = nullptr);
    ~TerminalView() override;

    // ---- host, terminal, grid and fonts
    TerminalViewDelegate* terminalDelegate() const { return m_terminalDelegate; }
    // Not owned; clear it before the delegate goes, unless the delegate is the view itself.
    void setTerminalDelegate(TerminalViewDelegate* delegate) { m_terminalDelegate = delegate; }
    term::Terminal& getTerminal() const { return *m_terminal; }

    QFont terminalFont() const { return m_fontSet.normal; }
    // Re-measures the cell, drops the caches and resizes the grid to the frame, which clears the
    // screen and resets the terminal.
    void setTerminalFont(const QFont& font);
    const FontSet& fontSet() const { return m_fontSet; }
    // The default font's faces, without re-measuring the cell or resizing.
    void resetFontSize();
    // Width and height of one cell in pixels.
    QSizeF cellDimension() const { return m_cellDimension; }

    // Resizes the terminal and starts a fresh screen.
    void resizeGrid(int cols, int rows);
    // The frame that holds the current grid and the scroller exactly.
    QRect getOptimalFrameSize() const;
    // Moves and sizes the widget; the grid follows and keeps the screen contents. The host hears
    // of the size every time, also when nothing changed.
    void setFrame(const QRect& frame);
    // (Re)builds the terminal for the current size; keeps the terminal object and the caret.
    virtual void setupOptions();

    bool terminalHasFocus() const { return m_hasFocus; }
    void setTerminalHasFocus(bool focus);

    // Pointer motion is followed (mouse tracking) while the program asks for every motion or
    // while Control is held for links; only a mouse-mode change without Control stops it.
    void startTracking();
    void deregisterTrackingInterest();
    bool commandActive() const { return m_commandActive; }
    void setCommandActive(bool active) { m_commandActive = active; }

    bool backspaceSendsControlH = false;
    bool optionAsMetaKey = true;
    bool allowMouseReporting = true;

    // ---- colours
    QColor nativeForegroundColor() const { return m_attributes.nativeForeground(); }
    void setNativeForegroundColor(const QColor& color);
    QColor nativeBackgroundColor() const { return m_attributes.nativeBackground(); }
    void setNativeBackgroundColor(const QColor& color);
    // The desktop's text colours become the terminal's defaults.
    void configureNativeColors();
    QColor selectedTextBackgroundColor() const { return m_selectedTextBackgroundColor; }
    void setSelectedTextBackgroundColor(const QColor& color) { m_selectedTextBackgroundColor = color; }
    QColor caretColor() const;
    void setCaretColor(const QColor& color);
    // A 16-colour palette (any other count changes nothing in the terminal).
    void installColors(std::span<const term::Color> colors);
    CaretView* caretView() const { return m_caretView; }
    term::SearchService* search() const { return m_search.get(); }

    // ---- line runs
    // The runs of absolute line `row` (scroll-back included) of the active buffer.
    const LineRuns& lineRuns(int row);
    void buildLineRuns(LineRuns& out, int row, const term::BufferLine& line, int cols);
    // Rebuilds the runs of the visible rows.
    void fullBufferUpdate();
    // The selection the runs are marked with (rows absolute); nothing when none is active.
    const std::optional<SelectionSpan>& selectionSpan() const { return m_selectionSpan; }
    // Sets the selection the runs are marked with; selectionChanged() re-marks the visible rows.
    void setSelectionSpan(std::optional<SelectionSpan> span) { m_selectionSpan = span; }
    void updateSelectionInBuffer();
    AttributeTable& attributeTable() { return m_attributes; }

    // ---- feeding and refresh
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view text);
    void feed(const QString& text);
    // Queues one redraw unless one is queued.
    void queuePendingDisplay();
    bool pendingDisplay() const { return m_pendingDisplay; }
    // Rebuilds the rows the terminal marked and invalidates their band.
    virtual void updateDisplay(bool notifyAccessibility);
    // Places, shows or hides the caret.
    void updateCursorPosition();

    // ---- bytes to the host; each reveals the cursor row first
    void send(std::span<const std::uint8_t> data);
    void send(const QString& txt);
    void send(const std::vector<std::uint8_t>& data);

    // ---- scrolling
    double scrollThumbsize() const;
    double scrollPosition() const;
    bool canScroll() const;
    void scrollTo(int row, bool notifyAccessibility);
    void revealCursorRow();
    void pageUp();
    void pageDown();
    void scrollUp(int lines);
    void scrollDown(int lines);
    // 0 the top of the scroll-back, 1 the bottom.
    void scrollToPosition(double position);
    void updateScroller();
    QScrollBar* scroller() const { return m_scroller; }

    // ---- drawing
    // The paint pass over a painter whose origin is the view's top-left corner; `dirty` limits
    // the rows painted.
    void drawTerminalContents(QPainter& painter, const QRect& dirty);

    // ---- debug overlay
    TerminalDebugView* debugView() const { return m_debug; }
    void setDebugView(TerminalDebugView* view) { m_debug = view; }

    // ---- term::TerminalDelegate
    void showCursor(term::Terminal& source) override;
    void hideCursor(term::Terminal& source) override;
    void setTerminalTitle(term::Terminal& source, const std::string& title) override;
    void setTerminalIconTitle(term::Terminal& source, const std::string& title) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(term::Terminal& source,
                                                           const term::WindowManipulationCommand& command) override;
    void sizeChanged(term::Terminal& source) override;
    void send(term::Terminal& source, std::span<const std::uint8_t> data) override;
    void scrolled(term::Terminal& source, int yDisp) override;
    void linefeed(term::Terminal& source) override;
    void bufferActivated(term::Terminal& source) override;
    void bell(term::Terminal& source) override;
    void selectionChanged(term::Terminal& source) override;
    bool isProcessTrusted(term::Terminal& source) override;
    void mouseModeChanged(term::Terminal& source) override;
    void colorChanged(term::Terminal& source, std::optional<int> idx) override;
    void setForegroundColor(term::Terminal& source, const term::Color& color) override;
    void setBackgroundColor(term::Terminal& source, const term::Color& color) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Marks an area for repainting; the one place the refresh reaches the widget.
    virtual void invalidate(const QRect& area);
    // Whether a line feed also returns the carriage, now and after every set-up and reset (RIS,
    // DECSTR); a program can still set LNM itself. Hosts whose program sits behind a
    // pseudo-terminal turn it off while they are made: the pty's output processing already turns
    // LF into CR LF where the program wants that, and a bare LF must only move down.
    void setConvertEol(bool convert);

private:
    void construct(const QRect& frame, const std::optional<QFont>& font);
    // Underlines and strike-through of one row.
    void drawLines(QPainter& painter, const LineRuns& line, qreal baseline);
    void setupScroller();
    void layoutScroller();
    int scrollerWidth() const;
    void setupTerminal(int width, int height);
    void measureCell();
    // The grid follows the current size; the host hears of it.
    void frameChanged();
    void resetCaches();
    void runQueuedRefresh();
    void ensureLineCapacity();
    void scrollerActivated(int action);
    void notifyAccessibility();

    TerminalViewDelegate* m_terminalDelegate = nullptr;
    QPointer<TerminalDebugView> m_debug;
    bool m_pendingDisplay = false;
    QTimer* m_refreshTimer = nullptr;
    QSizeF m_cellDimension;
    QPointer<CaretView> m_caretView;
    std::unique_ptr<term::Terminal> m_terminal;
    std::unique_ptr<term::SearchService> m_search;
    QScrollBar* m_scroller = nullptr;
    // What the scroller shows: the range is every top row the viewport can take, the page the
    // screen, so the knob is rows / lines long and sits at yDisp.
    struct ScrollerState {
        bool enabled = false;
        int maximum = 0;
        int page = 0;
        int value = 0;
        friend bool operator==(const ScrollerState&, const ScrollerState&) = default;
    };
    ScrollerState m_scrollerState;
    // One entry per line of the active buffer, by absolute index.
    std::unique_ptr<term::CircularList<LineRuns>> m_lineRuns;
    AttributeTable m_attributes;
    FontSet m_fontSet;
    std::unique_ptr<GlyphSource> m_glyphs;
    std::unique_ptr<LineRunBuilder> m_builder;
    qreal m_baselineOffset = 0; // from a row's top edge down to its baseline
    // Underline and strike-through, from the normal face: width and offsets from the baseline.
    qreal m_lineWidth = 1;
    qreal m_underlineY = 1;
    qreal m_strikeY = -3;
    // What shows below the last row, fixed when the terminal is set up.
    QColor m_layerBackground;
    bool m_settingFg = false;
    bool m_settingBg = false;
    QColor m_selectedTextBackgroundColor;
    std::optional<SelectionSpan> m_selectionSpan;
    bool m_userScrolling = false;
    bool m_hasFocus = false;
    bool m_commandActive = false;
    bool m_inSetFrame = false;
    bool m_convertEol = term::TerminalOptions::defaults().convertEol;
    QSize m_handledSize{-1, -1};

    // ---- keyboard, mouse, selection and clipboard: their members follow here.
    // (TerminalViewKeyboard.cpp, TerminalViewMouse.cpp, TerminalViewClipboard.cpp)
public:
    SelectionService& selection();

    // keyboard and text input
    // The command step of the key map: sends the selector's bytes or scrolls.
    void doCommand(KeySelector selector);
    // Committed text (keys, input methods, paste without bracketed paste) goes out as UTF-8.
    virtual void insertText(const QString& text);
    void sendCursorUp();
    void sendCursorDown();
    void sendCursorLeft();
    void sendCursorRight();
    // The active selection as a linear cell range (location, length): row x cols + col.
    std::optional<std::pair<qsizetype, qsizetype>> selectedRange() const;
    // Where input-method windows open: the caret's rectangle, in the view's coordinates.
    QRect firstRect() const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // mouse and links
    // The cell under a point of the view, clamped into the screen (above the view: 0, 0).
    term::Position calculateMouseHit(const QPointF& point) const;
    // The link text (OSC 8) of the cell under a point, or nothing.
    std::optional<QString> getPayload(const QPointF& point) const;
    struct LinkAndParams {
        QString link;
        QMap<QString, QString> params;
    };
    static std::optional<LinkAndParams> urlAndParamsFrom(const QString& payload);
    void previewUrl(const QString& payload);
    void turnOffUrlPreview();
    QLabel* urlPreview() const;
    // Lines to scroll for a wheel distance in notches.
    int calcScrollingVelocity(int delta) const;

    // clipboard and Edit actions
    void copy();
    virtual void paste();
    void selectAll();
    bool validateUserInterfaceItem(EditAction action, int tag = 0) const;
    // The context menu's actions, their enabled state brought up to date.
    QAction* copyAction();
    QAction* pasteAction();
    QAction* selectAllAction();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    KeyContext keyContext() const;
    void performKeyAction(const KeyAction& action);
    void sendBytes(const QByteArray& bytes);
    // Ctrl went down or up: the link preview follows.
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    void pressed(QMouseEvent* event);
    // The press cell while it still names a cell of the active buffer.
    std::optional<term::Position> pressCellInBuffer() const;
    void previewAt(const QPointF& point);
    // The selection ends (reporting when it was shown).
    void endSelection();
    // The marks of the drawn rows follow the selection service.
    void syncSelectionSpan();
    void ensureEditActions();
    void updateEditActions();

    std::unique_ptr<SelectionService> m_selection;
    QPointer<QLabel> m_urlPreview;
    // Our own click counter: Qt reports double clicks only.
    int m_clickCount = 0;
    qint64 m_lastClickMs = -1;
    QPoint m_lastClickPos;
    // Where the button went down for a selection gesture (row absolute): a drag is anchored
    // there, not at its first motion event, which a quick drag delivers cells away.
    std::optional<term::Position> m_pressCell;
    QPointer<QAction> m_copyAction;
    QPointer<QAction> m_pasteAction;
    QPointer<QAction> m_selectAllAction;
};

} // namespace kolvo
