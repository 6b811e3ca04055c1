/*
 * Collects the bytes of one sixel string and, when it ends, paints them into a growing bitmap and
 * hands a tightly packed copy to the terminal. The main loop in decode reads the colour numbers
 * after each '#' itself and leaves the bytes up to the next '#' to drawSixels. Position, bitmap
 * and palette are members, so they carry over from one colour run to the next; decode resets them
 * before each picture.
 */
#include "terminal/SixelDcsHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kolvo::term {

namespace {

constexpr bool isDigit(std::uint8_t b)
{
    return b >= '0' && b <= '9';
}

// Sixel numbers are small; anything longer saturates instead of overflowing.
constexpr std::int64_t kNumberCeiling = 1'000'000'000;

// Reads digits from i on and returns the index after the last one; with no digit there, value is 0
// and i comes back unchanged. The ceiling is applied at each digit, so the product cannot overflow
// and the result fits an int.
std::size_t readNumber(std::span<const std::uint8_t> data, std::size_t i, std::int64_t& value)
{
    value = 0;
    while (i < data.size() && isDigit(data[i])) {
        value = std::min(value * 10 + (data[i] - '0'), kNumberCeiling);
        ++i;
    }
    return i;
}

// Scales each channel from 16 to 8 bits: 65535 becomes 255 and 32768 becomes 127. Copying bytes
// instead of shifting them keeps red, green, blue, alpha in that memory order on any machine,
// which makeImage relies on when it copies rows as raw bytes.
std::uint32_t packPixel(const SixelDcsHandler::Color16& color)
{
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(color.red * 255 / 65535),
        static_cast<std::uint8_t>(color.green * 255 / 65535),
        static_cast<std::uint8_t>(color.blue * 255 / 65535),
        static_cast<std::uint8_t>(color.alpha * 255 / 65535),
    };
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// Truncates where unitTo16 rounds: 50 percent gives 32767 here and 32768 there.
std::uint16_t percentOf65535(std::int64_t percent)
{
    return static_cast<std::uint16_t>(static_cast<double>(std::clamp<std::int64_t>(percent, 0, 100)) * 0.01 * 65535);
}

// One channel at position t on the colour wheel: it climbs from p to q in the first sixth, stays
// at q up to one half, falls back by two thirds and then stays at p. One wrap each way is enough,
// because hlsToRgb goes at most a third below 0 or above 1.
double hueToChannel(double p, double q, double t)
{
    if (t < 0) {
        t += 1;
    }
    if (t > 1) {
        t -= 1;
    }
    if (t < 1.0 / 6) {
        return p + (q - p) * 6 * t;
    }
    if (t < 0.5) {
        return q;
    }
    if (t < 2.0 / 3) {
        return p + (q - p) * (2.0 / 3 - t) * 6;
    }
    return p;
}

std::uint16_t unitTo16(double v)
{
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

} // namespace

void SixelDcsHandler::hook(std::span<const std::uint8_t>, const Params&, std::uint8_t)
{
    data.clear();
}

void SixelDcsHandler::put(std::span<const std::uint8_t> bytes)
{
    // The inner min keeps the subtraction from wrapping, as data is public and may already exceed
    // the cap. Bytes past the cap are dropped silently and the rest is still decoded.
    const std::size_t room = kMaxDataLength - std::min(data.size(), kMaxDataLength);
    data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), room)));
}

void SixelDcsHandler::unhook()
{
    // This reads data, so it has to run before the buffer is released.
    std::optional<RgbaImage> picture = decode();
    // A large string's buffer is not kept for the next one.
    std::vector<std::uint8_t>().swap(data);
    if (picture) {
        terminal.image(std::make_shared<ImageCell>(std::move(*picture)));
    }
}

