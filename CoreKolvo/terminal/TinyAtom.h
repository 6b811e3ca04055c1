#pragma once

// A cell's 16-bit handle of an attached object (an OSC 8 link text or an image), resolved
// through its terminal's PayloadRegistry.

#include <any>
#include <cstdint>
#include <optional>

namespace kolvo::term {

class PayloadRegistry;

struct TinyAtom {
    /// 0 means no payload; 1-65534 name an entry of the terminal's registry.
    uint16_t code = 0;

    /// The atom of no payload, given to blank cells.
    static const TinyAtom empty;

    /// Registers a payload in the terminal's registry; nothing when every code is in use.
    [[nodiscard]] static std::optional<TinyAtom> lookup(PayloadRegistry& registry, std::any value);
    /// Drops a code's payload from the terminal's registry; the code may be handed out again.
    static void release(PayloadRegistry& registry, uint16_t code);

    /// The registered object, or nullptr for code 0 and for a released code.
    const std::any* target(const PayloadRegistry& registry) const;

    friend constexpr bool operator==(TinyAtom, TinyAtom) = default;
};

inline constexpr TinyAtom TinyAtom::empty{};

} // namespace kolvo::term
