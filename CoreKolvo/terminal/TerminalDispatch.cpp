// The control-function table: which control code, CSI, ESC, OSC and DCS key runs which
// operation. CSI handlers are keyed by their intermediates together with the final byte, so a
// sequence whose intermediates no handler claims (CSI ? 5 S, CSI > 4 ; 2 m, CSI ? u) reaches the
// logging fallback and is never run as its plain form.
#include "terminal/SixelDcsHandler.h"
#include "terminal/Terminal.h"
#include "terminal/UnicodeUtil.h"

#include <string>

namespace kolvo::term {

namespace {

// Numbers are decimal, so the bytes 0x3F and 0x24 come out as "[63, 36]". An empty span gives
// "[]", which in a log line means the sequence had no intermediates.
std::string byteList(std::span<const std::uint8_t> bytes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(bytes[i]);
    }
    return text + "]";
}

std::string paramList(const Params& pars)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(pars[i]);
    }
    return text + "]";
}

// A byte as the character of that scalar, in UTF-8.
std::string byteAsCharacter(std::uint8_t b)
{
    // ASCII is copied as it is. Anything from 0x80 up becomes two UTF-8 bytes: 0x9B turns into C2
    // 9B. Pushing the raw byte would put malformed UTF-8 into the log line.
    if (b < 0x80) {
        return std::string(1, static_cast<char>(b));
    }
    return toUtf8(std::u32string(1, static_cast<char32_t>(b)));
}

// Walks the data one encoded character at a time and fails at the first that is malformed or cut
// short. Empty data never enters the loop and counts as valid, so callers that need some text must
// test for that themselves.
bool isValidUtf8(std::span<const std::uint8_t> data)
{
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    char32_t rune = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = UnicodeUtil::wellFormedSequence(text, i, rune);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string asString(std::span<const std::uint8_t> data)
{
    return std::string(data.begin(), data.end());
}

} // namespace

// Assigning through the index means a second registration under the same key replaces the first.
// The order of calls in configureParser therefore decides which handler wins when a key is
// registered twice.
void Terminal::registerCsi(const char* key, CsiHandler handler)
{
    m_parser.csiHandlers[SequenceKey(key)] = std::move(handler);
}

void Terminal::registerEsc(const char* key, EscHandler handler)
{
    m_parser.escHandlers[SequenceKey(key)] = std::move(handler);
}

// A program may send sequences the terminal leaves out by the thousand: their lines are built
// only when the log will write them.
void Terminal::csiFallback(const Params& pars, std::span<const std::uint8_t> collect, std::uint8_t final)
{
    if (m_silentLog)
        return;
    // Intermediate '?', parameter 5 and final S give "Unknown CSI Code (collect=[63] code=S
    // pars=[5])".
    log("Unknown CSI Code (collect=" + byteList(collect) + " code=" + byteAsCharacter(final) +
        " pars=" + paramList(pars) + ")");
}

void Terminal::escFallback(std::span<const std::uint8_t> collect, std::uint8_t final)
{
    if (m_silentLog)
        return;
    // The final byte is printed before the intermediates, the reverse of their order on the wire:
    // ESC # 3 reads "ESC + 3 txt=[35]".
    log("Unknown ESC Code: ESC + " + byteAsCharacter(final) + " txt=" + byteList(collect));
}