// Hue 120, lightness 50, saturation 100 gives h = 0, q = 1 and p = 0: red samples the wheel at 1/3
// and gets q, green at 0 and blue at 2/3 get p, so the result is pure red.
SixelDcsHandler::Color16 SixelDcsHandler::hlsToRgb(int hue, int lightness, int saturation)
{
    // DEC puts blue at 0°, red at 120° and green at 240°; the usual wheel has red at 0°.
    const double h = static_cast<double>((hue % 360 + 360 + 240) % 360) / 360.0;
    const double l = std::clamp(lightness, 0, 100) / 100.0;
    const double s = std::clamp(saturation, 0, 100) / 100.0;
    if (s == 0) {
        const std::uint16_t grey = unitTo16(l);
        return {grey, grey, grey, 65535};
    }
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    return {unitTo16(hueToChannel(p, q, h + 1.0 / 3)), unitTo16(hueToChannel(p, q, h)),
            unitTo16(hueToChannel(p, q, h - 1.0 / 3)), 65535};
}

// The numbers are register, colour space and three components. Too few numbers, another space or a
// register past the last leaves the palette alone. No check below zero is needed, because
// readNumber never yields a negative.
void SixelDcsHandler::defineColor(std::span<const std::int64_t> numbers)
{
    if (numbers.size() < 5 || numbers[0] >= kRegisterCount) {
        return;
    }
    const auto reg = static_cast<std::size_t>(numbers[0]);
    switch (numbers[1]) {
    case 1:
        m_palette[reg] =
            hlsToRgb(static_cast<int>(numbers[2] % 360), static_cast<int>(std::min<std::int64_t>(numbers[3], 100)),
                     static_cast<int>(std::min<std::int64_t>(numbers[4], 100)));
        break;
    case 2:
        m_palette[reg] =
            Color16{percentOf65535(numbers[2]), percentOf65535(numbers[3]), percentOf65535(numbers[4]), 65535};
        break;
    default:
        break;
    }
}

// Row and column end must lie within the height and width caps, as drawSixels ensures; beyond them
// the grown bitmap would be too small. A side that grows at least doubles until its cap, so
// painting column by column does not copy every time: with a stride of 64, column end 65 makes it
// 128.
void SixelDcsHandler::reserve(int row, int columnEnd)
{
    if (row < m_rows && columnEnd <= m_stride) {
        return;
    }
    const int stride = columnEnd <= m_stride ? m_stride : std::min(kMaxWidth, std::max({m_stride * 2, columnEnd, 64}));
    const int rows = row < m_rows ? m_rows : std::min(kMaxHeight, std::max({m_rows * 2, row + 1, 6}));
    std::vector<std::uint32_t> grown(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows), 0);
    // A new stride moves the start of each row, so the rows are copied one by one.
    for (int r = 0; r < m_rows; ++r) {
        std::copy_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(r) * m_stride, m_stride,
                    grown.begin() + static_cast<std::ptrdiff_t>(r) * stride);
    }
    m_pixels.swap(grown);
    m_stride = stride;
    m_rows = rows;
}

void SixelDcsHandler::fill(int row, int column, int count, std::uint32_t pixel)
{
    // This may replace m_pixels and m_stride, so the write position is worked out afterwards.
    reserve(row, column + count);
    std::fill_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(row) * m_stride + column, count, pixel);
    // The painted extent, not the space allocated; makeImage crops to it.
    m_width = std::max(m_width, column + count);
    m_height = std::max(m_height, row + 1);
    m_writes += count;
}

