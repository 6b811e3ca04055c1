#pragma once

namespace kolvo::term {

/// How the terminal's replies introduce control strings: single 8-bit C1 bytes (CSI 0x9B,
/// DCS 0x90, OSC 0x9D, ST 0x9C) when send8bit is set, else the 7-bit ESC pairs.
struct CC {
    bool send8bit = false;

    friend constexpr bool operator==(CC, CC) = default;
};

} // namespace kolvo::term
