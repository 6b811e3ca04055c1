// The key of an ESC, CSI or DCS handler: the collected intermediates followed by the final byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kolvo::term {

// Packed into one integer, so looking up a handler never allocates.
class SequenceKey {
public:
    static constexpr std::size_t kCapacity = 7;

    constexpr SequenceKey() = default;
    // The bytes as written, e.g. "?h", " q", "$q", "(B".
    constexpr SequenceKey(std::string_view bytes)
    {
        for (const char c : bytes) {
            push(static_cast<std::uint8_t>(c));
        }
    }
    constexpr SequenceKey(const char* bytes) : SequenceKey(std::string_view(bytes)) {}
    constexpr SequenceKey(std::span<const std::uint8_t> collect, std::uint8_t final)
    {
        for (const std::uint8_t b : collect) {
            push(b);
        }
        push(final);
    }

    constexpr std::size_t size() const { return static_cast<std::size_t>(m_packed >> 56) & 0x7F; }
    constexpr std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(m_packed >> (8 * i)); }
    constexpr std::uint64_t packed() const { return m_packed; }
    constexpr bool operator==(const SequenceKey&) const = default;

    std::string toString() const
    {
        std::string text;
        for (std::size_t i = 0; i < size(); ++i) {
            text.push_back(static_cast<char>((*this)[i]));
        }
        return text;
    }

    struct Hash {
        std::size_t operator()(const SequenceKey& key) const noexcept
        {
            return std::hash<std::uint64_t>{}(key.m_packed * 0x9E3779B97F4A7C15ull);
        }
    };

private:
    constexpr void push(std::uint8_t b)
    {
        const std::size_t n = size();
        if (n >= kCapacity) {
            // Too long to be any registered key: marked so it matches none.
            m_packed |= 1ull << 63;
            return;
        }
        m_packed |= static_cast<std::uint64_t>(b) << (8 * n);
        m_packed = (m_packed & ~(0x7Full << 56)) | (static_cast<std::uint64_t>(n + 1) << 56);
    }

    std::uint64_t m_packed = 0;
};

} // namespace kolvo::term
