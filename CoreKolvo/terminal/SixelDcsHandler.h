// Decodes DEC sixel graphics (DCS P1;P2;P3 q data ST) into an RGBA image for one cell.
#pragma once

#include "terminal/DcsHandler.h"
#include "terminal/ImageCell.h"
#include "terminal/SixelHost.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kolvo::term {

// Runs on the thread that feeds the parser. One handler serves every sixel string of its
// terminal: hook clears the data, put collects it, unhook decodes it.
class SixelDcsHandler final : public DcsHandler {
public:
    // Caps that keep a hostile image from asking for more than about 64 MiB of pixels.
    static constexpr int kMaxWidth = 4096;
    static constexpr int kMaxHeight = 4096;
    static constexpr std::size_t kMaxDataLength = std::size_t{8} << 20;
    static constexpr int kRegisterCount = 1024;
    // Repeats and overdraws past this many pixel writes stop the decoding.
    static constexpr std::int64_t kMaxPixelWrites = std::int64_t{8} * kMaxWidth * kMaxHeight;

    // A register's colour: red, green, blue, alpha, each 0-65535.
    struct Color16 {
        std::uint16_t red = 0;
        std::uint16_t green = 0;
        std::uint16_t blue = 0;
        std::uint16_t alpha = 0;
        bool operator==(const Color16&) const = default;
    };

    explicit SixelDcsHandler(SixelHost& terminal) : terminal(terminal) {}

    std::vector<std::uint8_t> data;
    SixelHost& terminal;

    void hook(std::span<const std::uint8_t> collect, const Params& parameters, std::uint8_t flag) override;
    void put(std::span<const std::uint8_t> data) override;
    void unhook() override;

    // Decodes data; none when it sets no pixel. unhook() hands the result to the terminal.
    std::optional<RgbaImage> decode();

    // A DEC HLS colour (hue in degrees, 0 is blue; lightness and saturation in percent) as RGB.
    static Color16 hlsToRgb(int hue, int lightness, int saturation);

private:
    void defineColor(std::span<const std::int64_t> numbers);
    std::size_t drawSixels(std::size_t i, int reg);
    void fill(int row, int column, int count, std::uint32_t pixel);
    void reserve(int row, int columnEnd);
    RgbaImage makeImage() const;

    std::array<std::optional<Color16>, kRegisterCount> m_palette;
    // The bitmap drawn so far, m_stride pixels a row, transparent where nothing was drawn.
    std::vector<std::uint32_t> m_pixels;
    int m_stride = 0;
    int m_rows = 0;
    int m_width = 0;
    int m_height = 0;
    int m_x = 0;
    int m_y = 0;
    std::int64_t m_writes = 0;
};

} // namespace kolvo::term
