// SM and RM (ECMA-48 8.3.125, 8.3.106) for the ANSI modes and the DEC private modes.
#include "terminal/Terminal.h"

#include <string>

namespace kolvo::term {

namespace {

// Lists the bytes in decimal for log lines: a lone '?' gives "[63]" and an empty span gives "[]".
std::string byteList(std::span<const std::uint8_t> bytes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(bytes[i]);
    }
    return text + "]";
}

// An array rather than a string literal, so no terminating zero takes part in the comparison with
// collect.
constexpr std::uint8_t kQuestion[] = {'?'};

} // namespace

// The plain and '?' forms share their bodies because setMode and resetMode tell them apart by
// collect. One sequence can carry several modes; they are applied left to right, so a later one
// sees the effect of an earlier one.
void Terminal::configureModes()
{
    registerCsi("h", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        for (const std::int32_t p : pars) {
            setMode(p, collect);
        }
    });
    registerCsi("?h", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        for (const std::int32_t p : pars) {
            setMode(p, collect);
        }
    });
    registerCsi("l", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        for (const std::int32_t p : pars) {
            resetMode(p, collect);
        }
    });
    registerCsi("?l", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        for (const std::int32_t p : pars) {
            resetMode(p, collect);
        }
    });
}

// The whole screen is refreshed after the switch, since its rows now come from another buffer. The
// showCursor call is the one mode 25 makes, so switching screens also undoes an earlier hide.
void Terminal::alternateScreenOn()
{
    m_buffers->activateAltBuffer(std::nullopt);
    refresh(0, rows - 1);
    showCursor();
    m_tdel.bufferActivated(*this);
}

void Terminal::alternateScreenOff(bool clear, bool restoreCursor)
{
    m_buffers->activateNormalBuffer(clear);
    // Must follow the switch: cmdRestoreCursor reads the saved position from the active buffer,
    // and before the switch that would still be the alternate one.
    if (restoreCursor) {
        cmdRestoreCursor();
    }
    refresh(0, rows - 1);
    showCursor();
    m_tdel.bufferActivated(*this);
}

// DECSCNM reverses the whole screen as drawn, cells keep their own attributes: every row is
// redrawn when it flips.
void Terminal::setScreenReverseVideo(bool on)
{
    // Setting the mode again when it already holds costs no redraw.
    if (m_screenReverseVideo == on) {
        return;
    }
    m_screenReverseVideo = on;
    refresh(0, rows - 1);
}

void Terminal::setMode(int par, std::span<const std::uint8_t> collect)
{
    if (collect.empty()) {
        switch (par) {
        case 4:
            m_insertMode = true;
            break;
        case 20:
            m_lineFeedMode = true;
            break;
        default:
            log("Unhandled verbatim setMode with " + std::to_string(par) + " and " + byteList(collect));
            break;
        }
        return;
    }
    // The four-iterator form of std::equal compares lengths too, so '?' followed by another byte
    // is logged and ignored like any other prefix.
    if (!std::equal(collect.begin(), collect.end(), std::begin(kQuestion), std::end(kQuestion))) {
        log("Unhandled setMode with " + std::to_string(par) + " and " + byteList(collect));
        return;
    }
    switch (par) {
    case 1:
        m_applicationCursor = true;
        break;
    case 2:
        for (std::uint8_t g = 0; g < 4; ++g) {
            m_charsets.setgCharset(g, CharSets::defaultCharset);
        }
        break;
    case 3:
        // Ignored unless m_allow80To132 is on, which mode 40 switches; the row count stays as it
        // is.
        if (m_allow80To132) {
            resize(132, rows);
            resetToInitialState();
            m_tdel.sizeChanged(*this);
        }
        break;
    case 5:
        setScreenReverseVideo(true);
        break;
    case 6:
        m_originMode = true;
        break;
    case 7:
        m_wraparound = true;
        break;
    case 9:
        setMouseMode(MouseMode::x10);
        break;
    case 12:
        m_cursorBlink = true;
        break;
    case 25:
        showCursor();
        break;
    case 40:
        m_allow80To132 = true;
        break;
    case 45:
        // Taken only while wraparound is on, so order matters: "?7;45h" turns both on, but
        // "?45;7h" starting with wraparound off leaves reverse wraparound unchanged.
        if (m_wraparound) {
            m_reverseWraparound = true;
        }
        break;
    // Setting 47 and 1047 does the same; they differ on reset, where 1047 passes clear as true.
    case 47:
    case 1047:
        alternateScreenOn();
        break;
    // Accepted without effect, which keeps them out of the unhandled log below.
    case 63:
    case 95:
    case 1034:
        break;
    case 66:
        log("Serial port requested application keypad.");
        m_applicationKeypad = true;
        break;
    case 69:
        // Only the flag changes; the buffer keeps its margins. While it is off, leftMargin() and
        // rightMargin() give the full width, 0 and 79 on 80 columns.
        marginMode = true;
        break;
    case 1000:
        setMouseMode(MouseMode::vt200);
        break;
    case 1002:
        setMouseMode(MouseMode::buttonEventTracking);
        break;
    case 1003:
        setMouseMode(MouseMode::anyEvent);
        break;
    case 1004:
        m_sendFocus = true;
        break;
    // The encodings share one field, so the last one set wins, and sendEvent picks the report
    // format from it.
    case 1005:
        m_mouseProtocol = MouseProtocolEncoding::utf8;
        break;
    case 1006:
        m_mouseProtocol = MouseProtocolEncoding::sgr;
        break;
    case 1015:
        m_mouseProtocol = MouseProtocolEncoding::urxvt;
        break;
    case 1048:
        cmdSaveCursor();
        break;
    case 1049:
        // Saved before the switch so the position lands in the buffer being left, where the reset
        // of 1049 finds it again.
        cmdSaveCursor();
        alternateScreenOn();
        break;
    case 2004:
        m_bracketedPasteMode = true;
        break;
    default:
        log("Unhandled ? setMode with " + std::to_string(par) + " and " + byteList(collect));
        break;
    }
}

