// What the terminal answers: device status and cursor position reports, device attributes,
// mode reports, request-status strings and palette queries; and the settings those answer
// about: soft reset, conformance level and cursor style.
//
// Every reply picks its introducers afresh from cc.send8bit and leaves in one send call.
#include "terminal/Terminal.h"

#include <algorithm>
#include <optional>
#include <string>

namespace kolvo::term {

namespace {

// Builds text for the log line of cmdSendDeviceAttributes: parameters 1 and 2 give "[1, 2]", and
// an empty list gives "[]".
std::string paramList(const Params& pars)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(pars[i]);
    }
    return text + "]";
}

// The size test comes first, so an empty collect is not indexed, and a question mark followed by
// other bytes does not count.
bool isQuestion(std::span<const std::uint8_t> collect)
{
    return collect.size() == 1 && collect[0] == '?';
}

} // namespace

// Picks the one-byte C1 form or the two-byte ESC form. dcs, osc and st read the same flag, so a
// reply built in one expression opens and closes in the same form.
std::string Terminal::csi() const
{
    return m_cc.send8bit ? std::string("\x9B") : std::string("\x1B[");
}

std::string Terminal::dcs() const
{
    return m_cc.send8bit ? std::string("\x90") : std::string("\x1BP");
}

std::string Terminal::osc() const
{
    return m_cc.send8bit ? std::string("\x9D") : std::string("\x1B]");
}

std::string Terminal::st() const
{
    return m_cc.send8bit ? std::string("\x9C") : std::string("\x1B\\");
}

// The request-status-string handler (DECRQSS, DCS $ q Pt ST).
class Terminal::DECRQSS final : public DcsHandler {
public:
    // Longer requests name no setting; they are answered as unknown without being kept.
    static constexpr std::size_t kMaxRequest = 32;

    explicit DECRQSS(Terminal& terminal) : terminal(terminal) {}

