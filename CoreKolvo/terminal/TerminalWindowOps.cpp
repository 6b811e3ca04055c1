// Window manipulation (CSI Ps ; Ps ; Ps t): requests handed to the host, size reports the
// terminal answers when the host does not, title reports and the title stacks.
#include "terminal/Terminal.h"

#include <string>

namespace kolvo::term {

namespace {

using Kind = WindowManipulationCommand::Kind;

std::string paramList(const Params& pars)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(pars[i]);
    }
    return text + "]";
}

// The length of the UTF-8 sequence at text[i] when it is well formed, else 0.
std::size_t sequenceLength(std::string_view text, std::size_t i, char32_t& rune)
{
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
        rune = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        rune = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        rune = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        rune = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        rune = (rune << 6) | (b & 0x3F);
    }
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// A title as a report may carry it: no C0 or C1 control, DEL or backslash (any of them could end
// the report early or start a sequence of its own in the program's input), no malformed UTF-8,
// and at most maxLength bytes, cut between characters.
std::string reportableTitle(std::string_view title, std::size_t maxLength)
{
    std::string out;
    std::size_t i = 0;
    while (i < title.size()) {
        char32_t rune = 0;
        const std::size_t length = sequenceLength(title, i, rune);
        if (length == 0) {
            ++i;
            continue;
        }
        const bool control = rune < 0x20 || (rune >= 0x7F && rune <= 0x9F);
        if (!control && rune != '\\') {
            if (out.size() + length > maxLength) {
                break;
            }
            out.append(title.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace

void Terminal::cmdWindowOptions(const Params& pars)
{
    const std::size_t n = pars.size();
    const int p0 = pars[0];
    const auto command = [this](Kind kind, int first = 0, int second = 0) {
        m_tdel.windowCommand(*this, WindowManipulationCommand{kind, first, second});
    };
    const std::string csi(csiIntroducer());

    if (n == 1) {
        switch (p0) {
        case 1:
            return command(Kind::deiconifyWindow);
        case 2:
            return command(Kind::iconifyWindow);
        case 5:
            return command(Kind::bringToFront);
        case 6:
            return command(Kind::sendToBack);
        case 7:
            return command(Kind::refreshWindow);
        case 15:
            return reportWindow(Kind::reportSizeOfScreenInPixels, csi + "5;768;1024t");
        case 16:
            return reportWindow(Kind::reportCellSizeInPixels, csi + "6;16;10t");
        case 18:
            return reportWindow(Kind::reportTextAreaCharacters,
                                csi + "8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t");
        case 19:
            return reportWindow(Kind::reportScreenSizeCharacters,
                                csi + "9;" + std::to_string(rows) + ";" + std::to_string(cols) + "t");
        case 20:
            return sendTitleReport('L', m_iconTitle);
        case 21:
            return sendTitleReport('l', m_terminalTitle);
        default:
            break;
        }
    } else if (n == 3 && p0 == 3) {
        return command(Kind::moveWindowTo, pars[1], pars[2]);
    } else if (n == 3 && p0 == 4) {
        return command(Kind::resizeWindowTo, pars[2], pars[1]);
    } else if (n == 3 && p0 == 8) {
        return command(Kind::resizeTo, pars[2], pars[1]);
    } else if (n == 2) {
        static constexpr Kind kMaximize[] = {Kind::restoreMaximizedWindow, Kind::maximizeWindow,
                                             Kind::maximizeWindowVertically, Kind::maximizeWindowHorizontally};
        static constexpr Kind kFullScreen[] = {Kind::undoFullScreen, Kind::switchToFullScreen, Kind::toggleFullScreen};
        const int p1 = pars[1];
        if (p0 == 9 && p1 >= 0 && p1 <= 3) {
            return command(kMaximize[p1]);
        }
        if (p0 == 10 && p1 >= 0 && p1 <= 2) {
            return command(kFullScreen[p1]);
        }
        if (p0 == 22 || p0 == 23) {
            const bool title = p1 == 0 || p1 == 2;
            const bool icon = p1 == 0 || p1 == 1;
            if (title || icon) {
                if (p0 == 22) {
                    if (title) {
                        pushTitle(m_terminalTitleStack, m_terminalTitle);
                    }
                    if (icon) {
                        pushTitle(m_terminalIconStack, m_iconTitle);
                    }
                } else {
                    if (title) {
                        popTitle(false);
                    }
                    if (icon) {
                        popTitle(true);
                    }
                }
                return;
            }
        }
    }
    log("Unhandled Window command: " + paramList(pars));
}

// The host's answer as it is, or the terminal's own.
void Terminal::reportWindow(WindowManipulationCommand::Kind kind, const std::string& fallback)
{
    const std::optional<std::vector<std::uint8_t>> answer = m_tdel.windowCommand(*this, {kind, 0, 0});
    if (answer) {
        sendResponse(std::span<const std::uint8_t>(*answer));
    } else {
        sendResponse(fallback);
    }
}

// OSC L title ST (icon) or OSC l title ST (window). Any program can set a title and ask for it
// back, so without the host's leave the report carries an empty title.
void Terminal::sendTitleReport(char kind, const std::string& title)
{
    const std::string text = options.allowTitleReports ? reportableTitle(title, kMaxTitleReportLength) : std::string();
    sendResponse(std::string(oscIntroducer()) + kind + text + std::string(stringTerminator()));
}

void Terminal::pushTitle(std::vector<std::string>& stack, const std::string& title)
{
    if (stack.size() >= kMaxTitleStackDepth) {
        stack.erase(stack.begin());
    }
    stack.push_back(title);
}

void Terminal::popTitle(bool icon)
{
    std::vector<std::string>& stack = icon ? m_terminalIconStack : m_terminalTitleStack;
    if (stack.empty()) {
        return;
    }
    std::string title = std::move(stack.back());
    stack.pop_back();
    if (icon) {
        setIconTitle(title);
    } else {
        setTitle(title);
    }
}

} // namespace kolvo::term
