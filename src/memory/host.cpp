// Host/card frame transfer: one stored frame (or one part of it) between a
// host buffer and the board's frame store, repacked when the caller's
// packing is not the board's.
#include "control/protocol.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "memory/frame_format.h"
#include "memory/repack.h"
#include "memory/protocol.h"
#include "platform/host_memory.h"
#include "zaqoem/memory.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kx::memory {

namespace {

using DescriptionBlock = core::Request<control::protocol::kRasterBytes>;
namespace frame_region = protocol::frame_region;
using RegionBlock = core::Request<frame_region::kBytes>;

constexpr uint64_t kPieceBytes = 0x800000;

enum class Direction { to_board, to_host };

// What the frame-store description tells a transfer.
struct Store {
    uint32_t xsize, ysize;
    bool readback;
    uint32_t mask;
    uint32_t video_format, aux_format;
};

struct Transfer {
    Direction direction;
    bool second_backend;
    uint8_t *buffer;
    int buffersize;
};

void report_program_error() { diag::assertion_report("ProgramError", "kx_host", __LINE__); }

// Moves `size` bytes of the caller's `buffer` to or from board memory at
// `address`, in pieces of at most 8 MiB, each rounded up by the mask where
// the buffer has room for it.
int move_part(kx_handle kx, const Transfer &t, uint8_t *buffer, uint64_t size, uint64_t room,
              uint32_t address, uint32_t mask)
{
    for (uint64_t done = 0; done < size;) {
        const uint64_t piece = std::min(kPieceBytes, size - done);
        uint64_t length = piece;
        if (!t.second_backend && ((piece + mask) & ~uint64_t{mask}) <= room - done)
            length = (piece + mask) & ~uint64_t{mask};
        const auto at = static_cast<uint32_t>(address + done);
        const auto count = static_cast<unsigned>(length);
        int64_t moved = t.direction == Direction::to_board
                            ? core::device_write(kx, buffer + done, count, at, 0)
                            : core::device_read(kx, buffer + done, count, at, 0);
        if (t.second_backend) {
            if (moved < 0)
                return KX_ERROR_TRANSFER;
        } else if (moved != static_cast<int64_t>(length)) {
            return KX_ERROR_PARAMETER;
        }
        done += piece;
    }
    return KX_OK;
}

// The board memory of one region of a stored frame: up to two parts, whose
// bytes follow each other in the region's byte stream.
struct Region {
    std::pair<uint32_t, uint64_t> parts[2]; // address, bytes
    uint64_t bytes() const { return parts[0].second + parts[1].second; }
};

// Asks the board where region `selector` of `frame` lies (command 49) for a
// transfer of `size` bytes from or to `buffer`, and checks the alignment.
int query_region(kx_handle kx, int frame, uint32_t selector, const uint8_t *buffer, uint64_t size,
                 uint32_t mask, Region &region)
{
    RegionBlock query;
    query[frame_region::kPart] = frame_region::kBySelector;
    query[frame_region::kFrame] = static_cast<uint32_t>(frame);
    query[frame_region::kSelector] = selector;
    int result = core::send(kx, command::kFrameRegion, query);
    if (result != KX_OK)
        return result;
    uint32_t address1 = query[frame_region::kAddress1], address2 = query[frame_region::kAddress2];
    uint64_t size1 = query[frame_region::kSize1], size2 = query[frame_region::kSize2];
    if (mask &&
        ((reinterpret_cast<uintptr_t>(buffer) | size | size1 | (address2 ? size2 : 0)) & mask))
        return KX_ERROR_BUFFER_NOTALIGNED;
    if (size2 == 0 && address2 < address1)
        address1 = address2;
    if (selector & kAuxSelectors) {
        size = std::min(size, size1 + size2);
        if (size2)
            size1 = size2 = size / 2;
        else
            size1 = size;
    }
    region = Region{{{address1, size1}, {address2, size2}}};
    return KX_OK;
}

// Moves bytes [offset, offset + size) of a region's byte stream from or to
// `buffer`, of which `room` bytes may be moved.
int move_stream(kx_handle kx, const Transfer &t, const Region &region, uint64_t offset,
                uint8_t *buffer, uint64_t size, uint64_t room, uint32_t mask)
{
    uint64_t start = 0;
    for (auto [address, part] : region.parts) {
        if (size && offset < start + part) {
            const uint64_t within = offset - start, n = std::min(part - within, size);
            int result =
                move_part(kx, t, buffer, n, room, static_cast<uint32_t>(address + within), mask);
            if (result != KX_OK)
                return result;
            buffer += n;
            offset += n;
            size -= n;
            room -= n;
        }
        start += part;
    }
    return KX_OK;
}

// One region of a stored frame, straight from or to the caller's buffer.
int move_region(kx_handle kx, const Transfer &t, int frame, uint32_t selector, uint8_t *buffer,
                uint64_t size, uint32_t mask)
{
    Region region;
    int result = query_region(kx, frame, selector, buffer, size, mask, region);
    if (result != KX_OK)
        return result;
    core::LockSlot &slot = t.direction == Direction::to_board ? kx->write : kx->read;
    platform::CriticalSectionGuard guard(slot.lock);
    return move_stream(kx, t, region, 0, buffer, std::min(size, region.bytes()), size, mask);
}

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Where a repacked transfer stages the board's bytes: a piece of the frame
// at a time, small enough to stay in a core's second-level cache between
// the repack and the move, so that no call allocates or touches a whole
// frame. Kept per thread (threads may transfer on one handle at once), in
// huge pages where the system has them.
class Staging {
public:
    // Bytes of a piece: a multiple of every packing's group and of its
    // 768-component blocks (36864 bytes: 9 pages), and aligned for `mask`.
    static uint64_t piece_bytes(uint32_t mask)
    {
        const uint64_t unit = 9 * std::max<uint64_t>(4096, std::bit_ceil(uint64_t{mask} + 1));
        return unit * std::max<uint64_t>(1, platform::cache_bytes(2) / 4 / unit);
    }

