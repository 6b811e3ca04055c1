// The ring against a std::deque model, its documented cases, and line recycling.

#include "FakeTerminal.h"
#include "terminal/Buffer.h"
#include "terminal/CircularList.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace kolvo::term {
namespace {

// Element access that works for plain ints and for shared_ptr<int> (the line list's kind of slot).
int valueOf(int v)
{
    return v;
}
int valueOf(const std::shared_ptr<int>& v)
{
    return *v;
}
template <class T> T make(int v)
{
    if constexpr (std::is_same_v<T, int>)
        return v;
    else
        return std::make_shared<int>(v);
}

template <class T> std::vector<int> contents(CircularList<T>& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(valueOf(list[i]));
    return out;
}

template <class T> void runModel(int capacity, unsigned seed)
{
    std::mt19937 rng(seed);
    CircularList<T> list(capacity);
    int fresh = -1;
    list.makeEmpty = [&](int) { return make<T>(fresh--); };
    if constexpr (!std::is_same_v<T, int>)
        // As the line list does: reuse in place unless the element is shared (shiftElements
        // leaves the moved-from slot pointing at the same element).
        list.recycleElement = [&](T& element) {
            if (element.use_count() != 1)
                element = make<T>(fresh--);
            else
                *element = fresh--;
        };
    std::deque<int> model;
    int next = 1;
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    for (int step = 0; step < 400; ++step) {
        const std::vector<int> before(model.begin(), model.end());
        std::set<int> changed;
        const int op = pick(0, 3);
        std::string what;
        if (op == 0) {
            what = "push";
            list.push(make<T>(next));
            model.push_back(next++);
            if (static_cast<int>(model.size()) > capacity)
                model.pop_front();
        } else if (op == 1) {
            if (static_cast<int>(model.size()) != capacity)
                continue;
            what = "recycle";
            const int expectedFresh = fresh;
            list.recycle();
            model.pop_front();
            model.push_back(expectedFresh);
        } else if (op == 2) {
            const int count = static_cast<int>(model.size());
            if (count == 0)
                continue;
            const int start = pick(0, count - 1);
            const int n = pick(1, count - start);
            // No gap between the old end and the moved block: the slots of a gap hold no defined element.
            const int offset = pick(-start, std::min(capacity - start - n, count - start));
            what = "shift " + std::to_string(start) + " " + std::to_string(n) + " " + std::to_string(offset);
            list.shiftElements(start, n, offset);
            if (offset > 0) {
                if (static_cast<int>(model.size()) < start + n + offset)
                    model.resize(static_cast<size_t>(start + n + offset));
                for (int i = n - 1; i >= 0; --i)
                    model[static_cast<size_t>(start + i + offset)] = model[static_cast<size_t>(start + i)];
            } else {
                for (int i = 0; i < n; ++i)
                    model[static_cast<size_t>(start + i + offset)] = model[static_cast<size_t>(start + i)];
            }
        } else {
            const int count = static_cast<int>(model.size());
            const int start = pick(0, count);
            const int deleteCount = pick(0, count - start);
            std::vector<T> items;
            std::vector<int> values;
            for (int k = pick(0, capacity + 1); k > 0; --k) {
                values.push_back(next);
                items.push_back(make<T>(next++));
            }
            what = "splice " + std::to_string(start) + " " + std::to_string(deleteCount) + " " +
                   std::to_string(values.size());
            list.splice(start, deleteCount, std::move(items), [&](int i) { changed.insert(i); });
            model.erase(model.begin() + start, model.begin() + start + deleteCount);
            model.insert(model.begin() + start, values.begin(), values.end());
            while (static_cast<int>(model.size()) > capacity)
                model.pop_front();
            // Every row whose element changed was reported, so the terminal redraws it.
            for (size_t i = 0; i < model.size(); ++i) {
                if (i >= before.size() || before[i] != model[i]) {
                    EXPECT_TRUE(changed.count(static_cast<int>(i))) << what << " row " << i;
                }
            }
        }
        ASSERT_EQ(list.count(), static_cast<int>(model.size())) << what;
        ASSERT_EQ(contents(list), std::vector<int>(model.begin(), model.end()))
            << what << " capacity " << capacity << " step " << step;
    }
}

TEST(CircularList, BehavesLikeADequeAtCapacitiesOneToSeven)
{
    for (int capacity = 1; capacity <= 7; ++capacity) {
        for (unsigned seed = 0; seed < 20; ++seed) {
            runModel<int>(capacity, seed * 31 + static_cast<unsigned>(capacity));
            runModel<std::shared_ptr<int>>(capacity, seed * 17 + static_cast<unsigned>(capacity));
        }
    }
}

TEST(CircularList, DocumentedCases)
{
    CircularList<int> list(3);
    int fresh = 100;
    list.makeEmpty = [&](int) { return fresh++; };
    for (int v : {1, 2, 3, 4})
        list.push(v);
    EXPECT_EQ(contents(list), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(list.startIndex(), 1);
    list.recycle();
    EXPECT_EQ(contents(list), (std::vector<int>{3, 4, 100}));

    CircularList<int> roomy(5);
    for (int v : {1, 2, 3})
        roomy.push(v);
    roomy.splice(1, 1, {8, 9});
    EXPECT_EQ(contents(roomy), (std::vector<int>{1, 8, 9, 3}));

    CircularList<int> full(3);
    for (int v : {1, 2, 3})
        full.push(v);
    full.splice(1, 1, {8, 9});
    EXPECT_EQ(contents(full), (std::vector<int>{8, 9, 3}));

    // Inserting at the front of a full list: the order survives and the oldest drop out.
    CircularList<int> front(3);
    for (int v : {1, 2, 3})
        front.push(v);
    front.splice(0, 0, {8, 9});
    EXPECT_EQ(contents(front), (std::vector<int>{1, 2, 3}));
    front.splice(2, 0, {7});
    EXPECT_EQ(contents(front), (std::vector<int>{2, 7, 3}));

    // An empty slot is made on first read; the count is not changed by reading.
    CircularList<int> lazy(4);
    lazy.makeEmpty = [](int slot) { return 1000 + slot; };
    EXPECT_EQ(lazy[2], 1002);
    EXPECT_EQ(lazy.count(), 0);

    // Growing the capacity keeps the elements in order from slot 0.
    full.setMaxLength(5);
    EXPECT_EQ(contents(full), (std::vector<int>{8, 9, 3}));
    EXPECT_EQ(full.startIndex(), 0);
    full.dropFirst(1);
    EXPECT_EQ(contents(full), (std::vector<int>{9, 3}));
}

TEST(CircularList, ScrollingAFullBufferReusesTheOldestLinesStorage)
{
    test::FakeTerminal terminal(20, 3, 2);
    Buffer& buffer = terminal.buffer();
    // Fill the list (3 rows + 2 lines of scroll-back).
    terminal.print(U"1\n2\n3\n4\n5");
    ASSERT_TRUE(buffer.lines.isFull());
    std::set<const CharData*> storage;
    for (int i = 0; i < buffer.lines.count(); ++i)
        storage.insert(buffer.lines[i]->data.data());

    for (int i = 0; i < 50; ++i)
        terminal.print(U"\nline");
    for (int i = 0; i < buffer.lines.count(); ++i)
        EXPECT_TRUE(storage.count(buffer.lines[i]->data.data())) << "line " << i << " has new storage";
    EXPECT_EQ(terminal.row(2), "line");
    EXPECT_EQ(terminal.row(1), "line");
    EXPECT_EQ(buffer.linesTop, 50);

    // A line someone still holds is not overwritten: it gets replaced instead.
    std::shared_ptr<BufferLine> held = buffer.lines[0];
    const std::string before = held->debugDescription(terminal.graphemeTable);
    terminal.print(U"\nnext");
    EXPECT_EQ(held->debugDescription(terminal.graphemeTable), before);
}

} // namespace
} // namespace kolvo::term
