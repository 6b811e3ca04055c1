#pragma once

// A cell's 16-bit handle of an attached object (an OSC 8 link text or an image), resolved
// through its terminal's PayloadRegistry.

#include <any>
#include <cstdint>

namespace kolvo::term {

class PayloadRegistry;

struct TinyAtom {
    /// 0 means no payload; 1-65534 name an entry of the terminal's registry.
    uint16_t code = 0;

    /// The atom of no payload, given to blank cells.
    static const TinyAtom empty;

    /// The registered object, or nullptr for code 0 and for a released code.
    const std::any* target(const PayloadRegistry& registry) const;

    friend constexpr bool operator==(TinyAtom, TinyAtom) = default;
};

inline constexpr TinyAtom TinyAtom::empty{};

} // namespace kolvo::term
