/*
 * Hands out 16-bit codes for payloads and takes them back, with TinyAtom forwarding to the
 * registry it is given. Slots, free list and live count change together: registering fills a slot,
 * releasing empties it and queues its code for reuse. A handle kept after its code was released
 * can therefore reach a different payload later.
 */
#include "terminal/PayloadRegistry.h"

#include <cassert>

namespace kolvo::term {

std::optional<TinyAtom> TinyAtom::lookup(PayloadRegistry& registry, std::any value)
{
    return registry.lookup(std::move(value));
}

void TinyAtom::release(PayloadRegistry& registry, uint16_t code)
{
    registry.release(code);
}

const std::any* TinyAtom::target(const PayloadRegistry& registry) const
{
    return code == 0 ? nullptr : registry.target(code);
}

std::optional<TinyAtom> PayloadRegistry::lookup(std::any value)
{
    // An empty value would read as a free slot; store a marker instead so the code stays taken.
    if (!value.has_value())
        value = std::any(nullptr);
    uint16_t code = 0;
    if (lastCode() < kMaxCode) {
        // Slot 0 exists from the start, so the first code is 1 and growth ends with 65534.
        code = static_cast<uint16_t>(m_values.size());
        m_values.push_back(std::move(value));
    } else if (!m_free.empty()) {
        code = m_free.back();
        m_free.pop_back();
        m_values[code] = std::move(value);
    } else {
        return std::nullopt;
    }
    ++m_live;
    return TinyAtom{code};
}

void PayloadRegistry::release(uint16_t code)
{
    // Without the empty-slot test, a second release would queue the code twice and two payloads
    // would get the same one.
    if (code == 0 || code >= m_values.size() || !m_values[code].has_value())
        return;
    m_values[code].reset();
    m_free.push_back(code);
    --m_live;
}

const std::any* PayloadRegistry::target(uint16_t code) const
{
    if (code == 0 || code >= m_values.size() || !m_values[code].has_value())
        return nullptr;
    // Points into the vector, so a later lookup that grows it can invalidate the pointer.
    return &m_values[code];
}

void PayloadRegistry::collect(const std::vector<bool>& referenced)
{
    for (size_t code = 1; code < m_values.size(); ++code) {
        // A code past the end of the marks counts as unmarked and is released.
        if (m_values[code].has_value() && !(code < referenced.size() && referenced[code]))
            release(static_cast<uint16_t>(code));
    }
}

} // namespace kolvo::term
