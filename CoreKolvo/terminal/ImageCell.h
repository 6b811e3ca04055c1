// A decoded picture stored as the payload of one cell (sixel images).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kolvo::term {

// Straight RGBA, 8 bits a component, rows top to bottom, width × 4 bytes a row. Alpha is only
// ever 0 or 255, so the bytes read the same as premultiplied.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

class ImageCell {
public:
    explicit ImageCell(RgbaImage picture) : image(std::move(picture)) {}

    RgbaImage image;
    // Columns the cell occupies (1 when unset); when height is set the terminal moves to the
    // next line after placing the image.
    std::optional<int> width;
    std::optional<int> height;
};

} // namespace kolvo::term
