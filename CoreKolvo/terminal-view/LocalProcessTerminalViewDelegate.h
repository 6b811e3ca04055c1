// What a LocalProcessTerminalView tells its user.
#pragma once

#include <QString>

#include <optional>

namespace kolvo {

class LocalProcessTerminalView;

// Called on the main thread, with the view as source. Not owned by the view.
class LocalProcessTerminalViewDelegate {
public:
    virtual ~LocalProcessTerminalViewDelegate() = default;

    // The grid changed size while the child runs, after the child's terminal was told.
    virtual void sizeChanged(LocalProcessTerminalView& source, int newCols, int newRows) = 0;
    // The child set the window title.
    virtual void setTerminalTitle(LocalProcessTerminalView& source, const QString& title) = 0;
    // The child exited: its exit code, or 128 + the signal that ended it. Once per start.
    virtual void processTerminated(LocalProcessTerminalView& source, std::optional<int> exitCode) = 0;
};

} // namespace kolvo
