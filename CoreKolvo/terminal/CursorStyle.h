#pragma once

#include <cstdint>

namespace kolvo::term {

/// The cursor shapes a host can ask for (DECSCUSR).
enum class CursorStyle : uint8_t { blinkBlock, steadyBlock, blinkUnderline, steadyUnderline, blinkingBar, steadyBar };

} // namespace kolvo::term
