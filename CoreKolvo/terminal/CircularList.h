#pragma once

// A ring of fixed capacity: scrolling a full buffer moves the start instead of the elements.
// Element i lives in slot (startIndex + i) mod maxLength; an empty slot is filled by makeEmpty
// when it is read. Used from the terminal's thread only.

#include <algorithm>
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kolvo::term {

namespace detail {
// How a slot holds an element: a null shared_ptr is itself the empty slot, anything else is
// wrapped in std::optional.
template <class T> struct RingSlot {
    using Type = std::optional<T>;
    static bool empty(const Type& s) { return !s.has_value(); }
    static T& get(Type& s) { return *s; }
    static const T& get(const Type& s) { return *s; }
};
template <class T> struct RingSlot<std::shared_ptr<T>> {
    using Type = std::shared_ptr<T>;
    static bool empty(const Type& s) { return s == nullptr; }
    static Type& get(Type& s) { return s; }
    static const Type& get(const Type& s) { return s; }
};
} // namespace detail

template <class T> class CircularList {
    using Slot = detail::RingSlot<T>;
    using SlotType = typename Slot::Type;

public:
    /// Makes the element of an empty slot when it is read; given the slot number (-1 from recycle).
    std::function<T(int slot)> makeEmpty;
    /// When set, recycle() hands it the oldest element to reuse as the new last one instead of
    /// calling makeEmpty, so a scrolling full buffer allocates nothing per line. It may replace
    /// the element (e.g. when someone else still holds it).
    std::function<void(T& element)> recycleElement;

    explicit CircularList(int maxLength = 0) : m_array(static_cast<size_t>(std::max(maxLength, 0))) {}

    int maxLength() const { return static_cast<int>(m_array.size()); }
    /// New storage of that many slots holding the first min(count, maxLength) elements in order
    /// from slot 0. Shrinking keeps the oldest: drop the oldest first (dropFirst) to keep the newest.
    void setMaxLength(int newMaxLength)
    {
        assert(newMaxLength >= 0);
        if (newMaxLength == maxLength())
            return;
        std::vector<SlotType> next(static_cast<size_t>(newMaxLength));
        const int keep = std::min(m_count, newMaxLength);
        for (int i = 0; i < keep; ++i)
            next[static_cast<size_t>(i)] = std::move(m_array[slotOf(i)]);
        m_array = std::move(next);
        m_startIndex = 0;
        m_count = keep;
    }

    int count() const { return m_count; }
    /// Only changes the number of elements; slots keep what they hold.
    void setCount(int value)
    {
        assert(value >= 0 && value <= maxLength());
        m_count = std::clamp(value, 0, maxLength());
    }
    int startIndex() const { return m_startIndex; }
    bool isFull() const { return m_count == maxLength(); }

    /// The element at a logical index (any index >= 0, also at or past count); an empty slot is
    /// first filled by makeEmpty.
    T& operator[](int index)
    {
        SlotType& slot = m_array[slotOf(index)];
        if (Slot::empty(slot)) {
            assert(makeEmpty && "an empty slot was read with no makeEmpty");
            slot = makeEmpty(static_cast<int>(slotOf(index)));
        }
        return Slot::get(slot);
    }
    /// Whether the slot of a logical index holds an element (reading it would not call makeEmpty).
    bool hasElement(int index) const { return maxLength() > 0 && !Slot::empty(m_array[slotOf(index)]); }
    /// Stores into the slot of a logical index.
    void set(int index, T value) { m_array[slotOf(index)] = SlotType(std::move(value)); }
    /// Empties the slot of a logical index (the next read calls makeEmpty).
    void clearSlot(int index) { m_array[slotOf(index)] = SlotType(); }

    /// Calls visit(element) for every slot that holds an element, in storage order, also for
    /// slots at or past count (they may still hold earlier lines).
    template <class Visit> void forEachHeld(Visit&& visit) const
    {
        for (const SlotType& slot : m_array) {
            if (!Slot::empty(slot))
                visit(Slot::get(slot));
        }
    }

    /// Appends; on a full list the oldest element is overwritten and the start advances.
    void push(T value)
    {
        assert(maxLength() > 0);
        m_array[slotOf(m_count)] = SlotType(std::move(value));
        if (m_count == maxLength())
            m_startIndex = (m_startIndex + 1) % maxLength();
        else
            ++m_count;
    }

    /// Full lists only: the oldest element becomes a fresh last element.
    void recycle()
    {
        assert(m_count == maxLength() && "can only recycle when the buffer is full");
        if (m_count != maxLength() || m_count == 0)
            return;
        SlotType& oldest = m_array[static_cast<size_t>(m_startIndex)];
        m_startIndex = (m_startIndex + 1) % maxLength();
        if (recycleElement && !Slot::empty(oldest)) {
            recycleElement(Slot::get(oldest));
        } else {
            assert(makeEmpty);
            oldest = SlotType(makeEmpty(-1));
        }
    }

    /// Drops the first n elements: the start advances by n, count decreases by n.
    void dropFirst(int n)
    {
        n = std::clamp(n, 0, m_count);
        if (n == 0)
            return;
        m_startIndex = (m_startIndex + n) % maxLength();
        m_count -= n;
    }

    /// Moves n elements from start by offset positions; a move past the end grows the list.
    /// Elements left behind keep their values; the caller overwrites them.
    void shiftElements(int start, int n, int offset)
    {
        assert(start >= 0 && start < m_count && n >= 1 && start + offset >= 0 && start + n + offset <= maxLength());
        if (n < 1 || start < 0 || start + offset < 0 || start + n + offset > maxLength())
            return;
        if (offset > 0) {
            for (int i = n - 1; i >= 0; --i)
                set(start + i + offset, (*this)[start + i]);
            if (start + n + offset > m_count)
                m_count = start + n + offset;
        } else {
            for (int i = 0; i < n; ++i)
                set(start + i + offset, (*this)[start + i]);
        }
    }

    /// Removes deleteCount elements at start and inserts items there. When the result would pass
    /// maxLength the oldest elements drop out (the start advances) and the order of the rest is
    /// kept. change receives every logical index (final numbering) whose element changed.
    template <class Change> void splice(int start, int deleteCount, std::vector<T> items, Change&& change)
    {
        assert(start >= 0 && deleteCount >= 0 && start + deleteCount <= m_count);
        start = std::clamp(start, 0, m_count);
        deleteCount = std::clamp(deleteCount, 0, m_count - start);
        const int n = static_cast<int>(items.size());
        const int resultCount = m_count - deleteCount + n;
        if (resultCount <= maxLength()) {
            spliceInPlace(start, deleteCount, items, change);
            return;
        }
        // Overflow: slots would wrap onto elements not yet moved, so lay the result out first.
        std::vector<SlotType> result;
        result.reserve(static_cast<size_t>(resultCount));
        for (int i = 0; i < start; ++i)
            result.push_back(std::move(m_array[slotOf(i)]));
        for (T& item : items)
            result.push_back(SlotType(std::move(item)));
        for (int i = start + deleteCount; i < m_count; ++i)
            result.push_back(std::move(m_array[slotOf(i)]));
        const int dropped = resultCount - maxLength();
        m_startIndex = 0;
        m_count = maxLength();
        for (int i = 0; i < m_count; ++i)
            m_array[static_cast<size_t>(i)] = std::move(result[static_cast<size_t>(i + dropped)]);
        // Every element moved up by the dropped count.
        for (int i = 0; i < m_count; ++i)
            change(i);
    }
    void splice(int start, int deleteCount, std::vector<T> items)
    {
        splice(start, deleteCount, std::move(items), [](int) {});
    }

private:
    size_t slotOf(int index) const
    {
        assert(index >= 0 && maxLength() > 0);
        return static_cast<size_t>((m_startIndex + index) % maxLength());
    }

    template <class Change> void spliceInPlace(int start, int deleteCount, std::vector<T>& items, Change& change)
    {
        if (deleteCount > 0) {
            for (int i = start; i < m_count - deleteCount; ++i) {
                m_array[slotOf(i)] = std::move(m_array[slotOf(i + deleteCount)]);
                change(i);
            }
            m_count -= deleteCount;
        }
        const int n = static_cast<int>(items.size());
        if (n > 0) {
            for (int i = m_count - 1; i >= start; --i) {
                m_array[slotOf(i + n)] = std::move(m_array[slotOf(i)]);
                change(i + n);
            }
        }
        for (int k = 0; k < n; ++k) {
            change(start + k);
            m_array[slotOf(start + k)] = SlotType(std::move(items[static_cast<size_t>(k)]));
        }
        m_count += n;
    }

    std::vector<SlotType> m_array;
    int m_startIndex = 0;
    int m_count = 0;
};

} // namespace kolvo::term