    // The piece buffer for transfers with `mask`; NULL when out of memory.
    uint8_t *piece(uint32_t mask)
    {
        const uint64_t bytes = piece_bytes(mask), alignment = std::bit_ceil(uint64_t{mask} + 1);
        if (!storage_ || bytes > bytes_ || alignment > alignment_) {
            storage_.reset(static_cast<uint8_t *>(platform::transfer_buffer(bytes, alignment)));
            bytes_ = storage_ ? bytes : 0;
            alignment_ = storage_ ? alignment : 0;
        }
        return storage_.get();
    }

private:
    std::unique_ptr<uint8_t, FreeDeleter> storage_;
    uint64_t bytes_ = 0, alignment_ = 0;
};

// The repack of one transfer between the caller's packing and the board's.
struct Repacking {
    int stored_packing, caller_packing;
    RepackTable table;
    uint64_t stored_size;
};

// A repacked transfer, a piece at a time: to the board, each piece repacked
// from the caller's buffer and then moved; to the host, moved and then
// repacked into the caller's buffer. The region's bytes that the caller's
// buffer does not cover go to the board (or to the caller) as zeros. A
// transfer to the board leaves the staging buffer and the stored size in
// `t`, for the trace.
int move_repacked(kx_handle kx, Transfer &t, int frame, uint32_t selector, const Repacking &r,
                  uint32_t mask)
{
    thread_local Staging staging;
    uint8_t *piece = staging.piece(mask);
    if (!piece)
        return KX_ERROR_MALLOC;
    const uint64_t piece_bytes = Staging::piece_bytes(mask);
    uint8_t *const caller_buffer = t.buffer;
    const auto caller_size = static_cast<uint64_t>(t.buffersize);
    if (t.direction == Direction::to_board) {
        t.buffer = piece;
        t.buffersize = static_cast<int>(r.stored_size);
    }
    Region region;
    int result = query_region(kx, frame, selector, piece, r.stored_size, mask, region);
    if (result != KX_OK)
        return result;
    core::LockSlot &slot = t.direction == Direction::to_board ? kx->write : kx->read;
    platform::CriticalSectionGuard guard(slot.lock);
    const uint64_t moved = std::min(r.stored_size, region.bytes());
    const uint64_t end = t.direction == Direction::to_board ? moved : r.stored_size;
    for (uint64_t offset = 0; offset < end; offset += piece_bytes) {
        const uint64_t n = std::min(piece_bytes, end - offset);
        const uint64_t components = components_in(r.stored_packing, offset);
        const uint64_t caller_offset =
            std::min(bytes_for(r.caller_packing, components), caller_size);
        uint8_t *caller = caller_buffer + caller_offset;
        const size_t caller_rest = static_cast<size_t>(caller_size - caller_offset);
        if (t.direction == Direction::to_board) {
            if (caller_rest < bytes_for(r.caller_packing, components_in(r.stored_packing, n)))
                std::memset(piece, 0, n);
            if (repack(piece, n, r.stored_packing, caller, caller_rest, r.caller_packing,
                       r.table) != KX_OK)
                return KX_ERROR_PROGRAM;
            result = move_stream(kx, t, region, offset, piece, n, n, mask);
        } else {
            const uint64_t from_board = offset < moved ? std::min(n, moved - offset) : 0;
            std::memset(piece + from_board, 0, n - from_board);
            result = move_stream(kx, t, region, offset, piece, from_board, from_board, mask);
            if (result == KX_OK && repack(caller, caller_rest, r.caller_packing, piece, n,
                                          r.stored_packing, r.table) != KX_OK)
                return KX_ERROR_PROGRAM;
        }
        if (result != KX_OK)
            return result;
    }
    return KX_OK;
}

// The frame store as the raster request describes it; a locked store takes
// no host transfers.
int read_store(kx_handle kx, Store &store)
{
    DescriptionBlock description;
    if (int result = core::send(kx, command::kRaster, description))
        return result;
    using namespace control::protocol;
    if (description[kRasterLocked] != 0)
        return KX_ERROR_PROGRAM;
    store = Store{description[kRasterStoreXsize],       description[kRasterStoreYsize],
                  description[kRasterRawReadback] != 0, description[kRasterAlignmentMask],
                  description[kRasterVideoFormat],      description[kRasterAuxFormat]};
    return KX_OK;
}

// An auxiliary transfer's size is the line of 2 * xsize bytes (in `t`, for
// the trace); a picture's raster must be the store's, each wrong size
// reported on the way to the board.
int check_sizes(Transfer &t, const Store &store, const std::optional<TransferType> &type, int xsize,
                int ysize)
{
    if (type && type->aux) {
        const int64_t aux_size = int64_t{2} * xsize;
        t.buffersize = aux_size > INT32_MAX ? -1 : static_cast<int>(aux_size);
        return KX_OK;
    }
    int result = KX_OK;
    if (static_cast<uint32_t>(xsize) != store.xsize) {
        if (t.direction == Direction::to_board)
            diag::error_report("kx_host2kx: Wrong xsize=%d should be %d\n", xsize,
                               static_cast<int>(store.xsize));
        result = KX_ERROR_PARAMETER;
    }
    if (static_cast<uint32_t>(ysize) != store.ysize) {
        if (t.direction == Direction::to_board)
            diag::error_report("kx_host2kx: Wrong ysize=%d should be %d\n", ysize,
                               static_cast<int>(store.ysize));
        result = KX_ERROR_PARAMETER;
    }
    return result;
}

// A repacked transfer of the region: the pair must have a conversion and
// the stored size must fit a transfer, before anything moves.
int transfer_repacked(kx_handle kx, Transfer &t, int frame, const TransferType &type,
                      const Store &store, uint32_t stored_format, uint32_t caller_packing,
                      int xsize)
{
    const RepackTable table =
        t.second_backend ? RepackTable::second_backend : RepackTable::standard;
    const int stored_packing = static_cast<int>(packing_of(stored_format));
    const bool supported =
        t.direction == Direction::to_board
            ? repack_supported(stored_packing, static_cast<int>(caller_packing), table)
            : repack_supported(static_cast<int>(caller_packing), stored_packing, table);
    if (!supported) {
        report_program_error();
        return KX_ERROR_PROGRAM;
    }
    std::optional<uint64_t> size =
        stored_size(stored_format, store.xsize, store.ysize, static_cast<uint32_t>(xsize),
                    t.second_backend ? 0 : store.mask);
    if (!size) {
        report_program_error();
        size = 0;
    }
    if (*size > INT32_MAX) // more than a transfer can say
        return KX_ERROR_PARAMETER;
    int result =
        move_repacked(kx, t, frame, type.selector,
                      Repacking{stored_packing, static_cast<int>(caller_packing), table, *size},
                      store.mask);
    if (result == KX_ERROR_PROGRAM)
        report_program_error();
    return result;
}

int transfer_body(kx_handle kx, Transfer &t, int xsize, int ysize, int frame, int mode)
{
    Store store;
    if (int result = read_store(kx, store))
        return result;
    const std::optional<TransferType> type =
        transfer_type(static_cast<uint32_t>(mode) & KX_TYPE_MASK);
    const std::optional<uint32_t> packing =
        datasize_packing(static_cast<uint32_t>(mode) & KX_DATASIZE_MASK);
    const int sizes = check_sizes(t, store, type, xsize, ysize);
    if (!type || !packing || (t.second_backend && type->extended) ||
        (type->needs_readback && t.direction == Direction::to_host && !store.readback))
        return KX_ERROR_PARAMETER;
    if (sizes != KX_OK)
        return sizes;
    // No buffer to move: refused here rather than handed to the driver.
    if (t.buffersize < 0 || (!t.buffer && t.buffersize > 0))
        return KX_ERROR_PARAMETER;

    const uint32_t stored_format =
        type->aux ? format_word(kAuxTypeIndex, packing_of(store.aux_format)) : store.video_format;
    if (!type->repack || *packing == packing_of(stored_format))
        return move_region(kx, t, frame, type->selector, t.buffer,
                           static_cast<uint64_t>(t.buffersize), store.mask);
    return transfer_repacked(kx, t, frame, *type, store, stored_format, *packing, xsize);
}

template <Direction D, bool SecondBackend>
int host_body(kx_handle kx, void *buffer, int buffersize, int xsize, int ysize, int frame,
              int nframes, int mode)
{
    Transfer t{D, SecondBackend, static_cast<uint8_t *>(buffer), buffersize};
    int result = transfer_body(kx, t, xsize, ysize, frame, mode);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "%s(kx,buffer=%p,buffersize=%d,xsize=%d,ysize=%d,frame=%d,nframes=%d,mode=%d) = %s\n",
             D == Direction::to_board ? "kx_host2kx" : "kx_kx2host", static_cast<void *>(t.buffer),
             t.buffersize, xsize, ysize, frame, nframes, mode, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_host2kx, (host_body<Direction::to_board, true>)),
    KX_BACKEND_SAME(kx_kx2host, (host_body<Direction::to_host, true>)),
};

} // namespace

} // namespace kx::memory

using namespace kx::memory;

extern "C" KX_API int kx_host2kx(kx_handle kx, void *buffer, int buffersize, int xsize, int ysize,
                                 int frame, int nframes, int mode)
{
    return KX_FRAME(kx_host2kx, (host_body<Direction::to_board, false>), kx, buffer, buffersize,
                    xsize, ysize, frame, nframes, mode);
}

extern "C" KX_API int kx_kx2host(kx_handle kx, void *buffer, int buffersize, int xsize, int ysize,
                                 int frame, int nframes, int mode)
{
    return KX_FRAME(kx_kx2host, (host_body<Direction::to_host, false>), kx, buffer, buffersize,
                    xsize, ysize, frame, nframes, mode);
}
