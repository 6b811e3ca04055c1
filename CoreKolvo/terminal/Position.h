/*
 * A grid cell's value type, with a hash so that it can key unordered containers.
 */
#pragma once

#include <cstddef>
#include <functional>

namespace kolvo::term {

/// A cell position: column and row, zero-based.
struct Position {
    int col = 0;
    int row = 0;

    friend constexpr bool operator==(Position, Position) = default;
};

} // namespace kolvo::term

template <> struct std::hash<kolvo::term::Position> {
    size_t operator()(kolvo::term::Position p) const noexcept
    {
        // The unsigned cast keeps a negative column from sign-extending into the row's half.
        return std::hash<long long>{}((static_cast<long long>(p.row) << 32) ^ static_cast<unsigned>(p.col));
    }
};
