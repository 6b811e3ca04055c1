// Mouse reports in the four wire encodings. The view decides which events to report (from
// mouseMode); this builds the button code and the bytes.
#include "terminal/Terminal.h"

#include <climits>
#include <string>

namespace kolvo::term {

namespace {

// The largest value each byte-per-value encoding can carry.
constexpr int kMaxX10Value = 255;
constexpr int kMaxUtf8Value = 2047;

} // namespace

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
            // 3 (the right button) is code 0, and so is any button the encoding has no code for.
            value = 0;
            break;
        }
    }
    if (sendsModifiers(m_mouseMode)) {
        value |= (shift ? 4 : 0) | (meta ? 8 : 0) | (control ? 16 : 0);
    }
    return value;
}

bool Terminal::encodeMouseUtf(std::vector<std::uint8_t>& data, int ch)
{
    if (ch < 0 || ch > kMaxUtf8Value) {
        return false;
    }
    if (ch < 0x80) {
        data.push_back(static_cast<std::uint8_t>(ch));
    } else {
        data.push_back(static_cast<std::uint8_t>(0xC0 | (ch >> 6)));
        data.push_back(static_cast<std::uint8_t>(0x80 | (ch & 0x3F)));
    }
    return true;
}

void Terminal::sendEvent(int buttonFlags, int x, int y)
{
    if (buttonFlags < 0 || x < 0 || y < 0) {
        return;
    }
    const std::string_view csi = csiIntroducer();
    std::vector<std::uint8_t> data(csi.begin(), csi.end());
    switch (m_mouseProtocol) {
    case MouseProtocolEncoding::x10: {
        // Compared before adding, so huge coordinates cannot overflow.
        if (buttonFlags > kMaxX10Value - 32 || x > kMaxX10Value - 33 || y > kMaxX10Value - 33) {
            return;
        }
        data.push_back('M');
        data.push_back(static_cast<std::uint8_t>(buttonFlags + 32));
        data.push_back(static_cast<std::uint8_t>(x + 33));
        data.push_back(static_cast<std::uint8_t>(y + 33));
        break;
    }
    case MouseProtocolEncoding::utf8:
        if (buttonFlags > kMaxUtf8Value - 32 || x > kMaxUtf8Value - 33 || y > kMaxUtf8Value - 33) {
            return;
        }
        data.push_back('M');
        encodeMouseUtf(data, buttonFlags + 32);
        encodeMouseUtf(data, x + 33);
        encodeMouseUtf(data, y + 33);
        break;
    case MouseProtocolEncoding::sgr: {
        const bool released = (buttonFlags & 3) == 3;
        const int b = released ? buttonFlags & ~3 : buttonFlags;
        const std::string text = "<" + std::to_string(b) + ";" + std::to_string(x + 1LL) + ";" +
                                 std::to_string(y + 1LL) + (released ? "m" : "M");
        data.insert(data.end(), text.begin(), text.end());
        break;
    }
    case MouseProtocolEncoding::urxvt: {
        const std::string text =
            std::to_string(buttonFlags + 32LL) + ";" + std::to_string(x + 1LL) + ";" + std::to_string(y + 1LL) + "M";
        data.insert(data.end(), text.begin(), text.end());
        break;
    }
    }
    sendResponse(std::span<const std::uint8_t>(data));
}

void Terminal::sendMotion(int buttonFlags, int x, int y)
{
    if (buttonFlags < 0 || buttonFlags > INT_MAX - 32) {
        return;
    }
    sendEvent(buttonFlags + 32, x, y);
}

} // namespace kolvo::term