    // One handler object serves successive requests, so both fields are cleared here. Bytes of a
    // request that never reached unhook would otherwise be put in front of the next one.
    void hook(std::span<const std::uint8_t>, const Params&, std::uint8_t) override
    {
        data.clear();
        m_tooLong = false;
    }
    void put(std::span<const std::uint8_t> bytes) override
    {
        // The size is tested before anything is stored, so data holds at most 32 bytes. With 30
        // bytes kept, a further 2 fit, while a chunk of 5 is dropped whole and marks the request
        // too long.
        if (data.size() + bytes.size() > kMaxRequest) {
            m_tooLong = true;
            return;
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    void unhook() override
    {
        // An over-long request is passed on as an empty string with complete false, so its kept
        // beginning cannot be mistaken for a shorter, known request.
        const std::string request = m_tooLong ? std::string() : std::string(data.begin(), data.end());
        terminal.answerStatusString(request, !m_tooLong);
        data.clear();
    }

    std::vector<std::uint8_t> data;
    Terminal& terminal;

private:
    // Stays true until the next hook. A small chunk that fits after a dropped one may still be
    // stored, but the request as a whole remains rejected.
    bool m_tooLong = false;
};

// Compares the whole request with the known settings. Each known one fills answer, and an answer
// left unset leads to the refusal at the end.
void Terminal::answerStatusString(const std::string& request, bool complete)
{
    const Buffer& b = buffer();
    std::optional<std::string> answer;
    if (complete) {
        if (request == "\"q") {
            answer = "\"q";
        } else if (request == "\"p") {
            answer = conformanceLevelText() + "\"p";
        } else if (request == "r") {
            // Rows are kept from 0 with both ends included and reported from 1: a region over all
            // of 25 rows is held as 0 and 24 and answers "1;25r".
            answer = std::to_string(b.scrollTop + 1) + ";" + std::to_string(b.scrollBottom + 1) + "r";
        } else if (request == "m") {
            answer = m_curAttr.toSgr();
        } else if (request == "s") {
            answer = std::to_string(b.marginLeft + 1) + ";" + std::to_string(b.marginRight + 1) + "s";
        } else if (request == " q") {
            // Undoes the mapping of cmdSetCursorStyle, which stores parameter 4 as enumerator
            // value 3; adding 1 reports 4 again. Reordering CursorStyle would break both
            // directions.
            answer = std::to_string(static_cast<int>(options.cursorStyle) + 1) + " q";
        }
    }
    // The leading 1 tells the host that the setting is known; the refusal below sends 0 in its
    // place.
    if (answer) {
        sendResponse(dcs() + "1$r" + *answer + st());
        return;
    }
    // Never echo the request: text the host chose would land on the shell's input line.
    const bool printable = std::all_of(request.begin(), request.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    // all_of is true for an empty range, so an over-long request, which arrives empty, logs
    // nothing after the plus sign. Control and non-ASCII bytes are kept out of the log.
    log("Unknown DCS + " + (printable ? request : std::string("(not shown)")));
    sendResponse(dcs() + "0$r" + st());
}

std::string Terminal::conformanceLevelText() const
{
    if (m_conformance == TerminalConformance::vt100) {
        return "61";
    }
    // Relies on the enumerators' numeric values rising with the level: a value of 3 gives 64. The
    // second parameter is 0 for 8-bit replies and 1 for 7-bit ones, values that
    // cmdSetConformanceLevel reads back the same way.
    const int level = 61 + static_cast<int>(m_conformance);
    return std::to_string(level) + (m_cc.send8bit ? ";0" : ";1");
}

// DSR (ECMA-48 8.3.35) and the DEC private reports.
void Terminal::cmdDeviceStatus(const Params& pars, std::span<const std::uint8_t> collect)
{
    const Buffer& b = buffer();
    // At the pending-wrap position the cursor is reported on the last column it stands over.
    const int x = std::min(b.x, cols - 1);
    if (collect.empty()) {
        if (pars[0] == 5) {
            sendResponse(csi() + "0n");
        } else if (pars[0] == 6) {
            // In origin mode rows count from the top of the region: with scrollTop 4, a cursor on
            // row index 6 is reported as row 3. On index 2 the sum is -1, which is raised to 1.
            const int row = std::max(b.y + 1 - (m_originMode ? b.scrollTop : 0), 1);
            // The left margin counts only while margin mode puts it in force, as for CUP.
            const int col = std::max(x + 1 - (m_originMode && marginMode ? b.marginLeft : 0), 1);
            sendResponse(csi() + std::to_string(row) + ";" + std::to_string(col) + "R");
        }
        return;
    }
    // The plain and the question-mark forms are both registered to this method, and collect tells
    // them apart. Any other prefix gets no reply.
    if (!isQuestion(collect)) {
        return;
    }
    switch (pars[0]) {
    case 6: {
        // A cursor above the region (origin mode set without moving it) is on row 1, never on
        // a row 0 or below that no program can address.
        const int row = std::max(b.y + 1 - (m_originMode ? b.scrollTop : 0), 1);
        const int col = std::max(x + 1 - (m_originMode && marginMode ? b.marginLeft : 0), 1);
        // The extra last parameter is the page, fixed at 1, the one page that
        // csiCopyRectangularArea accepts as well.
        sendResponse(csi() + "?" + std::to_string(row) + ";" + std::to_string(col) + ";1R");
        break;
    }
    case 15:
        sendResponse(csi() + "?10n");
        break;
    case 25:
        sendResponse(csi() + "?21n");
        break;
    case 26:
        sendResponse(csi() + "?27;1;0;0n");
        break;
    case 55:
        sendResponse(csi() + "?53n");
        break;
    case 56:
        sendResponse(csi() + "?57;1n");
        break;
    case 62:
        sendResponse(csi() + "0*{");
        break;
    case 63:
        // The second parameter is the host's own id, echoed so that it can match the reply to its
        // request; 0 stands in when it is absent. The checksum part is constant.
        sendResponse(dcs() + std::to_string(pars.size() >= 2 ? pars[1] : 0) + "!~0000" + st());
        break;
    case 75:
        sendResponse(csi() + "?70n");
        break;
    case 85:
        sendResponse(csi() + "?83n");
        break;
    default:
        break;
    }
}

// DA (ECMA-48 8.3.24) and the secondary DA.
void Terminal::cmdSendDeviceAttributes(const Params& pars, std::span<const std::uint8_t> collect)
{
    // Only a request whose first parameter is below 1 is answered; others are logged and get no
    // reply.
    if (pars[0] >= 1) {
        log("SendDeviceAttribuets got " + paramList(pars) + " and " + std::string(collect.begin(), collect.end()));
        return;
    }
    if (collect.size() == 1 && collect[0] == '>') {
        sendResponse(csi() + ">61;20;1c");
        return;
    }
    if (!collect.empty()) {
        return;
    }
    const std::string& name = options.termName;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test. The
    // default name "xterm-color" matches "xterm". A name that fits neither this list nor "linux"
    // gets no reply.
    for (const char* prefix : {"xterm", "rxvt-unicode", "screen"}) {
        if (name.rfind(prefix, 0) == 0) {
            sendResponse(csi() + "?1;2c");
            return;
        }
    }
    if (name.rfind("linux", 0) == 0) {
        sendResponse(csi() + "?6c");
    }
}

// DECRQM: 1 set, 2 reset, 0 a mode the terminal does not know.
void Terminal::cmdRequestMode(const Params& pars, bool dec)
{
    const int mode = pars[0];
    // Stays 0 unless a case below matches, and the reply is sent either way, so the host is not
    // left waiting on an unknown mode. With auto-wrap on, a DEC request for mode 7 is answered
    // with "?7;1$y".
    int state = 0;
    const auto flag = [](bool on) { return on ? 1 : 2; };
    if (!dec) {
        if (mode == 4) {
            state = flag(m_insertMode);
        } else if (mode == 20) {
            state = flag(m_lineFeedMode);
        }
    } else {
        switch (mode) {
        case 1:
            state = flag(m_applicationCursor);
            break;
        case 3:
            // Derived from the present width, not from a stored flag: exactly 132 columns is set,
            // and any other width is reset.
            state = flag(cols == 132);
            break;
        case 5:
            state = flag(m_screenReverseVideo);
            break;
        case 6:
            state = flag(m_originMode);
            break;
        case 7:
            state = flag(m_wraparound);
            break;
        case 9:
            // The mouse tracking modes 9, 1000, 1002 and 1003 share one field, so at most one of
            // them reports as set. The encodings 1005, 1006 and 1015 share another in the same
            // way.
            state = flag(m_mouseMode == MouseMode::x10);
            break;
        case 12:
            state = flag(m_cursorBlink);
            break;
        case 25:
            // The mode means a visible cursor while the field records a hidden one, hence the
            // negation.
            state = flag(!m_cursorHidden);
            break;
        case 40:
            state = flag(m_allow80To132);
            break;
        case 45:
            state = flag(m_reverseWraparound);
            break;
        case 47:
        case 1047:
        case 1049:
            state = flag(m_buffers->isAlternateActive());
            break;
        case 66:
            state = flag(m_applicationKeypad);
            break;
        case 69:
            state = flag(marginMode);
            break;
        case 1000:
            state = flag(m_mouseMode == MouseMode::vt200);
            break;
        case 1002:
            state = flag(m_mouseMode == MouseMode::buttonEventTracking);
            break;
        case 1003:
            state = flag(m_mouseMode == MouseMode::anyEvent);
            break;
        case 1004:
            state = flag(m_sendFocus);
            break;
        case 1005:
            state = flag(m_mouseProtocol == MouseProtocolEncoding::utf8);
            break;
        case 1006:
            state = flag(m_mouseProtocol == MouseProtocolEncoding::sgr);
            break;
        case 1015:
            state = flag(m_mouseProtocol == MouseProtocolEncoding::urxvt);
            break;
        case 2004:
            state = flag(m_bracketedPasteMode);
            break;
        default:
            break;
        }
    }
    sendResponse(csi() + (dec ? "?" : "") + std::to_string(mode) + ";" + std::to_string(state) + "$y");
}

void Terminal::softReset()
{
    cmdSoftReset();
}

// DECSTR.
void Terminal::cmdSoftReset()
{
    // Resets modes, margins, attributes and the saved cursor, but writes no cells and leaves the
    // cursor's own x and y where they are.
    Buffer& b = buffer();
    m_cursorHidden = false;
    m_originMode = false;
    m_savedOriginMode = false;
    m_savedMarginMode = false;
    m_insertMode = false;
    // Auto-wrap goes back to on, unlike the modes around it that are switched off.
    m_wraparound = true;
    m_savedWraparound = false;
    m_reverseWraparound = false;
    m_savedReverseWraparound = false;
    m_applicationKeypad = false;
    m_applicationCursor = false;
    b.scrollTop = 0;
    // The last row is included in the region, so 25 rows give 0 to 24.
    b.scrollBottom = rows - 1;
    m_curAttr = CharData::defaultAttribute;
    b.savedAttr = CharData::defaultAttribute;
    b.savedY = 0;
    b.savedX = 0;
    b.savedCharset = CharSets::defaultCharset;
    b.marginRight = cols - 1;
    b.marginLeft = 0;
    m_charsets.charset = CharSets::defaultCharset;
    m_charsets.setgLevel(0);
    m_conformance = TerminalConformance::vt500;
    m_hyperLinkTracking.reset();
    // Returns to the option the terminal was created with, not to a fixed value; the default
    // options turn it on.
    m_lineFeedMode = options.convertEol;
    m_ansiColors = m_defaultAnsiColors;
    // The palette is restored first, so a delegate that reads it during this call finds the new
    // colours. No index means the whole palette, whereas oscChangeOrQueryColorIndex passes the
    // single entry it changed.
    m_tdel.colorChanged(*this, std::nullopt);
    m_tdel.showCursor(*this);
}

// DECSCL.
void Terminal::cmdSetConformanceLevel(const Params& pars)
{
    switch (pars[0]) {
    case 61:
        m_conformance = TerminalConformance::vt100;
        // Level 61 forces 7-bit replies and returns at once, so a second parameter has no effect
        // with it.
        m_cc.send8bit = false;
        return;
    case 62:
        m_conformance = TerminalConformance::vt200;
        break;
    case 63:
        m_conformance = TerminalConformance::vt300;
        break;
    case 64:
        m_conformance = TerminalConformance::vt400;
        break;
    default:
        m_conformance = TerminalConformance::vt500;
        break;
    }
    // Without a second parameter the reply form stays as it was. Values 0 and 2 choose 8-bit and
    // all others 7-bit, so "64;1" means vt400 with 7-bit replies. The next reply already follows
    // the change, since csi and its siblings read the flag on every call.
    if (pars.size() >= 2) {
        m_cc.send8bit = pars[1] == 0 || pars[1] == 2;
    }
}

// DECSCUSR.
void Terminal::cmdSetCursorStyle(const Params& pars)
{
    const int ps = pars[0];
    if (ps > 6) {
        return;
    }
    // Parameters 0 and 1 both mean the blinking block; 2 to 6 map to the enumerator one lower.
    // Larger ones have already been turned away, so the cast stays within the six styles.
    const CursorStyle style = ps <= 1 ? CursorStyle::blinkBlock : static_cast<CursorStyle>(ps - 1);
    if (style == options.cursorStyle) {
        return;
    }
    // The delegate is told before the option changes, so during this call options.cursorStyle
    // still holds the old style. Setting the current style again does not get this far.
    m_tdel.cursorStyleChanged(*this, style);
    options.cursorStyle = style;
}

// OSC 4 ; c ; colour [; c ; colour ...]: set or query palette entries (colour "?" queries).
void Terminal::oscChangeOrQueryColorIndex(std::span<const std::uint8_t> data)
{
    // Start of the current index. For "1;?;2;?" the first pass finds index 1, answers the query at
    // offset 2 and moves p past the next semicolon to 4; the second answers index 2 and leaves p
    // at 7, the end.
    std::size_t p = 0;
    while (p < data.size()) {
        const auto semicolon = std::find(data.begin() + static_cast<std::ptrdiff_t>(p), data.end(), ';');
        // An index without a colour ends the work; pairs handled before it keep their effect.
        if (semicolon == data.end()) {
            return;
        }
        const std::size_t indexEnd = static_cast<std::size_t>(semicolon - data.begin());
        const int c = EscapeSequenceParser::parseInt(data.subspan(p, indexEnd - p));
        // An index beyond the palette drops the rest of the string too, not just its own pair.
        if (c > 255) {
            return;
        }
        const std::size_t colorAt = indexEnd + 1;
        if (colorAt < data.size() && data[colorAt] == '?') {
            sendResponse(osc() + "4;" + std::to_string(c) + ";" +
                         m_ansiColors[static_cast<std::size_t>(c)].formatAsXcolor() + st());
            p = colorAt + 1;
            if (p < data.size() && data[p] == ';') {
                ++p;
            }
            continue;
        }
        const auto colorEnd =
            std::find(data.begin() + static_cast<std::ptrdiff_t>(std::min(colorAt, data.size())), data.end(), ';');
        const std::size_t end = static_cast<std::size_t>(colorEnd - data.begin());
        // A string ending right after the semicolon, such as "1;", gives an empty span here. A
        // colour that does not parse leaves its entry unchanged, and the loop goes on with the
        // next pair.
        if (const std::optional<Color> color =
                Color::parseColor(data.subspan(std::min(colorAt, end), end - std::min(colorAt, end)))) {
            m_ansiColors[static_cast<std::size_t>(c)] = *color;
            m_tdel.colorChanged(*this, c);
        }
        // Steps over the separator. After the last pair end equals the data size, so p lands one
        // past it and the loop stops.
        p = end + 1;
    }
}

void Terminal::configureReports()
{
    // The handlers capture this, so the terminal must stay at its address for as long as the
    // parser can call them.
    registerCsi("n",
                [this](const Params& pars, std::span<const std::uint8_t> collect) { cmdDeviceStatus(pars, collect); });
    registerCsi("?n",
                [this](const Params& pars, std::span<const std::uint8_t> collect) { cmdDeviceStatus(pars, collect); });
    registerCsi("c", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        cmdSendDeviceAttributes(pars, collect);
    });
    registerCsi(">c", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        cmdSendDeviceAttributes(pars, collect);
    });
    // The flag selects which set of mode numbers is meant, since the same number may name
    // different modes in the ANSI and DEC sets.
    registerCsi("$p", [this](const Params& pars, auto) { cmdRequestMode(pars, false); });
    registerCsi("?$p", [this](const Params& pars, auto) { cmdRequestMode(pars, true); });
    registerCsi("!p", [this](const Params&, auto) { cmdSoftReset(); });
    registerCsi("\"p", [this](const Params& pars, auto) { cmdSetConformanceLevel(pars); });
    registerCsi(" q", [this](const Params& pars, auto) { cmdSetCursorStyle(pars); });
    m_parser.oscHandlers[4] = [this](std::span<const std::uint8_t> data) { oscChangeOrQueryColorIndex(data); };
    m_parser.dcsHandlers[SequenceKey("$q")] = std::make_unique<DECRQSS>(*this);
}

} // namespace kolvo::term
