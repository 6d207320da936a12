// DMA into board memory and the frame store.
#include "compliance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace compliance {

namespace {

// Plain DMA addresses the low 16 MiB of board memory directly; a region
// away from the tables at its start.
constexpr unsigned kBoardOffset = 0x800000;
// With the offset above, the transfers cover 0x800000 up to but not including 0x840000, well
// inside the 16 MiB window, which ends at 0x1000000.
constexpr size_t kDmaBytes = 256 * 1024;

// The buffers come from aligned_alloc, so they must be released with free; unique_ptr's default
// delete would not match.
struct Free {
    void operator()(void *p) const { std::free(p); }
};
using HostBuffer = std::unique_ptr<uint8_t, Free>;

// Page-aligned memory for transfers. The size is rounded up to whole pages because aligned_alloc
// wants a multiple of the alignment: 5000 bytes become 8192.
HostBuffer host_buffer(size_t bytes)
{
    return HostBuffer(static_cast<uint8_t *>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096)));
}

// The multiplication alone repeats every 256 bytes, so the block number i >> 11 is mixed in to
// tell the 2 KiB blocks apart. With seed 7, byte 0 is 7 and byte 2048 is 6, so data that lands in
// the wrong block shows up in the comparison.
void fill(uint8_t *data, size_t bytes, uint32_t seed)
{
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 11));
}

// The first differing byte, or -1.
long long first_difference(const uint8_t *a, const uint8_t *b, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return -1;
}

std::string mismatch(const char *what, long long at)
{
    return what + text(": the bytes read back differ from byte %lld on", at);
}

// Host to board and back, synchronously.
Outcome dma_round_trip(Board &board)
{
    // Separate buffers for each direction, so the comparison is between what was sent and what the
    // board returned.
    HostBuffer out = host_buffer(kDmaBytes), in = host_buffer(kDmaBytes);
    fill(out.get(), kDmaBytes, 7);
    // Zeroed so that a read which reports success but moves nothing is caught at byte 0, where the
    // pattern holds 7.
    std::memset(in.get(), 0, kDmaBytes);
    int result = kx_memory_dma(board.kx, KX_DMA_TO_BOARD, out.get(), kBoardOffset, kDmaBytes, nullptr);
    if (result != KX_OK)
        return first_call_failed("kx_memory_dma(to board)", result);
    // By now the write has been accepted, so any error here is a failure, even "not implemented".
    if ((result = kx_memory_dma(board.kx, KX_DMA_TO_HOST, in.get(), kBoardOffset, kDmaBytes, nullptr)) != KX_OK)
        return fail(failed("kx_memory_dma(to host)", result));
    long long at = first_difference(out.get(), in.get(), kDmaBytes);
    if (at >= 0)
        return fail(mismatch("kx_memory_dma", at));
    return pass("256 KiB to board offset 0x800000 and back");
}

// The same on the caller's overlapped records, both directions in flight
// one after the other and completed by kx_memory_dma_ready.
Outcome dma_overlapped(Board &board)
{
    HostBuffer out = host_buffer(kDmaBytes), in = host_buffer(kDmaBytes);
    // A different seed from the synchronous check, which uses the same board region. Every byte
    // differs between the two patterns, so data left by that check can't pass for this one's.
    fill(out.get(), kDmaBytes, 91);
    std::memset(in.get(), 0, kDmaBytes);
    kx_overlapped_record write_record{}, read_record{};
    // Both answers are valid: KX_OK or, for a transfer still in flight, KX_ACTIVE. Whichever came
    // back is passed on to kx_memory_dma_ready with the same record.
    int started = kx_memory_dma(board.kx, KX_DMA_TO_BOARD, out.get(), kBoardOffset, kDmaBytes, &write_record);
    if (started != KX_OK && started != KX_ACTIVE)
        return first_call_failed("kx_memory_dma(to board, overlapped)", started);
    // The write has to complete before the read is started, since both use the same board region
    // and the read could otherwise fetch old bytes.
    int result = kx_memory_dma_ready(board.kx, &write_record, started);
    if (result != KX_OK)
        return fail(failed("kx_memory_dma_ready(to board)", result));
    started = kx_memory_dma(board.kx, KX_DMA_TO_HOST, in.get(), kBoardOffset, kDmaBytes, &read_record);
    if (started != KX_OK && started != KX_ACTIVE)
        return fail(failed("kx_memory_dma(to host, overlapped)", started));
    if ((result = kx_memory_dma_ready(board.kx, &read_record, started)) != KX_OK)
        return fail(failed("kx_memory_dma_ready(to host)", result));
    long long at = first_difference(out.get(), in.get(), kDmaBytes);
    if (at >= 0)
        return fail(mismatch("overlapped kx_memory_dma", at));
    return pass("256 KiB each way on overlapped records");
}

