// The host of a terminal view: the object that owns the program the terminal talks to.
#pragma once

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace kolvo {

class TerminalView;

// Called on the main thread, with the view as source. The view does not own its delegate; the
// hosts in this library are the view itself.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;

    // The grid the program should be told about (never below 2 columns and 1 row).
    virtual void sizeChanged(TerminalView& source, int newCols, int newRows) = 0;
    virtual void setTerminalTitle(TerminalView& source, const QString& title) = 0;
    // Bytes for the program; one call carries one contiguous block.
    virtual void send(TerminalView& source, std::span<const std::uint8_t> data) = 0;
    // The viewport's position, 0 at the top of the scroll-back, 1 at the bottom.
    virtual void scrolled(TerminalView& source, double position) = 0;
    // The default opens http, https and mailto links, parsed as the URL the program gave, and
    // refuses anything else with a log line.
    virtual void requestOpenLink(TerminalView& source, const QString& link, const QMap<QString, QString>& params);
    // The default calls the bell hook (the desktop's beep unless replaced).
    virtual void bell(TerminalView& source);

    // The default link opening, for hosts that add to it.
    static void openLink(const QString& link);

    using BellHook = std::function<void()>;
    // Replaces what the default bell does (tests); returns the earlier hook. An empty hook
    // restores the desktop's beep.
    static BellHook replaceBell(BellHook hook);
};

} // namespace kolvo
