// The terminal emulator core: turns the host program's byte stream into screen changes through
// its parser, keeps the modes, and reports to its host only through TerminalDelegate.
#pragma once

#include "terminal/Attribute.h"
#include "terminal/BufferSet.h"
#include "terminal/CC.h"
#include "terminal/CharData.h"
#include "terminal/CharSets.h"
#include "terminal/Color.h"
#include "terminal/EscapeSequenceParser.h"
#include "terminal/GraphemeTable.h"
#include "terminal/ImageCell.h"
#include "terminal/PayloadRegistry.h"
#include "terminal/Position.h"
#include "terminal/SixelHost.h"
#include "terminal/TerminalDelegate.h"
#include "terminal/TerminalHost.h"
#include "terminal/TerminalOptions.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvo::term {

// Not thread-safe: construct, feed and query on one thread (the hosts use the main thread).
// Neither copyable nor movable: the parser's handlers and the buffers refer back to it.
// The fields the buffers share (cols, rows, tabStopWidth, options, marginMode, payloadRegistry,
// graphemeTable) are TerminalHost's public members.
class Terminal final : public TerminalHost, public SixelHost {
public:
    // NOLINTBEGIN(readability-identifier-naming): the names hosts know these limits by.
    static constexpr int MINIMUM_COLS = 2;
    static constexpr int MINIMUM_ROWS = 1;
    // NOLINTEND(readability-identifier-naming)
    // Combining marks joined onto one cell, counting its base character.
    static constexpr std::size_t kMaxCellScalars = GraphemeTable::kMaxClusterScalars;
    // Longest OSC 8 text kept as a link's payload; longer links are not stored.
    static constexpr std::size_t kMaxLinkLength = 8192;
    // Titles are cut to this many bytes; each title stack keeps this many entries, dropping
    // the oldest.
    static constexpr std::size_t kMaxTitleLength = 1024;
    static constexpr std::size_t kMaxTitleStack = 16;

    enum class MouseMode { off, x10, vt200, buttonEventTracking, anyEvent };
    enum class MouseProtocolEncoding { x10, utf8, sgr, urxvt };
    enum class TerminalConformance { vt100, vt200, vt300, vt400, vt500 };

    static bool sendsModifiers(MouseMode mode)
    {
        return mode == MouseMode::vt200 || mode == MouseMode::buttonEventTracking || mode == MouseMode::anyEvent;
    }
    static bool sendMotionEvent(MouseMode mode) { return mode == MouseMode::anyEvent; }

    // UTF-8 reassembly across print runs: only the tail of one run that starts an unfinished
    // sequence is kept, at most three bytes.
    struct ReadingBuffer {
        std::array<std::uint8_t, 4> putbackBuffer{};
        std::size_t putbackCount = 0;
    };

    // Where the last character went: combining marks join it while buffer and size are unchanged.
    struct LastBufferStorage {
        const Buffer* buffer = nullptr;
        int y = 0; // line index in the buffer (yBase + cursor row)
        int x = 0;
        int cols = 0;
        int rows = 0;
    };

    struct HyperLinkTracking {
        Position start; // row is a line index (yBase + cursor row)
        std::string payload;
    };

    // The delegate is not owned and must outlive the terminal (hosts own their terminal). It is
    // called already from here (the mouse mode's notification), before the host has stored
    // the terminal anywhere.
    Terminal(TerminalDelegate& delegate, const TerminalOptions& initialOptions);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // ---- set-up, reset, size, palette
    void setup(bool isReset = false);
    // RIS: keeps the size, the palette, the titles and the alternate screen's text.
    void resetToInitialState();
    void resize(int requestedCols, int requestedRows);
    // Nothing unless exactly 16 colours are given.
    void installPalette(std::span<const Color> colors);
    static std::vector<std::string> getEnvironmentVariables(const std::string* termName);

    // ---- input
    void feed(std::span<const std::uint8_t> bytes) { m_parser.parse(bytes); }
    void feed(std::string_view text) { m_parser.parse(text); }
    EscapeSequenceParser& parser() { return m_parser; }

    // ---- replies
    void sendResponse(std::string_view text);
    void sendResponse(std::span<const std::uint8_t> bytes);