void Terminal::resetMode(int par, std::span<const std::uint8_t> collect)
{
    // Unlike setMode, unknown modes without a prefix are dropped here without a log line.
    if (collect.empty()) {
        if (par == 4) {
            m_insertMode = false;
        } else if (par == 20) {
            m_lineFeedMode = false;
        }
        return;
    }
    if (!std::equal(collect.begin(), collect.end(), std::begin(kQuestion), std::end(kQuestion))) {
        return;
    }
    switch (par) {
    case 1:
        m_applicationCursor = false;
        break;
    case 3:
        if (m_allow80To132) {
            resize(80, rows);
            m_tdel.sizeChanged(*this);
            resetToInitialState();
        }
        break;
    case 5:
        setScreenReverseVideo(false);
        break;
    case 6:
        m_originMode = false;
        break;
    case 7:
        m_wraparound = false;
        break;
    // Resetting any of these turns mouse reporting off, even if another was set last: 1003 set,
    // then 1000 reset, ends with off.
    case 9:
    case 1000:
    case 1002:
    case 1003:
        setMouseMode(MouseMode::off);
        break;
    case 12:
        m_cursorBlink = false;
        break;
    case 25:
        hideCursor();
        break;
    case 40:
        m_allow80To132 = false;
        break;
    case 41:
    case 95:
    case 1034:
        break;
    case 45:
        m_reverseWraparound = false;
        break;
    case 47:
        alternateScreenOff(false, false);
        break;
    case 66:
        log("Switching back to normal keypad.");
        m_applicationKeypad = false;
        break;
    case 69:
        marginMode = false;
        break;
    case 1004:
        m_sendFocus = false;
        break;
    // Whichever encoding is reset, reports go back to x10, even when a different one was active.
    case 1005:
    case 1006:
    case 1015:
        m_mouseProtocol = MouseProtocolEncoding::x10;
        break;
    case 1047:
        alternateScreenOff(true, false);
        break;
    case 1048:
        cmdRestoreCursor();
        break;
    case 1049:
        // Undoes the set in reverse: back to the normal buffer first, then the cursor. The restore
        // also brings back the attributes, charset, and origin, margin and wraparound modes saved
        // with it.
        alternateScreenOff(true, true);
        break;
    case 2004:
        m_bracketedPasteMode = false;
        break;
    default:
        log("Unhandled ? resetMode with " + std::to_string(par) + " and " + byteList(collect));
        break;
    }
}

} // namespace kolvo::term