// Draws from i up to the next '#' or the end and returns where it stopped. The colour is fixed for
// the run: the register as defined in this string, else the default palette's entry, else all
// zeros, which paints transparent pixels.
std::size_t SixelDcsHandler::drawSixels(std::size_t i, int reg)
{
    Color16 color;
    if (reg >= 0 && reg < kRegisterCount && m_palette[static_cast<std::size_t>(reg)]) {
        color = *m_palette[static_cast<std::size_t>(reg)];
    } else if (const auto ansi = terminal.defaultAnsiColor(reg)) {
        color = Color16{ansi->red, ansi->green, ansi->blue, 65535};
    }
    const std::uint32_t pixel = packPixel(color);

    std::int64_t repeat = 1;
    while (i < data.size() && data[i] != '#') {
        const std::uint8_t b = data[i++];
        if (b == '-') {
            m_x = 0;
            m_y = std::min(m_y + 6, kMaxHeight);
        } else if (b == '$') {
            m_x = 0;
        } else if (b == '!') {
            if (i < data.size() && isDigit(data[i])) {
                i = readNumber(data, i, repeat);
            }
        } else if (b >= 0x3F && b <= 0x7E) {
            // The six bits are pixels from top to bottom: '@' (0x40) gives 1, the top row only,
            // and '~' (0x7E) gives 63, all six rows. '?' gives 0, which paints nothing but still
            // moves m_x on.
            const int sixel = b - 0x3F;
            // Columns past the width cap are dropped, so no repeat can ask for more.
            const int count = static_cast<int>(std::min<std::int64_t>(repeat, kMaxWidth - m_x));
            if (sixel != 0 && count > 0) {
                for (int k = 0; k < 6; ++k) {
                    if ((sixel >> k & 1) != 0 && m_y + k < kMaxHeight) {
                        fill(m_y + k, m_x, count, pixel);
                    }
                }
            }
            m_x += std::max(count, 0);
            repeat = 1;
            // Returning the end of data also ends the loop in decode; what was painted so far is
            // kept.
            if (m_writes > kMaxPixelWrites) {
                return data.size();
            }
        }
    }
    return i;
}

std::optional<RgbaImage> SixelDcsHandler::decode()
{
    m_palette.fill(std::nullopt);
    m_pixels.clear();
    m_stride = m_rows = m_width = m_height = 0;
    m_x = m_y = 0;
    m_writes = 0;

    const std::span<const std::uint8_t> bytes = data;
    std::size_t i = static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), '#') - bytes.begin());
    int reg = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '#') {
            i = drawSixels(i, reg);
            continue;
        }
        ++i;
        std::int64_t numbers[5] = {};
        std::size_t count = 0;
        // Each pass takes an optional ';' and an optional number, and the list ends when a pass
        // takes neither. Numbers past the fifth are counted but not stored. For #3;2;100;0;0 the
        // count is 5, register 3 becomes red and is the one drawn with next.
        for (;;) {
            bool progressed = false;
            if (i < bytes.size() && bytes[i] == ';' && i + 1 < bytes.size()) {
                ++i;
                progressed = true;
            }
            if (i < bytes.size() && isDigit(bytes[i])) {
                std::int64_t value = 0;
                i = readNumber(bytes, i, value);
                if (count < 5) {
                    numbers[count] = value;
                }
                ++count;
                progressed = true;
            }
            if (!progressed) {
                break;
            }
        }
        if (count == 0) {
            break;
        }
        reg = static_cast<int>(numbers[0]);
        if (count >= 2) {
            defineColor(std::span<const std::int64_t>(numbers, std::min<std::size_t>(count, 5)));
        }
    }

    std::optional<RgbaImage> picture;
    if (m_width > 0 && m_height > 0) {
        picture = makeImage();
    }
    std::vector<std::uint32_t>().swap(m_pixels);
    m_stride = m_rows = 0;
    return picture;
}

// Rows lie m_stride pixels apart in the bitmap but m_width pixels apart in the result, so each is
// copied on its own.
RgbaImage SixelDcsHandler::makeImage() const
{
    RgbaImage picture;
    picture.width = m_width;
    picture.height = m_height;
    picture.pixels.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4);
    for (int r = 0; r < m_height; ++r) {
        std::memcpy(picture.pixels.data() + static_cast<std::size_t>(r) * m_width * 4,
                    m_pixels.data() + static_cast<std::size_t>(r) * m_stride, static_cast<std::size_t>(m_width) * 4);
    }
    return picture;
}

} // namespace kolvo::term