void Terminal::configureParser()
{
    EscapeSequenceParser& p = m_parser;

    // The handlers stored here capture the raw this pointer. That holds because the parser is a
    // member of the terminal and TerminalHost deletes copying; a Terminal that could be copied or
    // moved would leave them pointing at the old object.
    p.csiHandlerFallback = [this](const Params& pars, std::span<const std::uint8_t> collect, std::uint8_t final) {
        csiFallback(pars, collect, final);
    };
    p.escHandlerFallback = [this](std::span<const std::uint8_t> collect, std::uint8_t final) {
        escFallback(collect, final);
    };
    // This callback receives no argument, so unlike the other fallbacks its line cannot name the
    // code that was met.
    p.executeHandlerFallback = [this] { log("Unknown EXECUTE code"); };
    p.oscHandlerFallback = [this](int command) { log("Unknown OSC code: " + std::to_string(command)); };

    p.printHandler = [this](std::span<const std::uint8_t> text) { handlePrint(text); };
    p.printStateReset = [this] { printStateReset(); };

    // CSI, without intermediates unless the key shows them.
    const auto csi = [this](const char* key, void (Terminal::*handler)(const Params&)) {
        // Adapts a member function that wants only the parameters. The intermediates can be
        // dropped because the key has already matched them; an operation that must tell "J" from
        // "?J" needs a registration of its own.
        registerCsi(key,
                    [this, handler](const Params& pars, std::span<const std::uint8_t>) { (this->*handler)(pars); });
    };
    csi("@", &Terminal::cmdInsertChars);
    csi("A", &Terminal::cmdCursorUp);
    csi("B", &Terminal::cmdCursorDown);
    registerCsi("C", [this](const Params& pars, auto) { cursorForward(pars[0]); });
    registerCsi("D", [this](const Params& pars, auto) { cmdCursorBackward(pars[0]); });
    csi("E", &Terminal::cmdCursorNextLine);
    csi("F", &Terminal::cmdCursorPrecedingLine);
    csi("G", &Terminal::cmdCursorCharAbsolute);
    // CUP, EL and SGR are in every screen redraw: called directly, not through a member pointer.
    registerCsi("H", [this](const Params& pars, auto) { cmdCursorPosition(pars); });
    csi("I", &Terminal::cmdCursorForwardTab);
    csi("J", &Terminal::cmdEraseInDisplay);
    csi("?J", &Terminal::cmdEraseInDisplay); // DECSED: no protected cells, so an ED
    registerCsi("K", [this](const Params& pars, auto) { cmdEraseInLine(pars); });
    csi("?K", &Terminal::cmdEraseInLine); // DECSEL
    csi("L", &Terminal::cmdInsertLines);
    csi("M", &Terminal::cmdDeleteLines);
    csi("P", &Terminal::cmdDeleteChars);
    csi("S", &Terminal::cmdScrollUp);
    csi("T", &Terminal::cmdScrollDown);
    // The final byte's case carries the direction: >T clears the listed title flags and >t sets
    // them. Neither touches plain T (scroll down) or plain t (window options), since the '>' is
    // part of the key.
    registerCsi(">T", [this](const Params& pars, auto) { setTitleFlags(pars, false); });
    csi("X", &Terminal::cmdEraseChars);
    csi("Z", &Terminal::cmdCursorBackwardTab);
    csi("`", &Terminal::cmdCharPosAbsolute);
    csi("a", &Terminal::cmdHPositionRelative);
    csi("b", &Terminal::cmdRepeatPrecedingCharacter);
    csi("d", &Terminal::cmdLinePosAbsolute);
    csi("e", &Terminal::cmdVPositionRelative);
    csi("f", &Terminal::cmdHVPosition);
    csi("g", &Terminal::cmdTabClear);
    registerCsi("m", [this](const Params& pars, auto) { cmdCharAttributes(pars); });
    csi("r", &Terminal::cmdSetScrollRegion);
    // One sequence with two meanings, so the mode is read when the sequence arrives, not when the
    // table is built. With margin mode on and 80 columns, CSI 5 ; 70 s stores margins 4 and 69,
    // counted from 0. With it off the parameters are ignored and the cursor is saved.
    registerCsi("s", [this](const Params& pars, auto) {
        if (marginMode) {
            cmdSetMargins(pars);
        } else {
            cmdSaveCursor();
        }
    });
    registerCsi("t", [this](const Params& pars, auto) { cmdWindowOptions(pars); });
    registerCsi(">t", [this](const Params& pars, auto) { setTitleFlags(pars, true); });
    // Restores whatever the margin mode is, so CSI u is not the mirror of CSI s while that mode is
    // on.
    registerCsi("u", [this](const Params&, auto) { cmdRestoreCursor(); });
    configureModes();
    configureReports();
    configureRectangles();

    // C0 and C1 controls.
    const auto execute = [&p](std::uint8_t code, ExecuteHandler handler) {
        p.executeHandlers[code] = std::move(handler);
    };
    execute(0x07, [this] { m_tdel.bell(*this); });
    execute(0x08, [this] { cmdBackspace(); });
    execute(0x09, [this] { cmdTab(); });
    // LF, VT and FF share one operation; neither of the last two has a vertical tab or page
    // movement of its own.
    execute(0x0A, [this] { cmdLineFeedBasic(); });
    execute(0x0B, [this] { cmdLineFeedBasic(); });
    execute(0x0C, [this] { cmdLineFeedBasic(); });
    execute(0x0D, [this] { cmdCarriageReturn(); });
    execute(0x0E, [this] { m_charsets.setgLevel(1); });
    execute(0x0F, [this] { m_charsets.setgLevel(0); });
    // The 8-bit forms of ESC D, ESC E and ESC H below: the ESC final plus 0x40, so D (0x44) is
    // 0x84. Each pair must keep running the same operation.
    execute(0x84, [this] { cmdIndex(); });
    execute(0x85, [this] { cmdNextLine(); });
    execute(0x88, [this] { cmdTabSet(); });

    // OSC.
    p.oscHandlers[0] = [this](std::span<const std::uint8_t> data) { oscSetTitle(data, false); };
    p.oscHandlers[1] = [this](std::span<const std::uint8_t> data) { oscSetTitle(data, true); };
    p.oscHandlers[2] = [this](std::span<const std::uint8_t> data) { oscSetTitle(data, false); };
    p.oscHandlers[6] = [this](std::span<const std::uint8_t> data) { oscHostText(data, false); };
    p.oscHandlers[7] = [this](std::span<const std::uint8_t> data) { oscHostText(data, true); };
    p.oscHandlers[8] = [this](std::span<const std::uint8_t> data) { oscHyperlink(data); };
    p.oscHandlers[10] = [this](std::span<const std::uint8_t> data) { oscDefaultColor(data, true); };
    p.oscHandlers[11] = [this](std::span<const std::uint8_t> data) { oscDefaultColor(data, false); };
    p.oscHandlers[104] = [this](std::span<const std::uint8_t> data) { oscResetColor(data); };
    p.oscHandlers[1337] = [this](std::span<const std::uint8_t> data) {
        // Malformed UTF-8 drops the whole sequence and the delegate hears nothing, whereas a
        // malformed title still goes out as an empty one.
        if (isValidUtf8(data)) {
            const std::string text = asString(data);
            m_tdel.iTermContent(*this, text);
        }
    };

    // ESC.
    const auto esc = [this](const char* key, std::function<void()> handler) {
        // For operations that need neither the intermediates nor the final byte. The charset
        // designations below read both, so they go into the table directly.
        registerEsc(key, [handler = std::move(handler)](std::span<const std::uint8_t>, std::uint8_t) { handler(); });
    };
    esc("6", [this] { columnIndex(true); });
    esc("7", [this] { cmdSaveCursor(); });
    esc("8", [this] { cmdRestoreCursor(); });
    esc("9", [this] { columnIndex(false); });
    esc("D", [this] { cmdIndex(); });
    esc("E", [this] { cmdNextLine(); });
    esc("H", [this] { cmdTabSet(); });
    esc("M", [this] { reverseIndex(); });
    esc("=", [this] { m_applicationKeypad = true; });
    esc(">", [this] { m_applicationKeypad = false; });
    esc("c", [this] { resetFromHost(); });
    esc("n", [this] { m_charsets.setgLevel(2); });
    esc("o", [this] { m_charsets.setgLevel(3); });
    esc("~", [this] { m_charsets.setgLevel(1); });
    esc("}", [this] { m_charsets.setgLevel(2); });
    esc("|", [this] { m_charsets.setgLevel(3); });
    esc("%@", [this] { m_charsets.cmdSelectDefaultCharset(); });
    esc("%G", [this] { m_charsets.cmdSelectDefaultCharset(); });
    esc("#8", [this] { cmdScreenAlignmentPattern(); });
    // The leading space in the key is the intermediate byte 0x20, not formatting. Without it the
    // entry would answer to a bare ESC G.
    esc(" G", [this] { m_cc.send8bit = true; });
    esc(" F", [this] { m_cc.send8bit = false; });
    for (const auto& [designator, map] : CharSets::all()) {
        for (const char intermediate : {'(', ')', '*', '+', '-', '.', '/'}) {
            const std::uint8_t key[] = {static_cast<std::uint8_t>(intermediate), designator};
            // Each designator is entered under seven intermediates, and the same handler body
            // serves them all because it takes both bytes from the sequence that arrived. For ESC
            // ( B the key is '(' with final B, and selectCharset gets the pair 0x28, 0x42.
            m_parser.escHandlers[SequenceKey(std::span<const std::uint8_t>(key, 1), designator)] =
                [this](std::span<const std::uint8_t> collect, std::uint8_t final) {
                    // Indexing an empty span is undefined, so a missing intermediate becomes 0.
                    // The keys registered here each carry one.
                    const std::uint8_t pair[] = {collect.empty() ? std::uint8_t{0} : collect[0], final};
                    m_charsets.selectCharset(pair);
                };
        }
    }

    // Only logs: the state goes back to the parser unchanged.
    p.errorHandler = [this](const ParsingState& state) {
        log("Parsing error, state: " + toString(state));
        return state;
    };

    // The handler table owns this object, which is given a reference to the terminal. As the
    // parser is the terminal's member, the two go away together.
    p.dcsHandlers[SequenceKey("q")] = std::make_unique<SixelDcsHandler>(*this);
    configureUnhandledForms();
}

