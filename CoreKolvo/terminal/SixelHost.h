// What the sixel decoder needs of the terminal that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace kolvo::term {

class ImageCell;

class SixelHost {
public:
    struct Rgb16 {
        std::uint16_t red = 0;
        std::uint16_t green = 0;
        std::uint16_t blue = 0;
    };

    virtual ~SixelHost() = default;
    // Entry index of the 256-entry default palette built from the installed base colours (OSC 4
    // changes are not seen); none past its end.
    virtual std::optional<Rgb16> defaultAnsiColor(int index) const = 0;
    // Places a decoded image at the cursor.
    virtual void image(std::shared_ptr<ImageCell> cell) = 0;
};

} // namespace kolvo::term
