// Mouse reports in the X10, UTF-8 (1005), SGR (1006) and URXVT (1015) encodings.
#include "terminal/Terminal.h"

#include <climits>
#include <string>

namespace kolvo::term {

int Terminal::encodeButton(int button, bool release, bool shift, bool meta, bool control) const
{
    int value = 3;
    if (!release) {
        switch (button) {
        case 1:
            value = 1;
            break;
        case 2:
            value = 2;
            break;
        case 4:
            value = 64;
            break;
        case 5:
            value = 65;
            break;
        default:
            value = 0;
            break;
        }
    }
    if (sendsModifiers(m_mouseMode)) {
        value |= (shift ? 4 : 0) | (meta ? 8 : 0) | (control ? 16 : 0);
    }
    return value;
}

bool Terminal::encodeMouseUtf(std::string& data, int ch)
{
    // Values up to 2047 fit the two-byte form; a larger one cannot be encoded.
    if (ch < 0 || ch > 2047) {
        return false;
    }
    // Standard UTF-8: 127 is one byte like every value below 128, never the overlong C1 BF
    // that a strict decoder in the program would reject.
    if (ch < 0x80) {
        data.push_back(static_cast<char>(ch));
    } else {
        data.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        data.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
    return true;
}

void Terminal::sendEvent(int buttonFlags, int x, int y)
{
    // A report that cannot carry the position is dropped, never sent for a wrong cell.
    if (buttonFlags < 0 || x < 0 || y < 0) {
        return;
    }
    std::string report = csi();
    switch (m_mouseProtocol) {
    case MouseProtocolEncoding::x10:
        // Compared before adding, so no coordinate can overflow.
        if (buttonFlags > 255 - 32 || x > 255 - 33 || y > 255 - 33) {
            return;
        }
        report += 'M';
        report.push_back(static_cast<char>(buttonFlags + 32));
        report.push_back(static_cast<char>(x + 33));
        report.push_back(static_cast<char>(y + 33));
        break;
    case MouseProtocolEncoding::utf8:
        report += 'M';
        // Past the range before the offsets are added, so nothing can overflow.
        if (buttonFlags > 2047 || x > 2047 || y > 2047 || !encodeMouseUtf(report, buttonFlags + 32) ||
            !encodeMouseUtf(report, x + 33) || !encodeMouseUtf(report, y + 33)) {
            return;
        }
        break;
    case MouseProtocolEncoding::sgr: {
        // Low bits 3 mean a release only for a button event: with the motion bit they are
        // motion with no button held (35), which SGR sends with the final M like any motion.
        const bool released = (buttonFlags & 3) == 3 && (buttonFlags & (32 | 64)) == 0;
        const int b = released ? buttonFlags & ~3 : buttonFlags;
        report += "<" + std::to_string(b) + ";" + std::to_string(x + 1LL) + ";" + std::to_string(y + 1LL) +
                  (released ? "m" : "M");
        break;
    }
    case MouseProtocolEncoding::urxvt:
        report +=
            std::to_string(buttonFlags + 32LL) + ";" + std::to_string(x + 1LL) + ";" + std::to_string(y + 1LL) + "M";
        break;
    }
    sendResponse(report);
}

bool Terminal::reportsMouseEvent(MouseMode mode, MouseEventKind kind)
{
    switch (kind) {
    case MouseEventKind::press:
        return mode != MouseMode::off;
    case MouseEventKind::release:
        // X10 compatibility mode reports presses and nothing else.
        return mode == MouseMode::vt200 || mode == MouseMode::buttonEventTracking || mode == MouseMode::anyEvent;
    case MouseEventKind::drag:
        return mode == MouseMode::buttonEventTracking || mode == MouseMode::anyEvent;
    case MouseEventKind::motion:
        return sendMotionEvent(mode);
    }
    return false;
}

bool Terminal::reportMouseEvent(MouseEventKind kind, int button, bool shift, bool meta, bool control, int x, int y,
                                bool allowed)
{
    if (!allowed || !reportsMouseEvent(m_mouseMode, kind)) {
        return false;
    }
    switch (kind) {
    case MouseEventKind::press:
        sendEvent(encodeButton(button, false, shift, meta, control), x, y);
        break;
    case MouseEventKind::release:
        sendEvent(encodeButton(button, true, shift, meta, control), x, y);
        break;
    case MouseEventKind::drag:
        sendMotion(encodeButton(button, false, shift, meta, control), x, y);
        break;
    case MouseEventKind::motion:
        // No button held: the release code 3 with the motion bit, never 32, which reads as a
        // drag of the left button.
        sendMotion(encodeButton(button, true, shift, meta, control), x, y);
        break;
    }
    return true;
}

void Terminal::sendMotion(int buttonFlags, int x, int y)
{
    if (buttonFlags < 0 || buttonFlags > INT_MAX - 32) {
        return;
    }
    sendEvent(buttonFlags + 32, x, y);
}

} // namespace kolvo::term