// The card's raster and bit depth from its status record.
struct Raster {
    int xsize = 0, ysize = 0;
    unsigned bits = 0;
};

// Fills the raster whatever kx_status answers, so callers must check the returned code before they
// use the sizes.
int raster_of(Board &board, Raster &raster)
{
    kx_status_info status{};
    int result = kx_status(board.kx, &status);
    raster = {static_cast<int>(status.word[KX_STATUS_XSIZE]), static_cast<int>(status.word[KX_STATUS_YSIZE]),
              status.word[KX_STATUS_BITDEPTH]};
    return result;
}

// A capture on the caller's record, answered at once or pending: once the
// record completes, kx_capture_ready gives the raster and a frame that
// began no earlier than the post.
Outcome capture_posted(Board &board)
{
    Raster raster;
    int result = raster_of(board, raster);
    if (result != KX_OK)
        return fail(failed("kx_status", result));
    const int xsize = raster.xsize, ysize = raster.ysize;
    // Two bytes for each pixel: a 1920x1080 raster needs 4,147,200 bytes.
    const size_t bytes = static_cast<size_t>(xsize) * static_cast<size_t>(ysize) * 2;
    HostBuffer frame = host_buffer(bytes);
    // Read before the capture is posted, so it is a lower bound for the tick of the captured
    // frame.
    int before = 0;
    if ((result = kx_currenttime(board.kx, 0, &before, nullptr, nullptr)) != KX_OK)
        return first_call_failed("kx_currenttime", result);
    kx_overlapped_record record{};
    const int posted = kx_capture(board.kx, frame.get(), static_cast<int>(bytes), 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0, &record);
    if (posted != KX_OK && posted != KX_ACTIVE)
        return first_call_failed("kx_capture(on a record)", posted);
    // Waits for the post to complete, given the code it returned. Only then may kx_capture_ready
    // be asked for the raster and tick, and only then is the frame buffer no longer in use.
    if ((result = tq_driver_ready(board.kx, record.temp, &record.overlapped, posted)) != KX_OK)
        return fail(failed("the capture's completion", result));
    int got_x = 0, got_y = 0, tick = 0;
    if ((result = kx_capture_ready(board.kx, &record, &got_x, &got_y, &tick, nullptr, nullptr)) != KX_OK)
        return fail(failed("kx_capture_ready", result));
    if (got_x != xsize || got_y != ysize)
        return fail(text("captured %lldx%lld", got_x, got_y) + text(" of a %lldx%lld raster", xsize, ysize));
    // An equal tick passes: with 1000 read before the post, a frame of tick 1000 is accepted and
    // one of tick 999 is not.
    if (tick < before)
        return fail(text("captured the frame of tick %lld, before the post at tick %lld", tick, before));
    return pass(text("%lldx%lld at tick %lld, ", got_x, got_y, tick) +
                (posted == KX_ACTIVE ? "completed later" : "answered at once"));
}

