/*
 * Turns multi-scalar clusters into integer cell codes and back, keeping a map from cluster to code
 * and a vector from code to cluster in step. Encoding reuses a known code, then a freed one, then
 * grows the vector up to the limit. Collecting frees the codes left unmarked, so a cell missed in
 * the marking would later decode to nothing or to a different cluster.
 */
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
    // Cut before the search, so clusters that agree in their first 32 scalars share one code.
    std::u32string key(cluster.substr(0, kMaxClusterScalars));
    if (auto found = m_graphemeCodes.find(key); found != m_graphemeCodes.end())
        return found->second;
    int32_t code = 0;
    if (!m_free.empty()) {
        code = m_free.back();
        m_free.pop_back();
        m_graphemeCharacters[static_cast<size_t>(code - kFirstCode)] = key;
    } else if (m_graphemeCharacters.size() < m_maxEntries) {
        code = nextGraphemeCode();
        m_graphemeCharacters.push_back(key);
    } else {
        return scalarCode(cluster.front());
    }
    m_graphemeCodes.emplace(std::move(key), code);
    return code;
}

void GraphemeTable::collect(const std::vector<bool>& referenced)
{
    for (size_t index = 0; index < m_graphemeCharacters.size(); ++index) {
        std::u32string& cluster = m_graphemeCharacters[index];
        if (cluster.empty() || (index < referenced.size() && referenced[index]))
            continue;
        // The map entry goes first, since the text cleared next is its key.
        m_graphemeCodes.erase(cluster);
        cluster.clear();
        m_free.push_back(kFirstCode + static_cast<int32_t>(index));
    }
}

const std::u32string* GraphemeTable::decode(int32_t code) const
{
    if (code < kFirstCode)
        return nullptr;
    // Code 0x400003 gives index 2. The returned pointer refers into the vector, so it must not be
    // kept across a later encode or collect.
    const size_t index = static_cast<size_t>(code - kFirstCode);
    if (index >= m_graphemeCharacters.size() || m_graphemeCharacters[index].empty())
        return nullptr;
    return &m_graphemeCharacters[index];
}

} // namespace kolvo::term
