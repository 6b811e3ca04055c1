// Window operations (xterm's CSI Ps ; Ps ; Ps t), the title reports and the title stacks.
#include "terminal/Terminal.h"
#include "terminal/UnicodeUtil.h"

#include <string>

namespace kolvo::term {

namespace {

using Kind = WindowManipulationCommand::Kind;

// Formats the parameters for the unhandled-command log line: 22 and 5 give "[22, 5]", and an empty
// list gives "[]".
std::string paramList(const Params& pars)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(pars[i]);
    }
    return text + "]";
}

// True only when both the count and the values agree, so {18} does not accept CSI 18 ; 1 t.
bool matches(const Params& pars, std::initializer_list<int> values)
{
    // Comparing sizes first keeps pars[i] within the received parameters in the loop below.
    if (pars.size() != values.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const int v : values) {
        if (pars[i++] != v) {
            return false;
        }
    }
    return true;
}


} // namespace

// Walks the text one UTF-8 sequence at a time, using wellFormedSequence for both the decoded
// character and its byte length.
std::string Terminal::cleanTitle(std::string_view text)
{
    // No control character (C0, DEL, C1) and no malformed UTF-8 reaches the host's window or a
    // title report, where any of them could end the report early or start a sequence of its own;
    // the length is cut between characters.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t rune = 0;
        const std::size_t length = UnicodeUtil::wellFormedSequence(text, i, rune);
        if (length == 0) {
            // Skipping a single byte lets decoding pick up again at the next one: in 0xC3 0x41 the
            // stray 0xC3 is dropped and the "A" is kept.
            ++i;
            continue;
        }
        // The test is on the decoded character, not on bytes: 0x80-0x9F are ordinary continuation
        // bytes, while 0xC2 0x9B decodes to U+009B and is dropped.
        const bool control = rune < 0x20 || (rune >= 0x7F && rune <= 0x9F);
        if (!control) {
            // The limit counts bytes. With two bytes left, a three-byte character ends the title,
            // and no shorter one after it is added.
            if (out.size() + length > kMaxTitleLength) {
                break;
            }
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// A full stack loses its oldest entry, so a program that keeps pushing cannot grow it without
// bound and the latest titles stay available.
void Terminal::pushTitle(std::vector<std::string>& stack, const std::string& title)
{
    if (stack.size() >= kMaxTitleStack) {
        stack.erase(stack.begin());
    }
    stack.push_back(title);
}

void Terminal::popTitle(bool icon)
{
    std::vector<std::string>& stack = icon ? m_terminalIconStack : m_terminalTitleStack;
    // A pop without a matching push leaves the current title as it is.
    if (stack.empty()) {
        return;
    }
    // The title is moved out before pop_back destroys its element, so the setter works on a local
    // string and not on a reference into the stack.
    std::string title = std::move(stack.back());
    stack.pop_back();
    if (icon) {
        setIconTitle(title);
    } else {
        setTitle(title);
    }
}

void Terminal::windowReport(Kind kind, const std::string& fallback)
{
    // Only a missing answer selects the fallback; an answer the host does give is sent byte for
    // byte.
    if (const auto bytes = m_tdel.windowCommand(*this, WindowManipulationCommand{kind})) {
        sendResponse(std::span<const std::uint8_t>(*bytes));
    } else {
        sendResponse(fallback);
    }
}

void Terminal::titleReport(char kind, const std::string& title)
{
    // Echoing a title the host program set would let text shown with cat type into the shell.
    // A host may set any title through setTitle, so the report cleans it again.
    std::string text;
    // With reports switched off the reply is still sent, with an empty title, so a program waiting
    // for it is not left hanging.
    if (m_allowTitleReports) {
        for (const char c : cleanTitle(title)) {
            if (c != '\\') {
                text.push_back(c);
            }
        }
    }
    sendResponse(osc() + kind + text + st());
}

void Terminal::cmdWindowOptions(const Params& pars)
{
    // For requests that expect no reply: whatever the host returns is discarded, and unused values
    // go out as 0.
    const auto command = [this](Kind kind, int first = 0, int second = 0) {
        (void)m_tdel.windowCommand(*this, WindowManipulationCommand{kind, first, second});
    };
    const std::size_t n = pars.size();
    const int p0 = pars[0];
    if (matches(pars, {1})) {
        command(Kind::deiconifyWindow);
    } else if (matches(pars, {2})) {
        command(Kind::iconifyWindow);
    } else if (n == 3 && p0 == 3) {
        command(Kind::moveWindowTo, pars[1], pars[2]);
    } else if (n == 3 && p0 == 4) {
        // The sequence gives height before width, the command takes width first: CSI 4 ; 600 ; 800
        // t becomes first = 800, second = 600.
        command(Kind::resizeWindowTo, pars[2], pars[1]);
    } else if (matches(pars, {5})) {
        command(Kind::bringToFront);
    } else if (matches(pars, {6})) {
        command(Kind::sendToBack);
    } else if (matches(pars, {7})) {
        command(Kind::refreshWindow);
    } else if (n == 3 && p0 == 8) {
        // Swapped likewise: rows come before columns, so 8 ; 24 ; 80 asks for 80 columns and 24
        // rows.
        command(Kind::resizeTo, pars[2], pars[1]);
    } else if (n == 2 && p0 == 9 && pars[1] <= 3) {
        // The second parameter is the index, so the order of the entries matters: 9 ; 2 selects
        // maximizeWindowVertically.
        static constexpr Kind kKinds[] = {Kind::restoreMaximizedWindow, Kind::maximizeWindow,
                                          Kind::maximizeWindowVertically, Kind::maximizeWindowHorizontally};
        command(kKinds[pars[1]]);
    } else if (n == 2 && p0 == 10 && pars[1] <= 2) {
        static constexpr Kind kKinds[] = {Kind::undoFullScreen, Kind::switchToFullScreen, Kind::toggleFullScreen};
        command(kKinds[pars[1]]);
    } else if (matches(pars, {15})) {
        windowReport(Kind::reportSizeOfScreenInPixels, csi() + "5;768;1024t");
    } else if (matches(pars, {16})) {
        windowReport(Kind::reportCellSizeInPixels, csi() + "6;16;10t");
    } else if (matches(pars, {18})) {
        // With 24 rows and 80 columns the fallback ends in "8;24;80t".
        windowReport(Kind::reportTextAreaCharacters,
                     csi() + "8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t");
    } else if (matches(pars, {19})) {
        windowReport(Kind::reportScreenSizeCharacters,
                     csi() + "9;" + std::to_string(rows) + ";" + std::to_string(cols) + "t");
    } else if (matches(pars, {20})) {
        titleReport('L', m_iconTitle);
    } else if (matches(pars, {21})) {
        titleReport('l', m_terminalTitle);
    } else if (matches(pars, {22, 0})) {
        // The two stacks are independent, so a pair saved by 22 ; 0 can be restored one at a time
        // with 23 ; 1 and 23 ; 2.
        pushTitle(m_terminalTitleStack, m_terminalTitle);
        pushTitle(m_terminalIconStack, m_iconTitle);
    } else if (matches(pars, {22, 1})) {
        pushTitle(m_terminalIconStack, m_iconTitle);
    } else if (matches(pars, {22, 2})) {
        pushTitle(m_terminalTitleStack, m_terminalTitle);
    } else if (matches(pars, {23, 0})) {
        popTitle(false);
        popTitle(true);
    } else if (matches(pars, {23, 1})) {
        popTitle(true);
    } else if (matches(pars, {23, 2})) {
        popTitle(false);
    } else {
        // Also reached by a known number with the wrong parameter count, such as CSI 22 t alone,
        // or an out-of-range choice such as 9 ; 4.
        log("Unhandled Window command: " + paramList(pars));
    }
}

} // namespace kolvo::term