// A stored frame written with kx_host2kx reads back the same with
// kx_kx2host, in 16-bit samples repacked to and from the board's packing;
// the frame's parts are where kx_memory_frameinfo says.
Outcome frame_store(Board &board)
{
    Raster raster;
    int result = raster_of(board, raster);
    if (result != KX_OK)
        return fail(failed("kx_status", result));
    const int xsize = raster.xsize, ysize = raster.ysize;
    const unsigned bits = raster.bits;
    // Depths of 8 to 16 keep the shift by 16 - bits below between 0 and 8. An empty raster is
    // refused because comparing no bytes would always succeed.
    if (xsize <= 0 || ysize <= 0 || bits < 8 || bits > 16)
        return fail("the status record gives no raster to store");
    // Two samples for each pixel, each stored in 16 bits: 1920x1080 gives 4,147,200 samples in
    // 8,294,400 bytes.
    const size_t components = static_cast<size_t>(xsize) * static_cast<size_t>(ysize) * 2; // 4:2:2
    const size_t bytes = components * 2;
    std::vector<uint16_t> out(components), in(components, 0);
    // Samples sit in the top bits with zeros below, so repacking to the board's depth loses
    // nothing and the comparison can be exact. At 10 bits the shift is 6: sample 1 is 37 << 6 =
    // 2368. The i / 4096 term shifts the pattern every 4096 samples; without it, sample 4096 would
    // equal sample 0, but it is 64.
    for (size_t i = 0; i < components; ++i)
        out[i] = static_cast<uint16_t>(((i * 37 + i / 4096) % (1u << bits)) << (16 - bits));
    const int frame = 1;
    const int mode = KX_TYPE_FRAME | KX_DATASIZE_16BIT_LITTLE;
    result = kx_host2kx(board.kx, out.data(), static_cast<int>(bytes), xsize, ysize, frame, 1, mode);
    if (result != KX_OK)
        return first_call_failed("kx_host2kx", result);
    if ((result = kx_kx2host(board.kx, in.data(), static_cast<int>(bytes), xsize, ysize, frame, 1, mode)) != KX_OK)
        return fail(failed("kx_kx2host", result));
    // Compared as bytes, so the position reported is a byte offset: a difference in sample 10
    // shows as byte 20 or 21.
    long long at =
        first_difference(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<uint8_t *>(in.data()), bytes);
    if (at >= 0)
        return fail(mismatch("stored frame 1", at));
    uint32_t addr1 = 0, size1 = 0, addr2 = 0, size2 = 0;
    if ((result = kx_memory_frameinfo(board.kx, frame, KX_FRAMEINFO_VIDEO, &addr1, &size1, &addr2, &size2)) != KX_OK)
        return fail(failed("kx_memory_frameinfo", result));
    // Added in 64 bits so that two large 32-bit sizes can't wrap.
    const uint64_t stored = uint64_t{size1} + size2;
    if (size1 == 0 || stored * 16 < uint64_t{components} * bits)
        return fail("kx_memory_frameinfo: the video parts cannot hold the frame");
    // A second size of zero means there is a single part and nothing to compare. Parts that only
    // touch are accepted: with the first at 0 and 0x1000 long, a second at 0x1000 doesn't overlap
    // it.
    if (size2 != 0 && addr1 < addr2 + size2 && addr2 < addr1 + size1)
        return fail("kx_memory_frameinfo: the two video parts overlap");
    return pass(text("frame 1, %lldx%lld in %lld bits, ", xsize, ysize, bits) + std::to_string(stored) +
                " bytes on the board");
}

} // namespace

// Appends after the families already registered. The names are the labels shown in the report, and
// the list order is the run order, so both DMA checks come before the stored frame and the
// capture.
void add_memory_checks(std::vector<Check> &checks)
{
    checks.insert(checks.end(), {
                                    {"memory.dma", dma_round_trip},
                                    {"memory.dma_overlapped", dma_overlapped},
                                    {"memory.framestore", frame_store},
                                    {"memory.capture_posted", capture_posted},
                                });
}

} // namespace compliance