    // ---- redraw tracking and queries
    void updateRange(int y, bool scrolling = false, bool updateDirtySet = true) override
    {
        // The print path marks the cursor's row before and after every run of text, mostly the
        // same row in the same view: marking it again changes nothing until the range is
        // cleared, so that case returns here without a call.
        if (!scrolling && updateDirtySet && y == m_lastMarkedRow && buffer().yDisp == m_lastMarkedYDisp) {
            return;
        }
        markRange(y, scrolling, updateDirtySet);
    }
    void updateRange(int startLine, int endLine, bool scrolling);
    void refresh(int startRow, int endRow);
    void updateFullScreen();
    std::optional<std::pair<int, int>> getUpdateRange() const;
    std::optional<std::pair<int, int>> getScrollInvariantUpdateRange() const;
    std::set<int> changedLines() const;
    void clearUpdateRange();
    BufferLine* getLine(int row);
    BufferLine* getScrollInvariantLine(int row);
    std::optional<CharData> getCharData(int col, int row);
    // The characters of the cell, or nothing outside the screen.
    std::optional<std::u32string> getCharacter(int col, int row);
    // A row of the active buffer's screen (line yBase + row), whatever the viewport shows.
    BufferLine& screenLine(int row) const { return lineAt(buffer().yBase + row); }
    std::pair<int, int> getCursorLocation() const;
    int getTopVisibleRow() const;
    std::pair<int, int> getDims() const { return {cols, rows}; }
    void showCursor();
    void hideCursor();
    // Frees the link, image and cluster codes no cell uses any more. Hosts may call it when they
    // like; the terminal also does whenever their number has doubled since the last time.
    void garbageCollectPayload();

    // ---- entry points that are not escape sequences
    void insertCharacter(const CharData& c);
    // Places an image cell at the cursor, like a printed character of the cell's width.
    void image(std::shared_ptr<ImageCell> cell) override;
    void setTitle(const std::string& text);
    void setIconTitle(const std::string& text);
    void log(std::string_view text) const;
    // ---- mouse reports, for the view
    // The button code: low bits the button (3: released), +4 Shift, +8 Meta, +16 Control in
    // the modes that report modifiers, +64 for the wheel.
    int encodeButton(int button, bool release, bool shift, bool meta, bool control) const;
    // One report at a zero-based cell in the encoding chosen; dropped when the encoding cannot
    // carry the position.
    void sendEvent(int buttonFlags, int x, int y);
    void sendMotion(int buttonFlags, int x, int y);
    // Appends a value in the UTF-8 mouse encoding; false (nothing appended) past 2047.
    static bool encodeMouseUtf(std::string& data, int ch);
    // What happened to the mouse: a button went down or up, moved with a button held, or moved
    // with none held.
    enum class MouseEventKind { press, release, drag, motion };
    // Which events a mouse mode reports: mode 9 presses only; 1000 presses and releases; 1002
    // those and drags; 1003 those and motion with no button.
    static bool reportsMouseEvent(MouseMode mode, MouseEventKind kind);
    // Sends the report of one event of the button (the view's numbering for encodeButton) at a
    // zero-based cell when the host's mouse mode takes it and the view allows reports; false
    // when nothing is reported and the event is the view's own.
    bool reportMouseEvent(MouseEventKind kind, int button, bool shift, bool meta, bool control, int x, int y,
                          bool allowed);

    // DECSTR, for hosts as well.
    void softReset();
    // SM / RM of one mode; collect is empty for the ANSI modes, "?" for the DEC private ones.
    void setMode(int par, std::span<const std::uint8_t> collect);
    void resetMode(int par, std::span<const std::uint8_t> collect);

