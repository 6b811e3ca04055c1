#pragma once

// The bytes the terminal view sends for the cursor, editing and function keys. The Application
// forms of the cursor keys are sent while the terminal's application-cursor mode (DECCKM) is set.

#include <array>
#include <cstdint>
#include <vector>

namespace kolvo::term {

struct KeySequences {
    using Bytes = std::vector<uint8_t>;

    static const Bytes enter;
    static const Bytes escape;
    static const Bytes deleteKey;
    static const Bytes cursorUpApplication;
    static const Bytes cursorUpNormal;
    static const Bytes cursorDownApplication;
    static const Bytes cursorDownNormal;
    static const Bytes cursorLeftApplication;
    static const Bytes cursorLeftNormal;
    static const Bytes cursorRightApplication;
    static const Bytes cursorRightNormal;
    static const Bytes homeApplication;
    static const Bytes homeNormal;
    static const Bytes endApplication;
    static const Bytes endNormal;
    static const Bytes tab;
    static const Bytes backTab;
    static const Bytes pageUp;
    static const Bytes pageDown;
    /// F1 to F12.
    static const std::array<Bytes, 12> functionKeys;
};

} // namespace kolvo::term
