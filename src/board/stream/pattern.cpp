#include "board/stream/pattern.h"

#include "board/clock.h"
#include "board/stream/timecode.h"
#include "zaqoem/control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kx::board {

namespace {

struct Colour {
    uint16_t y, cb, cr; // 10-bit, BT.709 limited range
};

constexpr Colour kBars[KX_COLORBARS] = KX_COLORBARS_10BIT;
constexpr Colour kMovingBar = {940, 512, 512};
constexpr unsigned kMovingBarParts = 32; // the moving bar is 1/32 of the width
constexpr unsigned kStepsPerSweep = 128;
constexpr uint32_t kMaxPatternWidth = 8192;
// Bits of the timecode word: drop-frame counting, a later frame of a group.

Colour colour_at(uint32_t x, uint32_t width, uint64_t tick, bool moving)
{
    if (moving) {
        uint32_t bar_width = std::max(1u, width / kMovingBarParts);
        uint64_t start = tick % kStepsPerSweep * width / kStepsPerSweep;
        if (x >= start && x < start + bar_width)
            return kMovingBar;
    }
    return kBars[uint64_t{x} * std::size(kBars) / width];
}

// One line as 4:2:2 components Cb Y Cr Y ..., 10 bits each.
void line_components(uint16_t *components, uint32_t width, uint64_t tick, bool moving)
{
    for (uint32_t x = 0; x < width; x += 2) {
        Colour left = colour_at(x, width, tick, moving);
        Colour right = x + 1 < width ? colour_at(x + 1, width, tick, moving) : left;
        components[2 * x] = left.cb;
        components[2 * x + 1] = left.y;
        components[2 * x + 2] = left.cr;
        components[2 * x + 3] = right.y;
    }
}

void pack_line(uint8_t *dest, size_t room, Packing packing, const uint16_t *components,
               uint32_t width)
{
    size_t count = 2 * size_t{width};
    if (packing == Packing::yuv422_8) {
        for (size_t i = 0; i < count && i < room; ++i)
            dest[i] = static_cast<uint8_t>(components[i] >> 2);
        return;
    }
    for (size_t group = 0; group * 3 < count && group * 4 + 4 <= room; ++group) {
        uint32_t word = 0;
        for (size_t k = 0; k < 3; ++k) {
            size_t i = group * 3 + k;
            word |= uint32_t{i < count ? components[i] : uint16_t{0}} << (10 * k);
        }
        std::memcpy(dest + group * 4, &word, 4);
    }
}

} // namespace

size_t line_bytes(Packing packing, uint32_t width)
{
    if (packing == Packing::yuv422_8)
        return 2 * size_t{width};
    return (size_t{width} + 5) / 6 * 16;
}

void pattern_video(uint8_t *dest, size_t bytes, Packing packing, uint32_t width, uint32_t height,
                   size_t pitch, uint64_t tick, bool moving)
{
    if (!dest || width == 0)
        return;
    width = std::min(width, kMaxPatternWidth);
    // Every line of a frame is the same: build it once, then copy it down.
    uint16_t components[2 * kMaxPatternWidth + 4] = {};
    line_components(components, width, tick, moving);
    size_t length = std::min(line_bytes(packing, width), pitch);
    for (uint32_t y = 0; y < height && size_t{y} * pitch < bytes; ++y) {
        uint8_t *line = dest + size_t{y} * pitch;
        size_t room = std::min(length, bytes - size_t{y} * pitch);
        if (y == 0)
            pack_line(line, room, packing, components, width);
        else
            std::memcpy(line, dest, room);
    }
}

void pattern_audio(int32_t *dest, size_t count, unsigned channel, uint64_t first)
{
    constexpr double kRate = 48000;
    constexpr double kAmplitude = 0.1 * 2147483647.0; // -20 dBFS
    double frequency = 1000.0 + 250.0 * channel;
    // The phase advance is taken modulo one period so that it stays exact
    // however long the stream has run.
    uint64_t period = static_cast<uint64_t>(kRate);
    for (size_t i = 0; i < count; ++i) {
        uint64_t n = (first + i) % period;
        double value = kAmplitude *
                       std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / kRate);
        dest[i] =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xffffff00u);
    }
}

void black_pixels(uint8_t *line, Packing packing, uint32_t first, uint32_t count)
{
    // Components in line order: pixel x has its chroma sample at 2x, its
    // luma at 2x + 1; ten-bit lines hold three a word.
    for (uint32_t x = first; x < first + count; ++x)
        for (uint32_t c = 2 * x; c < 2 * x + 2; ++c) {
            const bool luma = c % 2;
            if (packing == Packing::yuv422_8) {
                line[c] = luma ? 16 : 128;
                continue;
            }
            uint8_t *at = line + c / 3 * 4;
            uint32_t word;
            std::memcpy(&word, at, 4);
            const unsigned shift = 10 * (c % 3);
            word = (word & ~(0x3ffu << shift)) | (luma ? 64u : 512u) << shift;
            std::memcpy(at, &word, 4);
        }
}

uint32_t pattern_timecode(const RasterInfo &raster, uint64_t tick)
{
    return frames_timecode(static_cast<int64_t>(tick / fields_per_frame(raster)), raster.fps,
                           raster.fractional);
}

} // namespace kx::board
