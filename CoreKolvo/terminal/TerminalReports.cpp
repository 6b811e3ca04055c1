// What the program can ask the terminal: device status (DSR), device attributes (DA), the value
// of a setting (DECRQSS) and of a mode (DECRQM). Also registers the handlers of the settings,
// rectangle, palette and window operations, which all answer or act on the host's behalf.
#include "terminal/Terminal.h"
#include "terminal/TerminalLog.h"

#include <algorithm>
#include <string>

namespace kolvo::term {

namespace {

std::string paramList(const Params& pars)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(pars[i]);
    }
    return text + "]";
}

// Request text for a log line: printable ASCII as it is, anything else as \xNN.
std::string printable(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// DECRQM answers.
constexpr int kNotRecognized = 0;
constexpr int kSet = 1;
constexpr int kReset = 2;
constexpr int kPermanentlySet = 3;
constexpr int kPermanentlyReset = 4;

int flag(bool on)
{
    return on ? kSet : kReset;
}

} // namespace

// DCS $ q Pt ST. The request is collected between hook and unhook; a cancelled string never
// reaches unhook, and the next hook starts afresh.
class Terminal::DECRQSS final : public DcsHandler {
public:
    explicit DECRQSS(Terminal& owner) : terminal(owner) {}

    void hook(std::span<const std::uint8_t>, const Params&, std::uint8_t) override
    {
        data.clear();
        m_tooLong = false;
    }
    void put(std::span<const std::uint8_t> bytes) override
    {
        // Every known request is a few bytes; a longer one is unknown whatever follows.
        if (data.size() + bytes.size() > kMaxStatusRequestLength) {
            m_tooLong = true;
            return;
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    void unhook() override
    {
        if (m_tooLong) {
            terminal.answerStatusString(std::nullopt);
        } else {
            terminal.answerStatusString(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        }
    }

    std::vector<std::uint8_t> data;
    Terminal& terminal;

private:
    bool m_tooLong = false;
};

void Terminal::configureSettingsAndReports()
{
    // Status reports and attributes.
    registerCsi("n", [this](const Params& pars, auto) { cmdDeviceStatus(pars, false); });
    registerCsi("?n", [this](const Params& pars, auto) { cmdDeviceStatus(pars, true); });
    for (const char* key : {"c", ">c", "=c", "?c"}) {
        registerCsi(key, [this](const Params& pars, std::span<const std::uint8_t> collect) {
            cmdSendDeviceAttributes(pars, collect);
        });
    }
    registerCsi("$p", [this](const Params& pars, auto) { cmdRequestMode(pars, false); });
    registerCsi("?$p", [this](const Params& pars, auto) { cmdRequestMode(pars, true); });

    // SM and RM with a private marker other than "?" reach setMode and resetMode too: the set
    // is logged as unhandled and the reset ignored, as for any mode the terminal does not know.
    registerCsi(">h", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        for (const std::int32_t p : pars) {
            setMode(p, collect);
        }
    });
    registerCsi(">l", [this](const Params& pars, std::span<const std::uint8_t> collect) {
        for (const std::int32_t p : pars) {
            resetMode(p, collect);
        }
    });

    // Soft reset, conformance level, cursor style.
    registerCsi("!p", [this](const Params&, auto) { softReset(); });
    registerCsi("\"p", [this](const Params& pars, auto) { cmdSetConformanceLevel(pars); });
    for (const char* key : {"p", ">p", "?p"}) {
        registerCsi(key, [this](const Params& pars, std::span<const std::uint8_t> collect) {
            log("Unhandled CSI " + std::string(collect.begin(), collect.end()) + " with pars=" + paramList(pars));
        });
    }
    registerCsi(" q", [this](const Params& pars, auto) { cmdSetCursorStyle(pars); });

    // Window operations (CSI t without intermediates; CSI > t is the title-mode handler).
    registerCsi("t", [this](const Params& pars, auto) { cmdWindowOptions(pars); });
    for (const char* key : {"?t", "=t", "!t"}) {
        registerCsi(key, [this](const Params&, std::span<const std::uint8_t> collect) {
            std::string list = "[";
            for (std::size_t i = 0; i < collect.size(); ++i) {
                list += (i > 0 ? ", " : "") + std::to_string(collect[i]);
            }
            log("Unhandled csiT " + list + "]");
        });
    }

    // Rectangular areas and column editing.
    registerCsi("$v", [this](const Params& pars, auto) { csiCopyRectangularArea(pars); });
    registerCsi("$x", [this](const Params& pars, auto) { csiFillRectangularArea(pars); });
    registerCsi("$z", [this](const Params& pars, auto) { cmdDECERA(pars); });
    registerCsi("'z", [](const Params&, auto) { term::log("TODO: Enable Locator Reporting (DECELR)"); });
    registerCsi("${", [this](const Params& pars, auto) { cmdSelectiveEraseRectangularArea(pars); });
    registerCsi(
        "#{", [this](const Params& pars, auto) { log("CSI # { not implemented - XTPUSHSGR with " + paramList(pars)); });
    registerCsi("'}", [this](const Params& pars, auto) { cmdInsertColumns(pars); });
    registerCsi("#}",
                [this](const Params& pars, auto) { log("CSI # } not implemented- XTPOPSGR with " + paramList(pars)); });
    registerCsi("'~", [this](const Params& pars, auto) { cmdDeleteColumns(pars); });
    registerCsi("*y", [this](const Params& pars, auto) { cmdDECRQCRA(pars); });

    // Palette.
    m_parser.oscHandlers[4] = [this](std::span<const std::uint8_t> data) { oscChangeOrQueryColorIndex(data); };

    m_parser.dcsHandlers[SequenceKey("$q")] = std::make_unique<DECRQSS>(*this);
}

// DSR (CSI Ps n) and DEC DSR (CSI ? Ps n).
void Terminal::cmdDeviceStatus(const Params& pars, bool decPrivate)
{
    const Buffer& b = buffer();
    // At the pending-wrap position the cursor is still on the last column.
    const int x = std::min(b.x, cols - 1);
    const int row = std::max(1, b.y + 1 - (m_originMode ? b.scrollTop : 0));
    const int col = std::max(1, x + 1 - (m_originMode && marginMode ? b.marginLeft : 0));
    const std::string csi(csiIntroducer());
    if (!decPrivate) {
        switch (pars[0]) {
        case 5:
            sendResponse(csi + "0n");
            break;
        case 6:
            sendResponse(csi + std::to_string(row) + ";" + std::to_string(col) + "R");
            break;
        default:
            break;
        }
        return;
    }
    switch (pars[0]) {
    case 6:
        sendResponse(csi + "?" + std::to_string(row) + ";" + std::to_string(col) + ";1R");
        break;
    case 15:
        sendResponse(csi + "?10n");
        break;
    case 25:
        sendResponse(csi + "?21n");
        break;
    case 26:
        sendResponse(csi + "?27;1;0;0n");
        break;
    case 55:
        sendResponse(csi + "?53n");
        break;
    case 56:
        sendResponse(csi + "?57;1n");
        break;
    case 62:
        sendResponse(csi + "0*{");
        break;
    case 63:
        sendResponse(std::string(dcsIntroducer()) + std::to_string(pars.value(1, 0)) + "!~0000" +
                     std::string(stringTerminator()));
        break;
    case 75:
        sendResponse(csi + "?70n");
        break;
    case 85:
        sendResponse(csi + "?83n");
        break;
    default:
        break;
    }
}

// DA (CSI c, CSI 0 c) and DA2 (CSI > c).
void Terminal::cmdSendDeviceAttributes(const Params& pars, std::span<const std::uint8_t> collect)
{
    if (pars[0] >= 1) {
        log("SendDeviceAttribuets got " + paramList(pars) + " and " + std::string(collect.begin(), collect.end()));
        return;
    }
    const std::string csi(csiIntroducer());
    if (collect.size() == 1 && collect[0] == '>') {
        sendResponse(csi + ">61;20;1c");
        return;
    }
    if (!collect.empty()) {
        return;
    }
    const std::string& name = options.termName;
    if (startsWith(name, "xterm") || startsWith(name, "rxvt-unicode") || startsWith(name, "screen")) {
        sendResponse(csi + "?1;2c");
    } else if (startsWith(name, "linux")) {
        sendResponse(csi + "?6c");
    }
}

// The answer to DCS $ q Pt ST; nothing for a request that was too long to keep. An unknown
// request is never echoed: the program's input must not carry text the output chose, or a file
// shown with cat could type a command.
void Terminal::answerStatusString(std::optional<std::string_view> request)
{
    std::optional<std::string> answer;
    if (request) {
        const Buffer& b = buffer();
        const std::string_view pt = *request;
        if (pt == "\"q") {
            answer = "\"q";
        } else if (pt == "\"p") {
            // The level and, from VT200 on, whether replies use 7-bit (1) or 8-bit (0) controls.
            const int level = static_cast<int>(m_conformance) + 1;
            answer = std::to_string(60 + level) + (level >= 2 ? (m_cc.send8bit ? ";0" : ";1") : "") + "\"p";
        } else if (pt == "r") {
            answer = std::to_string(b.scrollTop + 1) + ";" + std::to_string(b.scrollBottom + 1) + "r";
        } else if (pt == "m") {
            answer = m_curAttr.toSgr();
        } else if (pt == "s") {
            answer = std::to_string(b.marginLeft + 1) + ";" + std::to_string(b.marginRight + 1) + "s";
        } else if (pt == " q") {
            answer = std::to_string(static_cast<int>(options.cursorStyle) + 1) + " q";
        }
    }
    if (!answer) {
        log("Unknown DCS + " + (request ? printable(*request) : std::string("(request too long)")));
        sendResponse(std::string(dcsIntroducer()) + "0$r" + std::string(stringTerminator()));
        return;
    }
    sendResponse(std::string(dcsIntroducer()) + "1$r" + *answer + std::string(stringTerminator()));
}

// DECRQM: CSI Ps $ p for an ANSI mode, CSI ? Ps $ p for a DEC private mode; the answer is
// CSI [?] Ps ; Pm $ y.
void Terminal::cmdRequestMode(const Params& pars, bool decPrivate)
{
    const int mode = pars[0];
    const int state = decPrivate ? decModeState(mode) : ansiModeState(mode);
    sendResponse(std::string(csiIntroducer()) + (decPrivate ? "?" : "") + std::to_string(mode) + ";" +
                 std::to_string(state) + "$y");
}

int Terminal::ansiModeState(int mode) const
{
    switch (mode) {
    case 4:
        return flag(m_insertMode);
    case 20:
        return flag(m_lineFeedMode);
    default:
        return kNotRecognized;
    }
}

int Terminal::decModeState(int mode) const
{
    switch (mode) {
    case 1:
        return flag(m_applicationCursor);
    case 2:
        // ANSI mode; the VT52 mode that resetting would select does not exist here.
        return kPermanentlySet;
    case 3:
        return flag(cols == 132);
    case 5:
        return flag(m_curAttr == CharData::invertedAttribute);
    case 6:
        return flag(m_originMode);
    case 7:
        return flag(m_wraparound);
    case 9:
        return flag(m_mouseMode == MouseMode::x10);
    case 12:
        return flag(m_cursorBlink);
    case 25:
        return flag(!m_cursorHidden);
    case 40:
        return flag(m_allow80To132);
    case 41:
    case 63:
    case 95:
    case 1034:
        // Accepted and ignored: they can never be set.
        return kPermanentlyReset;
    case 45:
        return flag(m_reverseWraparound);
    case 47:
    case 1047:
    case 1049:
        return flag(m_buffers->isAlternateActive());
    case 66:
        return flag(m_applicationKeypad);
    case 69:
        return flag(marginMode);
    case 1000:
        return flag(m_mouseMode == MouseMode::vt200);
    case 1002:
        return flag(m_mouseMode == MouseMode::buttonEventTracking);
    case 1003:
        return flag(m_mouseMode == MouseMode::anyEvent);
    case 1004:
        return flag(m_sendFocus);
    case 1005:
        return flag(m_mouseProtocol == MouseProtocolEncoding::utf8);
    case 1006:
        return flag(m_mouseProtocol == MouseProtocolEncoding::sgr);
    case 1015:
        return flag(m_mouseProtocol == MouseProtocolEncoding::urxvt);
    case 2004:
        return flag(m_bracketedPasteMode);
    default:
        // 1048 included: it saves or restores the cursor and has no state to report.
        return kNotRecognized;
    }
}

} // namespace kolvo::term
