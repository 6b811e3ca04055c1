// Terminal-wide settings the host changes without touching the screen: the soft reset (DECSTR),
// the conformance level (DECSCL), the cursor style (DECSCUSR) and the palette (OSC 4).
#include "terminal/Terminal.h"

namespace kolvo::term {

void Terminal::softReset()
{
    m_cursorHidden = false;
    m_originMode = false;
    m_savedOriginMode = false;
    m_savedMarginMode = false;
    m_insertMode = false;
    m_wraparound = true;
    m_savedWraparound = false;
    m_reverseWraparound = false;
    m_savedReverseWraparound = false;
    m_applicationKeypad = false;
    m_applicationCursor = false;

    Buffer& b = buffer();
    b.scrollTop = 0;
    b.scrollBottom = rows - 1;
    m_curAttr = CharData::defaultAttribute;
    b.savedAttr = CharData::defaultAttribute;
    b.savedY = 0;
    b.savedX = 0;
    b.savedCharset = CharSets::defaultCharset;
    b.marginRight = cols - 1;
    b.marginLeft = 0;

    // The designations stay; G0 is invoked again.
    m_charsets.charset = CharSets::defaultCharset;
    m_charsets.setgLevel(0);
    m_conformance = TerminalConformance::vt500;
    m_hyperLinkTracking.reset();
    m_lineFeedMode = options.convertEol;
    m_ansiColors = m_defaultAnsiColors;

    m_tdel.colorChanged(*this, std::nullopt);
    m_tdel.showCursor(*this);
}

// CSI Ps1 ; Ps2 " p. Level 61 is a VT100, which has only 7-bit controls.
void Terminal::cmdSetConformanceLevel(const Params& pars)
{
    switch (pars[0]) {
    case 61:
        m_conformance = TerminalConformance::vt100;
        m_cc.send8bit = false;
        return;
    case 62:
        m_conformance = TerminalConformance::vt200;
        break;
    case 63:
        m_conformance = TerminalConformance::vt300;
        break;
    case 64:
        m_conformance = TerminalConformance::vt400;
        break;
    default:
        m_conformance = TerminalConformance::vt500;
        break;
    }
    if (pars.size() >= 2) {
        m_cc.send8bit = pars[1] == 0 || pars[1] == 2;
    }
}

// CSI Ps SP q: 0 and 1 the blinking block, 2 to 6 the styles in their order; above 6 ignored.
void Terminal::cmdSetCursorStyle(const Params& pars)
{
    const int ps = pars[0];
    if (ps < 0 || ps > 6) {
        return;
    }
    const auto style = static_cast<CursorStyle>(ps == 0 ? 0 : ps - 1);
    if (style == options.cursorStyle) {
        return;
    }
    m_tdel.cursorStyleChanged(*this, style);
    options.cursorStyle = style;
}

// OSC 4 ; c ; spec [; c ; spec ...]: sets entry c, or answers it when spec is "?".
void Terminal::oscChangeOrQueryColorIndex(std::span<const std::uint8_t> data)
{
    std::size_t p = 0;
    const auto find = [&data](std::size_t from) {
        std::size_t i = from;
        while (i < data.size() && data[i] != ';') {
            ++i;
        }
        return i;
    };
    while (p < data.size()) {
        const std::size_t indexEnd = find(p);
        if (indexEnd >= data.size()) {
            return;
        }
        const int c = EscapeSequenceParser::parseInt(data.subspan(p, indexEnd - p));
        if (c > 255) {
            return;
        }
        const std::size_t specStart = indexEnd + 1;
        if (specStart < data.size() && data[specStart] == '?') {
            sendResponse(std::string(oscIntroducer()) + "4;" + std::to_string(c) + ";" +
                         m_ansiColors[static_cast<std::size_t>(c)].formatAsXcolor() + std::string(stringTerminator()));
            p = specStart + 1;
            if (p < data.size() && data[p] == ';') {
                ++p;
            }
            continue;
        }
        const std::size_t specEnd = find(specStart);
        const std::optional<Color> color = Color::parseColor(data.subspan(specStart, specEnd - specStart));
        if (color) {
            m_ansiColors[static_cast<std::size_t>(c)] = *color;
            m_tdel.colorChanged(*this, c);
        }
        p = specEnd + 1;
    }
}

} // namespace kolvo::term
