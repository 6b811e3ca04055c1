#pragma once

// One terminal's table of cell payloads (link texts, images) behind TinyAtom handles. Each
// terminal owns its own, so one terminal's collection never frees another's payloads, and
// collected codes are handed out again, so a long session never runs out of handles.
// Used from the terminal's thread only; no lock.

#include "terminal/TinyAtom.h"

#include <any>
#include <cstdint>
#include <optional>
#include <vector>

namespace kolvo::term {

class PayloadRegistry {
public:
    static constexpr int kMaxCode = 65534;

    /// Registers a payload: fresh codes in increasing order first, then released ones.
    /// Nothing when all 65534 codes are in use.
    [[nodiscard]] std::optional<TinyAtom> lookup(std::any value);
    /// Drops the code's payload (nothing when there is none) and makes the code free again.
    void release(uint16_t code);
    /// The payload registered under the code, or nullptr.
    const std::any* target(uint16_t code) const;

    /// The highest code ever handed out.
    int lastCode() const { return static_cast<int>(m_values.size()) - 1; }
    /// Codes currently registered.
    int liveCount() const { return m_live; }
    /// False when no code is registered, so a collection would find nothing to release.
    bool needsCollection() const { return m_live > 0; }

    /// Releases every registered code that `referenced` (indexed by code) does not mark. The
    /// owner gathers the marks from every cell it keeps (Buffer::markPayloads).
    void collect(const std::vector<bool>& referenced);
    /// A mark vector sized for every code.
    static std::vector<bool> makeMarks() { return std::vector<bool>(kMaxCode + 1, false); }

private:
    // Index = code; slot 0 is never used. An empty std::any marks a free code.
    std::vector<std::any> m_values{std::any{}};
    std::vector<uint16_t> m_free;
    int m_live = 0;
};

} // namespace kolvo::term
