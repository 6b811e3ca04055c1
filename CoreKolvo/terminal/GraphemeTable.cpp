#include "terminal/GraphemeTable.h"

namespace kolvo::term {

int32_t GraphemeTable::encode(std::u32string_view cluster)
{
    if (cluster.empty())
        return U' ';
    // Anything at or above the grapheme range would read back as a cluster: store U+FFFD.
    const auto scalarCode = [](char32_t c) { return c < 0x400000 ? static_cast<int32_t>(c) : 0xFFFD; };
    if (cluster.size() == 1)
        return scalarCode(cluster.front());
    std::u32string key(cluster.substr(0, kMaxClusterScalars));
    if (auto found = m_graphemeCodes.find(key); found != m_graphemeCodes.end())
        return found->second;
    if (m_graphemeCharacters.size() >= m_maxEntries)
        return scalarCode(cluster.front());
    const int32_t code = nextGraphemeCode();
    m_graphemeCharacters.push_back(key);
    m_graphemeCodes.emplace(std::move(key), code);
    return code;
}

const std::u32string* GraphemeTable::decode(int32_t code) const
{
    if (code < kFirstCode)
        return nullptr;
    const size_t index = static_cast<size_t>(code - kFirstCode);
    return index < m_graphemeCharacters.size() ? &m_graphemeCharacters[index] : nullptr;
}

} // namespace kolvo::term
