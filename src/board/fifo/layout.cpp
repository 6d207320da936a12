// Buffer layout of the board's FIFOs.
#include "board/fifo/layout.h"

#include "board/clock.h"
#include "board/control/jacks_state.h"
#include "board/stream/pattern.h"
#include "zaqoem/fifo.h"

namespace kx::board {

namespace {

// Computes where each part of a FIFO buffer lies and how many audio samples belong to a frame.
// fifo_layout first derives the sizes from raster, mode and flags, then hands out offsets with
// take, which advances one cursor in whole pages; the final cursor is the distance between
// buffers. The audio size rests on frame_samples, which is the difference of two first_sample
// results.
__extension__ typedef unsigned __int128 uint128;

constexpr uint32_t kInfoBytes = 16384; // tags and a codestream header
constexpr uint32_t kInfo2Bytes = kPageBytes;
constexpr uint32_t kAncBytes = 8192; // the ancillary part of each field
constexpr uint32_t kDescriptorBytes = kPageBytes;

uint32_t take(uint64_t &cursor, uint64_t bytes)
{
    uint32_t at = static_cast<uint32_t>(cursor);
    cursor += round_up(bytes, kPageBytes);
    return at;
}

} // namespace

uint64_t first_sample(const RasterInfo &raster, uint64_t tick)
{
    uint64_t den = raster.fractional ? 1001 : 1000;
    uint64_t fields_per_second_x1000 = uint64_t{raster.fps} * fields_per_frame(raster) * 1000;
    // Multiplies before dividing to keep the fraction until the end; in 64 bits the product would
    // overflow beyond roughly 3.8e11 ticks.
    return static_cast<uint64_t>(static_cast<uint128>(tick) * kAudioRate * den /
                                 fields_per_second_x1000);
}

uint32_t frame_samples(const RasterInfo &raster, uint64_t tick)
{
    // Differences of rounded-down positions leave no gap or overlap between frames. With fps 30,
    // fractional set and two fields, ticks 0, 2 and 4 give samples 0, 1601 and 3203, so the frames
    // hold 1601 and 1602.
    return static_cast<uint32_t>(first_sample(raster, tick + fields_per_frame(raster)) -
                                 first_sample(raster, tick));
}

void fifo_layout(const RasterInfo &raster, uint32_t videomode, uint32_t flagbase,
                 FifoLayout &layout)
{
    // Clears old values, so lines[1], and with it video_size[1], stays 0 when the frame is one
    // part.
    layout = FifoLayout{};
    Packing packing = mode_bit_depth(videomode) == 8 ? Packing::yuv422_8 : Packing::yuv422_10;
    layout.packing = static_cast<uint32_t>(packing);
    layout.xsize = raster.xsize;
    layout.ysize = raster.ysize;
    layout.pitch = static_cast<uint32_t>(line_bytes(packing, raster.xsize));
    layout.fields = fields_per_frame(raster);
    layout.field_storage = layout.fields == 2 && !(videomode & kModeFrameStorage);
    if (layout.field_storage) {
        // Field 1 gets the extra line of an odd height: 487 lines split into 244 and 243.
        layout.lines[0] = (raster.ysize + 1) / 2;
        layout.lines[1] = raster.ysize / 2;
    } else {
        layout.lines[0] = raster.ysize;
    }
    for (unsigned part = 0; part < 2; ++part)
        layout.video_size[part] = static_cast<uint32_t>(
            round_up(uint64_t{layout.lines[part]} * layout.pitch, kPageBytes));

    // The second pair is link 2, the third link 3, the fourth (both asked
    // for) link 4.
    const bool second = flagbase & KX_FIFO_FLAG_VIDEO2, third = flagbase & KX_FIFO_FLAG_VIDEO34;
    layout.video_links = 1u | (second ? 2u : 0u) | (third ? 4u : 0u) | (second && third ? 8u : 0u);

    // The most samples a frame of this rate carries, per stream, in whole
    // pages: a DMA transfer starts every stream's part on a page.
    uint32_t samples = frame_samples(raster, 0) + 2;
    layout.audio_capacity =
        static_cast<uint32_t>(round_up(uint64_t{samples} * kFifoStreamBytes, kPageBytes));

    uint64_t cursor = 0;
    // An absent pair keeps offset 0, which is also where link 1 starts, so video_links must be
    // checked before an offset is used.
    for (unsigned link = 0; link < kFifoVideoPairs; ++link)
        if (layout.video_links >> link & 1)
            layout.video[link] =
                take(cursor, uint64_t{layout.video_size[0]} + layout.video_size[1]);
    layout.audio = take(cursor, uint64_t{layout.audio_capacity} * kFifoAudioStreams);
    layout.info_size[0] = kInfoBytes;
    layout.info_size[1] = kInfo2Bytes;
    layout.info[0] = take(cursor, kInfoBytes);
    layout.info[1] = take(cursor, kInfo2Bytes);
    layout.anc_size = kAncBytes;
    layout.anc[0] = take(cursor, kAncBytes);
    layout.anc[1] = take(cursor, kAncBytes);
    layout.descriptor_size = kDescriptorBytes;
    for (uint32_t &descriptor : layout.descriptor)
        descriptor = take(cursor, kDescriptorBytes);
    // Mono planes need the same space as the interleaved block: two 4-byte channels replace each
    // 8-byte stream.
    layout.cable_audio = take(cursor, uint64_t{layout.audio_capacity} * kFifoAudioStreams);
    layout.stride = cursor;
}

} // namespace kx::board