    // ---- state read (and partly written) by hosts and tests
    Buffer& buffer() const { return *m_buffers->active; }
    BufferSet& buffers() const { return *m_buffers; }
    const GraphicSets& graphicSets() const { return m_charsets; }
    const CharSets::Map* charset() const { return m_charsets.charset; }
    std::uint8_t gLevel() const { return m_charsets.gLevel; }
    const Attribute& curAttr() const { return m_curAttr; }
    bool cursorHidden() const { return m_cursorHidden; }
    bool applicationCursor() const { return m_applicationCursor; }
    void setApplicationCursor(bool on) { m_applicationCursor = on; }
    bool applicationKeypad() const { return m_applicationKeypad; }
    bool originMode() const { return m_originMode; }
    bool insertMode() const { return m_insertMode; }
    bool wraparound() const { return m_wraparound; }
    bool reverseWraparound() const { return m_reverseWraparound; }
    // DEC mode 5: the view draws every cell with its foreground and background swapped.
    bool screenReverseVideo() const { return m_screenReverseVideo; }
    bool bracketedPasteMode() const { return m_bracketedPasteMode; }
    bool sendFocus() const { return m_sendFocus; }
    bool lineFeedMode() const { return m_lineFeedMode; }
    bool cursorBlink() const { return m_cursorBlink; }
    bool allow80To132() const { return m_allow80To132; }
    const CC& cc() const { return m_cc; }
    TerminalConformance conformance() const { return m_conformance; }
    CursorStyle cursorStyle() const { return options.cursorStyle; }
    MouseMode mouseMode() const { return m_mouseMode; }
    void setMouseMode(MouseMode mode);
    MouseProtocolEncoding mouseProtocol() const { return m_mouseProtocol; }
    const Color& foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const Color& color);
    const Color& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    const std::vector<Color>& ansiColors() const { return m_ansiColors; }
    const std::vector<Color>& defaultAnsiColors() const { return m_defaultAnsiColors; }
    const std::vector<Color>& installedColors() const { return m_installedColors; }
    const std::optional<std::string>& hostCurrentDirectory() const { return m_hostCurrentDirectory; }
    const std::optional<std::string>& hostCurrentDocument() const { return m_hostCurrentDocument; }
    const std::string& terminalTitle() const { return m_terminalTitle; }
    const std::string& iconTitle() const { return m_iconTitle; }
    const std::vector<std::string>& terminalTitleStack() const { return m_terminalTitleStack; }
    const std::vector<std::string>& terminalIconStack() const { return m_terminalIconStack; }
    // Whether CSI 20 t and 21 t report the real titles; off by default, when they report an
    // empty title.
    bool allowTitleReports() const { return m_allowTitleReports; }
    void setAllowTitleReports(bool allow) { m_allowTitleReports = allow; }
    const std::optional<HyperLinkTracking>& hyperLinkTracking() const { return m_hyperLinkTracking; }
    bool anyImages() const { return m_anyImages; }
    void setAnyImages(bool on) { m_anyImages = on; }
    bool silentLog() const { return m_silentLog; }
    void setSilentLog(bool silent) { m_silentLog = silent; }
    bool userScrolling() const { return m_userScrolling; }
    bool xtermTitleSetUtf() const { return m_xtermTitleSetUtf; }
    bool xtermTitleSetHex() const { return m_xtermTitleSetHex; }
    bool xtermTitleQueryUtf() const { return m_xtermTitleQueryUtf; }
    bool xtermTitleQueryHex() const { return m_xtermTitleQueryHex; }
    TerminalDelegate& delegate() const { return m_tdel; }

    // ---- SixelHost
    std::optional<Rgb16> defaultAnsiColor(int index) const override;

