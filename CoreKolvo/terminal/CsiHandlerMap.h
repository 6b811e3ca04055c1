// The parser's CSI handlers by key, with the keys that are a bare final byte (most of what
// programs send) also in a table indexed by that byte, so dispatching them hashes nothing.
#pragma once

#include "terminal/Params.h"
#include "terminal/SequenceKey.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>

namespace kolvo::term {

using CsiHandler = std::function<void(const Params& parameters, std::span<const std::uint8_t> intermediates)>;

// Entries are added or replaced, never removed, so the table's pointers into the map (whose
// nodes never move) stay valid.
class CsiHandlerMap {
public:
    CsiHandlerMap() = default;
    CsiHandlerMap(const CsiHandlerMap&) = delete;
    CsiHandlerMap& operator=(const CsiHandlerMap&) = delete;

    // The handler of a key, added empty when new; assign to it to register.
    CsiHandler& operator[](const SequenceKey& key)
    {
        const auto [it, added] = m_map.try_emplace(key);
        if (added && key.size() == 1 && isFinal(key[0])) {
            m_bare[key[0] - kFirstFinal] = &it->second;
        }
        return it->second;
    }

    // The handler registered for the intermediates and final byte, or null.
    const CsiHandler* find(std::span<const std::uint8_t> intermediates, std::uint8_t final) const
    {
        if (intermediates.empty() && isFinal(final)) {
            return m_bare[final - kFirstFinal];
        }
        const auto it = m_map.find(SequenceKey(intermediates, final));
        return it != m_map.end() ? &it->second : nullptr;
    }

    std::size_t size() const { return m_map.size(); }

private:
    static constexpr std::uint8_t kFirstFinal = 0x40;
    static constexpr std::uint8_t kLastFinal = 0x7E;
    static constexpr bool isFinal(std::uint8_t b) { return b >= kFirstFinal && b <= kLastFinal; }

    std::unordered_map<SequenceKey, CsiHandler, SequenceKey::Hash> m_map;
    std::array<CsiHandler*, kLastFinal - kFirstFinal + 1> m_bare{};
};

} // namespace kolvo::term
