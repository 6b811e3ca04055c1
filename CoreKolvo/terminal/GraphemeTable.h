#pragma once

// One terminal's table of the multi-scalar characters (a base with combining marks, emoji
// sequences) stored in cells: a code of 0x400001 or more stands for a cluster. Bounded in both
// directions so that hostile output cannot grow it without limit: a cluster keeps at most
// kMaxClusterScalars scalars, and once the table is full a new cluster is stored as its first
// scalar alone, until a collection (collect) frees the codes no cell uses any more.
// Used from the terminal's thread only; no lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvo::term {

class GraphemeTable {
public:
    static constexpr int32_t kFirstCode = 0x400001;
    static constexpr size_t kMaxClusterScalars = 32;
    static constexpr size_t kDefaultMaxEntries = 16384;

    explicit GraphemeTable(size_t maxEntries = kDefaultMaxEntries) : m_maxEntries(maxEntries) {}

    /// The cell code of a character: a single scalar is its own code (no table entry); a
    /// cluster gets the code it already has, or the next free one. An empty cluster is a space.
    int32_t encode(std::u32string_view cluster);
    /// The cluster stored under a code, or nullptr when the code was never handed out.
    const std::u32string* decode(int32_t code) const;

    /// The code the next new cluster gets when no collected code is free.
    int32_t nextGraphemeCode() const { return kFirstCode + static_cast<int32_t>(m_graphemeCharacters.size()); }
    /// Clusters currently stored.
    size_t size() const { return m_graphemeCharacters.size() - m_free.size(); }
    size_t maxEntries() const { return m_maxEntries; }

    /// Frees every cluster whose code `referenced` (indexed by code - kFirstCode) does not mark;
    /// their codes are handed out again. The owner gathers the marks from every cell it keeps
    /// (Buffer::markGraphemes).
    void collect(const std::vector<bool>& referenced);
    /// A mark vector sized for every code handed out so far.
    std::vector<bool> makeMarks() const { return std::vector<bool>(m_graphemeCharacters.size(), false); }

private:
    size_t m_maxEntries;
    std::unordered_map<std::u32string, int32_t> m_graphemeCodes;
    // Index = code - kFirstCode; an empty string marks a freed code.
    std::vector<std::u32string> m_graphemeCharacters;
    std::vector<int32_t> m_free;
};

} // namespace kolvo::term
