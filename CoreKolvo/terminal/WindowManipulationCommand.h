// A window request of the host program (CSI Ps ; Ps ; Ps t), handed to the terminal's host.
#pragma once

namespace kolvo::term {

struct WindowManipulationCommand {
    enum class Kind {
        moveWindowTo,   // x, y
        resizeWindowTo, // width, height (pixels)
        resizeTo,       // cols, rows
        resizeToLines,  // lines (first); never made by the terminal
        deiconifyWindow,
        iconifyWindow,
        bringToFront,
        sendToBack,
        refreshWindow,
        restoreMaximizedWindow,
        maximizeWindow,
        maximizeWindowVertically,
        maximizeWindowHorizontally,
        undoFullScreen,
        switchToFullScreen,
        toggleFullScreen,
        reportTerminalState,
        reportTerminalPosition,
        reportTextAreaPosition,
        reporttextAreaPixelDimension,
        reportSizeOfScreenInPixels,
        reportCellSizeInPixels,
        reportTextAreaCharacters,
        reportScreenSizeCharacters,
        reportIconLabel,
        reportWindowTitle,
    };

    Kind kind = Kind::refreshWindow;
    // The associated values in the order the kind names them; 0 when it has none.
    int first = 0;
    int second = 0;

    friend bool operator==(const WindowManipulationCommand&, const WindowManipulationCommand&) = default;
};

} // namespace kolvo::term