// Applies each parameter in turn, so CSI > 0 ; 1 t turns on both hex flags and leaves the two UTF
// flags as they were. Unknown numbers are skipped without stopping the rest.
void Terminal::setTitleFlags(const Params& pars, bool on)
{
    for (const std::int32_t p : pars) {
        switch (p) {
        case 0:
            m_xtermTitleSetHex = on;
            break;
        case 1:
            m_xtermTitleQueryHex = on;
            break;
        case 2:
            m_xtermTitleSetUtf = on;
            break;
        case 3:
            m_xtermTitleQueryUtf = on;
            break;
        default:
            break;
        }
    }
}

void Terminal::oscSetTitle(std::span<const std::uint8_t> data, bool icon)
{
    // Malformed UTF-8 does not keep the old title: the text becomes empty, and is stored and
    // reported like any other.
    const std::string text = isValidUtf8(data) ? cleanTitle(asString(data)) : std::string();
    if (icon) {
        m_iconTitle = text;
        m_tdel.setTerminalIconTitle(*this, text);
    } else {
        m_terminalTitle = text;
        m_tdel.setTerminalTitle(*this, text);
    }
}

void Terminal::oscHostText(std::span<const std::uint8_t> data, bool directory)
{
    // Both tests come before any change, so a refused sequence keeps the earlier value and
    // notifies nobody. The delegate is asked first, and the text is scanned only if it agrees.
    if (!m_tdel.isProcessTrusted(*this) || !isValidUtf8(data)) {
        return;
    }
    if (directory) {
        // Stored before the call because the notification carries only the terminal; a delegate
        // that wants the new text has to read it from there.
        m_hostCurrentDirectory = asString(data);
        m_tdel.hostCurrentDirectoryUpdated(*this);
    } else {
        m_hostCurrentDocument = asString(data);
        m_tdel.hostCurrentDocumentUpdated(*this);
    }
}

