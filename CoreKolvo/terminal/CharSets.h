#pragma once

// The replacement character sets a host designates with ESC ( and its siblings: the DEC
// line-drawing set and the national replacement sets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace kolvo::term {

class CharSets {
public:
    CharSets() = delete;

    /// A replacement map: for a byte 0x20-0x7E the character shown in its place; every other
    /// byte, and every byte the map does not list, shows as itself.
    class Map {
    public:
        constexpr Map() = default;
        constexpr Map(std::initializer_list<std::pair<char, char32_t>> replacements)
        {
            for (auto [byte, replacement] : replacements)
                m_replacements[static_cast<uint8_t>(byte) - kFirst] = replacement;
            for (char32_t c : m_replacements)
                m_size += c != 0 ? 1 : 0;
        }

        /// The character shown for the byte, or nothing when the byte shows as itself.
        std::optional<char32_t> operator[](uint8_t byte) const
        {
            if (byte < kFirst || byte > kLast || m_replacements[byte - kFirst] == 0)
                return std::nullopt;
            return m_replacements[byte - kFirst];
        }
        /// The number of bytes replaced. Counted once, when the map is built: the print path
        /// asks whether the invoked map is empty for every run of text.
        constexpr size_t size() const { return m_size; }
        constexpr bool empty() const { return m_size == 0; }

        friend bool operator==(const Map&, const Map&) = default;

    private:
        static constexpr uint8_t kFirst = 0x20;
        static constexpr uint8_t kLast = 0x7E;
        std::array<char32_t, kLast - kFirst + 1> m_replacements{};
        size_t m_size = 0;
    };

    /// The designator byte of every set -> its replacement map. Built once, never changed, so it
    /// may be shared by every terminal of the process; the maps' addresses stay valid for the
    /// process's life. Which set each terminal has designated is that terminal's own
    /// (GraphicSets), never stored here.
    static const std::map<uint8_t, Map>& all();
    /// The map of a designator, or nullptr when the byte designates no set.
    static const Map* find(uint8_t designator);

    /// No replacement map: the terminal shows every byte as itself.
    // NOLINTNEXTLINE(readability-identifier-naming): the name the interpreter knows it by.
    static constexpr const Map* defaultCharset = nullptr;
};

/// One terminal's four graphic sets G0-G3 and the one invoked for printing (the shift level).
/// A null map means no translation.
class GraphicSets {
public:
    /// The designation of G0-G3.
    std::array<const CharSets::Map*, 4> g{};
    /// The invoked set, 0-3.
    uint8_t gLevel = 0;
    /// The replacement map printing goes through: that of the invoked set, unless the owner set
    /// it otherwise (a cursor restore brings back the saved map, not the level).
    const CharSets::Map* charset = CharSets::defaultCharset;

    /// Designates a map into G`g`; when G`g` is the invoked set, printing uses it at once.
    void setgCharset(uint8_t g, const CharSets::Map* charset);
    /// Invokes G`g` (SI, SO, LS2, LS3 and the right-hand shifts).
    void setgLevel(uint8_t g);
    /// A designation from the intermediate and the final byte of ESC I F: ( ) * + designate
    /// G0-G3, - . / designate G1-G3 (the 96-character introducers); other intermediates
    /// designate nothing.
    void selectCharset(std::span<const uint8_t> p);
    /// ESC % @ and ESC % G: G0 invoked, without translation.
    void cmdSelectDefaultCharset();

    /// The character printed for a byte below 127 through the invoked map, or nothing when the
    /// byte prints as itself.
    std::optional<char32_t> translate(uint8_t byte) const
    {
        if (charset == nullptr)
            return std::nullopt;
        return (*charset)[byte];
    }

    friend bool operator==(const GraphicSets&, const GraphicSets&) = default;
};

} // namespace kolvo::term
