// How a Terminal reaches its host: every report and every byte sent back to the program.
#pragma once

#include "terminal/Color.h"
#include "terminal/TerminalOptions.h"
#include "terminal/WindowManipulationCommand.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvo::term {

class Terminal;

// Called synchronously on the thread that feeds the terminal, with the calling terminal as
// `source`, also from inside the terminal's constructor: a host must not rely on its own pointer
// to the terminal being stored yet. Only `send` must be implemented.
class TerminalDelegate {
public:
    virtual ~TerminalDelegate() = default;

    virtual void showCursor(Terminal& source) {}
    virtual void hideCursor(Terminal& source) {}
    virtual void setTerminalTitle(Terminal& source, const std::string& title) {}
    virtual void setTerminalIconTitle(Terminal& source, const std::string& title) {}
    // Bytes returned go to the program as a reply.
    virtual std::optional<std::vector<std::uint8_t>> windowCommand(Terminal& source,
                                                                   const WindowManipulationCommand& command)
    {
        return std::nullopt;
    }
    virtual void sizeChanged(Terminal& source) {}
    // Bytes for the program: replies and reports, one call per reply.
    virtual void send(Terminal& source, std::span<const std::uint8_t> data) = 0;
    virtual void scrolled(Terminal& source, int yDisp) {}
    virtual void linefeed(Terminal& source) {}
    virtual void bufferActivated(Terminal& source) {}
    virtual void bell(Terminal& source) {}
    // Never called by the terminal; the view side reports selection changes through it.
    virtual void selectionChanged(Terminal& source) {}
    // Asked before OSC 6, OSC 7 and DECRQCRA take effect.
    virtual bool isProcessTrusted(Terminal& source) { return true; }
    virtual void mouseModeChanged(Terminal& source) {}
    virtual void cursorStyleChanged(Terminal& source, CursorStyle newStyle) {}
    virtual void hostCurrentDirectoryUpdated(Terminal& source) {}
    virtual void hostCurrentDocumentUpdated(Terminal& source) {}
    // idx: the palette entry changed, or nothing when the whole palette changed.
    virtual void colorChanged(Terminal& source, std::optional<int> idx) {}
    // The defaults store the colour in the terminal; its guard stops the echo there.
    virtual void setForegroundColor(Terminal& source, const Color& color);
    virtual void setBackgroundColor(Terminal& source, const Color& color);
    virtual std::pair<Color, Color> getColors(Terminal& source);
    // OSC 1337 text, valid UTF-8.
    virtual void iTermContent(Terminal& source, std::string_view content) {}
};

} // namespace kolvo::term
