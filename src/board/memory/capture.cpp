// Capture on the virtual board: one frame of what output 0 shows, as 8-bit
// 4:2:2 (Cb Y Cr Y), into a host buffer (command 95); the capture unit's
// preparation (146) and status (105).
#include "board/cable.h"
#include "board/clock.h"
#include "board/command.h"
#include "board/control/raster.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/stream/pattern.h"
#include "memory/matrix_convert.h"
#include "memory/protocol.h"
#include "memory/repack.h"
#include "zaqoem/memory.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace kx::board {

namespace {

using namespace memory::protocol::capture_request;
constexpr unsigned kOutputJack = 0;
constexpr unsigned kInputJack = 1;
constexpr uint32_t kFrameStorage = 0x40000000;
constexpr uint32_t kStateReady = 1;
constexpr uint32_t kYuvPacking8 = 0;  // one byte per component
constexpr uint32_t kYuvPacking10 = 6; // three 10-bit components per little-endian word

// What the capture shows (reply word 14).
enum class Source : uint32_t { bars = 0, black = 1, input = 2, played = 3, pattern = 4 };

struct Image {
    uint32_t xsize, ysize;
    std::vector<uint8_t> bytes; // 2 bytes per pixel

    size_t pitch() const { return size_t{xsize} * 2; }
};

void fill_black(Image &image)
{
    for (size_t i = 0; i + 1 < image.bytes.size(); i += 2) {
        image.bytes[i] = 128;    // chroma at its zero
        image.bytes[i + 1] = 16; // luma at black
    }
}

// Copies a played frame into the image, converting its lines to 8 bits;
// false when its bytes are not where its descriptor says.
bool copy_frame(const Card &card, const CableFrame &frame, Image &image)
{
    const auto packing = static_cast<Packing>(frame.storage);
    if (packing != Packing::yuv422_8 && packing != Packing::yuv422_10)
        return false;
    uint8_t *memory = card_memory(card, frame.card);
    if (!memory)
        return false;
    const size_t line = line_bytes(packing, frame.xsize);
    const uint32_t width = std::min(frame.xsize, image.xsize);
    const uint32_t height = std::min(frame.ysize, image.ysize);
    // Fields in parts of their own interleave; one part holds the lines in order.
    const bool split = frame.fields == 2 && frame.video_size[1] != 0;
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned field = split ? y % 2 : 0;
        const uint64_t at = uint64_t{split ? y / 2 : y} * line;
        if (at + line > frame.video_size[field] ||
            frame.video_offset[field] > kCardMemoryBytes - at - line)
            return false;
        const uint8_t *source = memory + frame.video_offset[field] + at;
        uint8_t *target = image.bytes.data() + y * image.pitch();
        if (packing == Packing::yuv422_8)
            std::copy_n(source, size_t{width} * 2, target);
        else
            memory::repack(target, size_t{width} * 2, kYuvPacking8, source, line, kYuvPacking10);
    }
    return true;
}

// The frame output 0 played last, when it is still on the line.
bool last_played(const Card &card, uint64_t tick, CableFrame &frame)
{
    const CableLine &line = card.state.cable.lines[kOutputJack];
    if (line.published == 0)
        return false;
    for (const CableFrame &candidate : line.frames)
        if (candidate.sequence == line.published && candidate.tick + kCableHoldTicks >= tick) {
            frame = candidate;
            return true;
        }
    return false;
}