private:
    // updateRange past its shortcut (Terminal.cpp)
    void markRange(int y, bool scrolling, bool updateDirtySet);

    // dispatch (TerminalDispatch.cpp)
    void configureParser();
    void registerCsi(const char* key, CsiHandler handler);
    void registerEsc(const char* key, EscHandler handler);
    void csiFallback(const Params& pars, std::span<const std::uint8_t> collect, std::uint8_t final);
    void escFallback(std::span<const std::uint8_t> collect, std::uint8_t final);
    void setTitleFlags(const Params& pars, bool on);
    void oscSetTitle(std::span<const std::uint8_t> data, bool icon);
    void oscHostText(std::span<const std::uint8_t> data, bool directory);
    void oscDefaultColor(std::span<const std::uint8_t> data, bool foreground);
    void resetFromHost();

    // reports (TerminalReports.cpp)
    // NOLINTNEXTLINE(readability-identifier-naming): the request's own name.
    class DECRQSS;
    void configureReports();
    std::string csi() const;
    std::string dcs() const;
    std::string osc() const;
    std::string st() const;
    void answerStatusString(const std::string& request, bool complete);
    std::string conformanceLevelText() const;
    void cmdDeviceStatus(const Params& pars, std::span<const std::uint8_t> collect);
    void cmdSendDeviceAttributes(const Params& pars, std::span<const std::uint8_t> collect);
    void cmdRequestMode(const Params& pars, bool dec);
    void cmdSoftReset();
    void cmdSetConformanceLevel(const Params& pars);
    void cmdSetCursorStyle(const Params& pars);
    void oscChangeOrQueryColorIndex(std::span<const std::uint8_t> data);

    // rectangles (TerminalRectangles.cpp)
    struct Rectangle {
        int top, left, bottom, right; // screen coordinates, inclusive
    };
    void configureRectangles();
    // Forms of shared final bytes that are recognised but not carried out (TerminalUnhandled.cpp).
    void configureUnhandledForms();
    std::optional<Rectangle> getRectangleFromRequest(const Params& pars, std::size_t start) const;
    void fillRectangle(const Rectangle& r, const CharData& cell, bool keepAttributes);
    void cmdFillRectangularArea(const Params& pars);
    void cmdEraseRectangularArea(const Params& pars);
    void cmdSelectiveEraseRectangularArea(const Params& pars);
    void csiCopyRectangularArea(const Params& pars);
    void cmdInsertColumns(const Params& pars);
    void cmdDeleteColumns(const Params& pars);
    // NOLINTNEXTLINE(readability-identifier-naming): the request's own name.
    void cmdDECRQCRA(const Params& pars);

    // window operations and titles (TerminalWindow.cpp)
    static std::string cleanTitle(std::string_view text);
    static void pushTitle(std::vector<std::string>& stack, const std::string& title);
    void popTitle(bool icon);
    void windowReport(WindowManipulationCommand::Kind kind, const std::string& fallback);
    void titleReport(char kind, const std::string& title);
    void cmdWindowOptions(const Params& pars);

    // modes (TerminalModes.cpp)
    void configureModes();
    void alternateScreenOn();
    void setScreenReverseVideo(bool on);
    void alternateScreenOff(bool clear, bool restoreCursor);

    // print path (TerminalPrint.cpp)
    void handlePrint(std::span<const std::uint8_t> data);
    void printStateReset() { m_readingBuffer.putbackCount = 0; }
    std::size_t printAsciiRun(std::span<const std::uint8_t> data, std::size_t i);
    std::size_t printUnicodeRun(std::span<const std::uint8_t> data, std::size_t i);
    void printScalar(char32_t rune, int width);
    bool joinCombining(char32_t mark);
    // The right margin when margin mode is on, else the last column.
    // Inline, as lineAt: the print path asks for both on every run of text.
    int rightLimit() const { return marginMode ? buffer().marginRight : cols - 1; }
    // The margins in force: the buffer's in margin mode, else the screen's edges.
    int leftMargin() const;
    int rightMargin() const;

    BufferLine& lineAt(int index) const { return *buffer().lines[index]; }
    // Collects unused payloads and clusters once their number has doubled since the last
    // collection, so a host that never collects cannot let them grow without bound, and the
    // scans stay rare when most of them are in use.
    void maybeCollect();

    // basic controls, cursor placement, links (TerminalControls.cpp)
    void cmdLineFeedBasic();
    void cmdBackspace();
    void cmdCarriageReturn();
    void cmdTab();
    void cmdNextLine();
    void cmdTabSet();
    void cursorForward(int count);
    void cursorBackward(int count);
    void setCursor(int col, int row);
    void restrictCursor(bool clampToLastColumn);
    void eraseInBufferLine(int y, int start, int end, bool clearWrap);
    void cmdScreenAlignmentPattern();
    void oscHyperlink(std::span<const std::uint8_t> data);
    void oscResetColor(std::span<const std::uint8_t> data);
    void lineFeedAfterWrap();

    // scrolling (TerminalScroll.cpp)
    void scroll(bool isWrapped = false);
    // The line becomes a copy of m_blankLine: in place when nobody else holds it, else anew.
    void reuseAsBlank(std::shared_ptr<BufferLine>& line);
    void cmdIndex();
    void reverseIndex();
    void cmdScrollUp(const Params& pars);
    void cmdScrollDown(const Params& pars);
    void cmdSetScrollRegion(const Params& pars);
    void columnIndex(bool back);
    void columnScroll(bool back, int at);
    void emitLineFeed() { m_tdel.linefeed(*this); }
    Attribute eraseAttr() const;
    void shiftRegionColumns(int top, int bottom, int n, bool up, const CharData& fill);
    void shiftRegionLines(int top, int bottom, int n, bool up, const CharData& fill);

    // cursor movement and editing (TerminalEditing.cpp)
    void cmdInsertChars(const Params& pars);
    void cmdCursorUp(const Params& pars);
    void cmdCursorDown(const Params& pars);
    void cmdCursorNextLine(const Params& pars);
    void cmdCursorPrecedingLine(const Params& pars);
    void cmdCursorCharAbsolute(const Params& pars);
    void cmdCursorPosition(const Params& pars);
    void cmdCursorForwardTab(const Params& pars);
    void cmdEraseInDisplay(const Params& pars);
    void cmdEraseInLine(const Params& pars);
    void cmdInsertLines(const Params& pars);
    void cmdDeleteLines(const Params& pars);
    void cmdDeleteChars(const Params& pars);
    void cmdEraseChars(const Params& pars);
    void cmdCursorBackwardTab(const Params& pars);
    void cmdCharPosAbsolute(const Params& pars);
    void cmdHPositionRelative(const Params& pars);
    void cmdRepeatPrecedingCharacter(const Params& pars);
    void cmdLinePosAbsolute(const Params& pars);
    void cmdVPositionRelative(const Params& pars);
    void cmdHVPosition(const Params& pars);
    void cmdTabClear(const Params& pars);
    void cmdSaveCursor();
    void cmdRestoreCursor();
    void cmdSetMargins(const Params& pars);
    void resetBufferLine(int y);
    CharData eraseCell() const;

    // SGR (TerminalSgr.cpp)
    void cmdCharAttributes(const Params& pars);

    TerminalDelegate& m_tdel;

    // cols, rows, tabStopWidth, options, marginMode and the payload and grapheme tables are
    // TerminalHost's fields, shared with the buffers. The G0-G3 designations are this terminal's own.
    GraphicSets m_charsets;

    std::unique_ptr<BufferSet> m_buffers;
    EscapeSequenceParser m_parser;

    bool m_applicationKeypad = false;
    bool m_applicationCursor = false;
    bool m_sendFocus = false;
    bool m_cursorHidden = false;
    bool m_originMode = false;
    bool m_savedOriginMode = false;
    bool m_savedMarginMode = false;
    bool m_insertMode = false;
    bool m_bracketedPasteMode = false;
    bool m_wraparound = false;
    bool m_savedWraparound = false;
    bool m_reverseWraparound = false;
    bool m_savedReverseWraparound = false;
    bool m_screenReverseVideo = false;
    Attribute m_curAttr = CharData::defaultAttribute;
    bool m_cursorBlink = false;
    bool m_allow80To132 = true;

    long long m_refreshStart = LLONG_MAX;
    long long m_refreshEnd = -1;
    long long m_scrollInvariantRefreshStart = LLONG_MAX;
    long long m_scrollInvariantRefreshEnd = -1;
    // Rows 0 ..< rows marked since the last clear; any other row value goes to m_dirtyOther.
    std::vector<bool> m_dirtyRows;
    std::set<int> m_dirtyOther;
    // The last row (with the view's yDisp) that updateRange marked the ordinary way, so that
    // marking it again can return at once; INT_MIN after a clear.
    int m_lastMarkedRow = INT_MIN;
    int m_lastMarkedYDisp = 0;
    // Likewise for scroll(): the region edges it marked last, in the buffer it marked them in.
    bool m_scrollMarksValid = false;
    int m_scrollMarkTop = 0;
    int m_scrollMarkBottom = 0;
    const Buffer* m_scrollMarkBuffer = nullptr;

    bool m_userScrolling = false;
    bool m_lineFeedMode = true;
    std::vector<Color> m_installedColors;
    std::vector<Color> m_defaultAnsiColors;
    std::vector<Color> m_ansiColors;
    CC m_cc;
    std::optional<std::string> m_hostCurrentDirectory;
    std::optional<std::string> m_hostCurrentDocument;
    MouseProtocolEncoding m_mouseProtocol = MouseProtocolEncoding::x10;
    bool m_settingFgColor = false;
    bool m_settingBgColor = false;
    Color m_foregroundColor = Color::defaultForeground;
    Color m_backgroundColor = Color::defaultBackground;
    MouseMode m_mouseMode = MouseMode::off;
    bool m_xtermTitleSetUtf = false;
    bool m_xtermTitleSetHex = false;
    bool m_xtermTitleQueryUtf = false;
    bool m_xtermTitleQueryHex = false;
    TerminalConformance m_conformance = TerminalConformance::vt500;
    bool m_anyImages = false;
    ReadingBuffer m_readingBuffer;
    std::optional<LastBufferStorage> m_lastBufferStorage;
    std::optional<HyperLinkTracking> m_hyperLinkTracking;
    // The blank row the scroll routine copies; rebuilt when the width or erase colour changes.
    BufferLine m_blankLine;
    std::size_t m_collectThreshold = kMinCollectThreshold;
    static constexpr std::size_t kMinCollectThreshold = 1024;
    bool m_silentLog = true;
    std::string m_terminalTitle;
    std::string m_iconTitle;
    std::vector<std::string> m_terminalTitleStack;
    std::vector<std::string> m_terminalIconStack;
    bool m_allowTitleReports = false;
};

} // namespace kolvo::term
