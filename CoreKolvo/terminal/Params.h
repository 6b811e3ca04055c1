// The numeric parameters of a CSI or DCS sequence: a fixed-capacity list with sub-parameter marks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace kolvo::term {

class Params {
public:
    // Hostile input cannot make a sequence hold more; parameters past the last are dropped.
    static constexpr std::size_t kCapacity = 32;

    // One parameter 0, as after the start of every sequence.
    constexpr Params() = default;
    // For building expected values in tests and for handlers that re-dispatch.
    constexpr Params(std::initializer_list<std::int32_t> values)
    {
        m_count = 0;
        for (const std::int32_t value : values) {
            if (m_count == kCapacity) {
                break;
            }
            m_values[m_count++] = value;
        }
        if (m_count == 0) {
            m_count = 1;
        }
    }

    // Never 0: a sequence without parameters has the single parameter 0.
    constexpr std::size_t size() const { return m_count; }
    constexpr std::int32_t operator[](std::size_t i) const { return m_values[i]; }
    // The parameter at i, or fallback past the end.
    constexpr std::int32_t value(std::size_t i, std::int32_t fallback = 0) const
    {
        return i < m_count ? m_values[i] : fallback;
    }
    // True when parameter i was introduced by ':' (as in 38:2::r:g:b) rather than ';'.
    constexpr bool isSubParameter(std::size_t i) const { return i < m_count && (m_subMask >> i & 1u) != 0; }
    constexpr std::span<const std::int32_t> values() const { return {m_values.data(), m_count}; }
    constexpr const std::int32_t* begin() const { return m_values.data(); }
    constexpr const std::int32_t* end() const { return m_values.data() + m_count; }

    constexpr bool operator==(const Params& other) const
    {
        if (m_count != other.m_count || m_subMask != other.m_subMask) {
            return false;
        }
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_values[i] != other.m_values[i]) {
                return false;
            }
        }
        return true;
    }

    // Building, for the parser (and for tests).
    constexpr void clear()
    {
        m_values[0] = 0;
        m_count = 1;
        m_subMask = 0;
    }
    constexpr bool full() const { return m_count == kCapacity; }
    constexpr void setLast(std::int32_t value) { m_values[m_count - 1] = value; }
    // Starts a new parameter 0; false (and nothing changes) when the list is full.
    constexpr bool append(bool subParameter)
    {
        if (full()) {
            return false;
        }
        m_values[m_count] = 0;
        if (subParameter) {
            m_subMask |= 1u << m_count;
        }
        ++m_count;
        return true;
    }
    // A copy without the slots past the end, which are never read, so its cost follows the count.
    constexpr void assignUsed(const Params& other)
    {
        m_count = other.m_count;
        m_subMask = other.m_subMask;
        for (std::uint32_t i = 0; i < m_count; ++i) {
            m_values[i] = other.m_values[i];
        }
    }
    // Until the next clear() the list only grows and changes its last value, so these three
    // bring it back to what it was at the mark (the parser marks it at the start of every call).
    struct Mark {
        // In the order of the list's own fields, so a mark is taken with two moves.
        std::uint32_t subMask = 0;
        std::uint32_t count = 1;
        std::int32_t last = 0;
    };
    constexpr Mark mark() const { return {m_subMask, m_count, m_values[m_count - 1]}; }
    constexpr void rollBack(const Mark& mark)
    {
        m_count = mark.count;
        m_subMask = mark.subMask;
        m_values[m_count - 1] = mark.last;
    }
    constexpr void markSubParameter(std::size_t i)
    {
        if (i < m_count) {
            m_subMask |= 1u << i;
        }
    }

private:
    static_assert(kCapacity <= 32, "the sub-parameter marks are one 32-bit mask");
    std::array<std::int32_t, kCapacity> m_values{};
    std::uint32_t m_subMask = 0;
    std::uint32_t m_count = 1;
};

} // namespace kolvo::term