void Terminal::oscDefaultColor(std::span<const std::uint8_t> data, bool foreground)
{
    // Text that yields no colour ends here, with the current colour kept and the host not told.
    const std::optional<Color> color = Color::parseColor(data);
    if (!color) {
        return;
    }
    // The host hears of it twice: from the property and once more directly. The guard keeps a
    // delegate that writes the colour back (the default does) from notifying a third time.
    if (foreground) {
        // The property is set while the flag is still down, so its own notification goes out.
        // Raising the flag first would lose that one.
        setForegroundColor(*color);
        m_settingFgColor = true;
        m_tdel.setForegroundColor(*this, *color);
        m_settingFgColor = false;
    } else {
        setBackgroundColor(*color);
        m_settingBgColor = true;
        m_tdel.setBackgroundColor(*this, *color);
        // Lowered straight after the call, so that later changes of the background notify again.
        m_settingBgColor = false;
    }
}

// RIS: the parser first, so nothing half-collected survives, then the terminal.
void Terminal::resetFromHost()
{
    // This runs from an ESC handler, that is, while the parser is still dispatching the sequence,
    // so reset() has to remain callable from inside a handler.
    m_parser.reset();
    resetToInitialState();
    // Only RIS clears the screen's reverse video; the 80/132 switch's reset keeps it, as DECCOLM
    // does on DEC terminals.
    setScreenReverseVideo(false);
}

} // namespace kolvo::term