// Renders what output 0 shows at `tick`: the frame being played, else what
// the display commands chose (black, colour bars, or the input cabled in,
// which shows the test pattern when nothing arrives).
Source render(Card &card, uint64_t tick, Image &image, uint32_t &timecode)
{
    const RasterInfo &raster = current_raster(card.state);
    timecode = pattern_timecode(raster, tick);
    CableFrame frame;
    if (last_played(card, tick, frame) && copy_frame(card, frame, image)) {
        timecode = frame.tags[kSlotLtc];
        return Source::played;
    }
    switch (card.state.control.display) {
    case Display::colorbar:
        pattern_video(image.bytes.data(), image.bytes.size(), Packing::yuv422_8, image.xsize,
                      image.ysize, image.pitch(), tick, false);
        return Source::bars;
    case Display::live:
    case Display::input: {
        const CableSignal signal = cable_receive(card, kInputJack, tick, frame);
        if (signal == CableSignal::frame && copy_frame(card, frame, image)) {
            timecode = frame.tags[kSlotLtc];
            return Source::input;
        }
        if (signal == CableSignal::no_signal) // a lost input passes on black
            break;
        pattern_video(image.bytes.data(), image.bytes.size(), Packing::yuv422_8, image.xsize,
                      image.ysize, image.pitch(), tick, true);
        return Source::pattern;
    }
    default: break;
    }
    fill_black(image);
    return Source::black;
}

// The matrix of what was captured, 4:2:2 with head room: the board's own
// bars and pattern are BT.709; video from elsewhere is taken as SD or HD
// video by its width.
uint32_t captured_matrix(const RasterInfo &raster, Source source)
{
    if (source == Source::bars || source == Source::pattern)
        return KX_MATRIXTYPE_274HEAD;
    return static_cast<uint32_t>(memory::video_matrix_type(raster.xsize));
}

int capture(Card &card, Block &block)
{
    if (!block.holds(kBytes))
        return KX_ERROR_PARAMETER;
    const RasterInfo &raster = current_raster(card.state);
    Image image{raster.xsize, raster.ysize, {}};
    const uint64_t bytes = uint64_t{image.xsize} * image.ysize * 2;
    const uint64_t host = uint64_t{block.get(kBufferHigh)} << 32 | block.get(kBufferLow);
    if (block.get(kBufferSize) < bytes)
        return KX_ERROR_BUFFERSIZE;
    const uint64_t tick = current_tick(card);
    image.bytes.assign(bytes, 0);
    uint32_t timecode = 0;
    const Source source = render(card, tick, image, timecode);
    if (fault_dma(card) || !host_copy(true, host, image.bytes.data(), image.bytes.size()))
        return KX_ERROR_TRANSFER;
    const uint64_t clock = tick_clock_us(card, tick);
    const uint32_t fields = fields_per_frame(raster);
    const uint32_t wanted = wanted_matrix(block.get(kFlags));
    block.set(kTick, static_cast<uint32_t>(tick));
    block.set(kClockHigh, static_cast<uint32_t>(clock >> 32));
    block.set(kClockLow, static_cast<uint32_t>(clock));
    block.set(kXsize, image.xsize);
    block.set(kYsize, image.ysize);
    block.set(kSource, static_cast<uint32_t>(source));
    const uint32_t matrix = captured_matrix(raster, source);
    block.set(kMatrixFrom, matrix);
    block.set(kMatrixTo, wanted ? wanted : matrix);
    block.set(kTimecode, timecode);
    block.set(kFrame, static_cast<uint32_t>(tick / fields));
    return KX_OK;
}

int prepare(Card &, Block &block)
{
    return block.holds(kPrepareBytes) ? KX_OK : KX_ERROR_PARAMETER;
}

// Words 4-11: state, storage mode, buffer size, largest and current size,
// line offset; the unit captures whole frames of the current raster.
int capture_status(Card &card, Block &block)
{
    if (!block.holds(kStatusBytes))
        return KX_ERROR_PARAMETER;
    const RasterInfo &raster = current_raster(card.state);
    const uint32_t status[] = {kStateReady,  kFrameStorage,   raster.xsize * raster.ysize * 2,
                               raster.xsize, raster.ysize,    raster.xsize,
                               raster.ysize, raster.xsize * 2};
    static_assert(sizeof status == sizeof(kx_capture_status_info));
    for (size_t i = 0; i < std::size(status); ++i)
        block.set(kStatus + i, status[i]);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kCapture, capture},
    {command::kCaptureEx, prepare},
    {command::kCaptureStatus, capture_status},
};

} // namespace

} // namespace kx::board
