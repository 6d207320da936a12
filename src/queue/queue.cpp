// Queues: the host-side record of each queue, its management requests
// (command 86), queued video (87) and audio (88), vertical-sync waits (89)
// and ready items (90). Queues are served in direct mode only.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "queue/protocol.h"
#include "queue/record.h"
#include "zaqoem/core.h"
#include "zaqoem/queue.h"

#include <cstring>
#include <new>

namespace kx::queue {

namespace {

using namespace protocol;

// Goes out in the open request's value word. The same KX_QUEUE_PORTS bounds the port and count
// arguments below, so the driver and these checks agree on the number of ports.
constexpr uint32_t kOpenPorts = KX_QUEUE_PORTS;

using ManageBlock = core::Request<kManageBytes>;
using AudioBlock = core::Request<kAudioBytes>;
using ReadyBlock = core::Request<kReadyBytes>;
using VsyncBlock = core::Request<kVsyncBytes>;

// The format must be exactly KX_QUEUE_FORMAT_VALUES 32-bit words without padding; a wider or extra
// field stops the build here.
static_assert(sizeof(kx_queue_format) == KX_QUEUE_FORMAT_VALUES * 4);
// Callers are compiled against this layout, so moving a field breaks them. The last word starts at
// 36 and ends the record at 40, leaving no tail padding.
static_assert(offsetof(kx_queue_readyinfo, tick) == 8 &&
              offsetof(kx_queue_readyinfo, cookie) == 16 &&
              offsetof(kx_queue_readyinfo, underruns) == 36 && sizeof(kx_queue_readyinfo) == 40);
// The per-port arrays lie 48 bytes apart (12, 60, 108, 156), which is room for twelve 32-bit
// words, the same spacing as answer words 8, 20, 32 and 44.
static_assert(offsetof(kx_queue_vsyncinfo, field) == 8 &&
              offsetof(kx_queue_vsyncinfo, cookie) == 12 &&
              offsetof(kx_queue_vsyncinfo, timecode) == 60 &&
              offsetof(kx_queue_vsyncinfo, portstate) == 108 &&
              offsetof(kx_queue_vsyncinfo, clock_high) == 156 &&
              offsetof(kx_queue_vsyncinfo, underruns) == 168 && sizeof(kx_queue_vsyncinfo) == 176);

bool is_output_video(const kx_queue &queue) { return queue.words.type == KX_QUEUE_VIDEOOUTPUT; }
bool is_input_video(const kx_queue &queue) { return queue.words.type == KX_QUEUE_VIDEOINPUT; }
// A type that is neither of the two inputs counts as an output here, and so in the frame counts as
// well.
bool is_input(const kx_queue &queue)
{
    return queue.words.type == KX_QUEUE_VIDEOINPUT || queue.words.type == KX_QUEUE_AUDIOINPUT;
}

// An item handed to the board: an output's frame is put; an item asked for
// a tick the board has already reached is late.
void note_queued(kx_queue &queue, uint32_t queued, uint64_t now, bool timed, uint64_t due)
{
    // With a due tick of 1000, an answer at 1000 or later is late and one at 999 is not. Untimed
    // items must pass timed as false, because a due tick of 0 would otherwise make them late.
    const bool late = timed && now >= due;
    const bool put = !is_input(queue);
    queue.stats.update([&](kx_stream_stats &s) {
        // The flags add 0 or 1. An input adds nothing at this point: its frame is counted in
        // note_counts when the item is collected, so it is not counted twice.
        s.frames += put;
        s.late += late;
        // The fill level and the tick are the board's latest values, so they replace the old ones
        // instead of adding up.
        s.buffered = static_cast<int32_t>(queued);
        s.tick = now;
    });
}

// The board's counts as a ready or vertical-sync answer carries them; an
// input's item collected with a frame in it is a frame got.
void note_counts(kx_queue &queue, uint32_t dropped, uint32_t underruns, bool got)
{
    // The board's totals overwrite the stored ones, so reading the same answer twice changes
    // nothing; the frame count alone is kept by adding on this side.
    queue.stats.update([&](kx_stream_stats &s) {
        s.dropped = dropped;
        s.repeated = underruns;
        s.frames += got;
    });
}

// A queue the handle owns; a NULL, closed or foreign one is refused.
bool owned(kx_handle kx, const kx_queue *queue) { return queue && kx->queues.contains(queue); }

// Ownership is tested before the type is read, so a trace of a refused queue does not follow the
// caller's pointer.
const char *name_of(kx_handle kx, const kx_queue *queue)
{
    return owned(kx, queue) ? type_name(queue->words.type) : "(NULL)";
}

// The checks of every queue function: NULL handle 10, any mode but direct
// 11 (queues have no second backend), a queue the handle does not own 1.
// The handle checks alone, for functions that trace a refused queue: NULL
// -> 10, not open or not in direct mode -> 11. The caller holds `use` for
// the rest of the call.
int check_handle(kx_handle kx, const core::HandleUse &use)
{
    if (!kx)
        return KX_ERROR_KXNULL;
    // The use is tested first: the mode is looked at once the use has been obtained, not before.
    return use && core::is_direct_magic(kx) ? KX_OK : KX_ERROR_KXMAGIC;
}

// The handle comes first because ownership is looked up in the handle's own list. A bad handle
// together with a bad queue therefore reports the handle's error.
int check(kx_handle kx, const core::HandleUse &use, const kx_queue *queue)
{
    int result = check_handle(kx, use);
    if (result != KX_OK)
        return result;
    return owned(kx, queue) ? KX_OK : KX_ERROR_PARAMETER;
}

// The common end of the management requests. The caller fills the value and flags words beforehand
// and reads the answer from the same block afterwards.
int manage(kx_handle kx, ManageBlock &block, uint32_t sub, uint32_t type)
{
    block[kManageSub] = sub;
    block[kManageType] = type;
    return core::send(kx, command::kQueue, block);
}

// For requests that need nothing back but the result: the block is local and its answer words are
// dropped. The type comes from the record, so that must be set before the first call.
int manage(kx_handle kx, const kx_queue &queue, uint32_t sub, uint32_t value = 0)
{
    ManageBlock block;
    block[kManageValue] = value;
    return manage(kx, block, sub, queue.words.type);
}

// Goes into the handle's list with the record, which is held there as a plain pointer; the cast
// restores the type so that the right destructor runs.
void delete_queue(void *record) { delete static_cast<kx_queue *>(record); }

// Takes its resources in a fixed order: host record, driver queue, mapping use, place in the
// handle's list. A failure gives back what was taken so far, and the caller's pointer is set once
// nothing more can fail.
int open_queue(kx_handle kx, kx_queue **ppqueue, int type, int flags)
{
    if (!ppqueue)
        return KX_ERROR_PARAMETER;
    // Allocated before the driver is asked, so running out of memory here leaves no driver queue
    // to close.
    auto *queue = new (std::nothrow) kx_queue;
    if (!queue)
        return KX_ERROR_MALLOC;
    ManageBlock block;
    block[kManageValue] = kOpenPorts;
    block[kManageFlags] = static_cast<uint32_t>(flags);
    // The type is not checked on this side; the driver's result decides whether it is accepted.
    int result = manage(kx, block, kOpen, static_cast<uint32_t>(type));
    // The mismatch gets a message box in addition; the result still goes through the ordinary
    // failure path below.
    if (result == KX_ERROR_DRIVER_MISMATCH)
        diag::error_report(
            "%s", "You are using an incompatible version of driver and user level software");
    if (result != KX_OK) {
        delete queue;
        return result;
    }
    // Cleared first, then filled: is_input just below and the kClose of the failure path both read
    // the type from here.
    queue->words = {};
    queue->words.flags = static_cast<uint32_t>(flags);
    queue->words.type = static_cast<uint32_t>(type);
    queue->stats.begin(KX_STREAM_QUEUE, -1, is_input(*queue), 0);
    // Takes one use of the mapped memory. The matching kx_mapmem_exit must be called with the same
    // arguments, here if the list has no room, otherwise in close_queue.
    result = kx_mapmem_init(kx, 0, 0, 1);
    if (result == KX_OK) {
        queue->holds_mapping = true;
        // From here on the public functions accept the queue. If it cannot be added, the mapping
        // use is given back at once and the failure path below does the rest.
        if (!kx->queues.add(queue, delete_queue)) {
            kx_mapmem_exit(kx, 0, 0, 1);
            result = KX_ERROR_MALLOC;
        }
    }
    // The close's own result is ignored, so the caller sees the error that made the open fail.
    if (result != KX_OK) {
        // Nothing half-open stays behind: the driver's queue goes too.
        manage(kx, *queue, kClose);
        delete queue;
        return result;
    }
    *ppqueue = queue;
    return KX_OK;
}

// On failure the pointer may be NULL or point to NULL, so the trace reads the type through it
// after success alone.
int open_body(kx_handle kx, kx_queue **ppqueue, int type, int flags)
{
    int result = open_queue(kx, ppqueue, type, flags);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_queue_open(kx,%s,type=%d,flags=%d) = %s\n",
             result == KX_OK ? type_name((*ppqueue)->words.type) : "(NULL)", type, flags,
             diag::text(result));
    return result;
}

// Releases the queue's use of the mapped memory once, then closes the
// driver's queue once; the record goes only when both succeeded, so a failed
// close can be repeated without releasing a second use or closing a second
// time (which the driver refuses).
int close_queue(kx_handle kx, kx_queue *queue)
{
    // Taking the queue out of the list is also the ownership test. A repeated close with the same
    // pointer finds nothing to remove and returns before the record is touched.
    if (!queue || !kx->queues.remove(queue))
        return KX_ERROR_PARAMETER;
    int result = KX_OK;
    // The exchange reads and clears the flag in one step. Should the driver then refuse kClose,
    // the record goes back in the list with the flag false, and the next call skips this release
    // and sends just the close.
    if (queue->holds_mapping.exchange(false))
        result = kx_mapmem_exit(kx, 0, 0, 1);
    // The driver is asked to close even if releasing the mapping failed, so one error does not
    // hold up the other half.
    int closed = queue->driver_closed ? KX_OK : manage(kx, *queue, kClose);
    queue->driver_closed = closed == KX_OK;
    // When both steps fail, the mapping's error is the one reported.
    if (result == KX_OK)
        result = closed;
    if (result != KX_OK) {
        kx->queues.add(queue, delete_queue); // taken out above: its slot is still there
        return result;
    }
    delete queue;
    return KX_OK;
}

// After a successful close the record is deleted, so the trace must not read the queue.
int close_body(kx_handle kx, kx_queue *queue)
{
    int result = close_queue(kx, queue);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_queue_close(kx,ppqueue)= %s\n", diag::text(result));
    return result;
}

// A management request on a checked queue.
int manage_checked(kx_handle kx, kx_queue *queue, uint32_t sub, uint32_t value = 0)
{
    // The exported callers already hold a use; this one nests inside it and covers the check and
    // the request.
    const core::HandleUse use(kx);
    if (int result = check(kx, use, queue); result != KX_OK)
        return result;
    return manage(kx, *queue, sub, value);
}

// The queue is checked inside manage_checked, so a refused queue leaves a trace line as well. The
// same holds for cancel_body.
int flush_body(kx_handle kx, kx_queue *queue)
{
    const int result = manage_checked(kx, queue, kFlush);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_queue_flush(kx,ppqueue)= %s\n", diag::text(result));
    return result;
}

int cancel_body(kx_handle kx, kx_queue *queue, unsigned cookie)
{
    const int result = manage_checked(kx, queue, kCancel, cookie);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_queue_cancel(kx,ppqueue,cookie:%08x)= %s\n", cookie,
             diag::text(result));
    return result;
}

// Decided from the flags given at open, kept in the host record. A queue opened without
// KX_QUEUE_FLAG_MALLOC gets KX_ERROR_DISABLED and no request is sent.
int may_allocate(kx_handle kx, const kx_queue *queue)
{
    const core::HandleUse use(kx);
    if (int result = check(kx, use, queue); result != KX_OK)
        return result;
    return queue->words.flags & KX_QUEUE_FLAG_MALLOC ? KX_OK : KX_ERROR_DISABLED;
}

// The port check of the per-port settings: four ports on a video output,
// port 0 on a video input, none on an audio queue.
bool port_valid(kx_handle kx, const kx_queue *queue, int port)
{
    // Must come first, since the tests below read the queue's type.
    if (!owned(kx, queue))
        return false;
    if (is_output_video(*queue))
        return port >= 0 && port < KX_QUEUE_PORTS;
    return is_input_video(*queue) && port == 0;
}

// Changes the host record and sends nothing; the format travels with a later video item.
// port_valid has already excluded negative ports, so the cast keeps the number.
int videoformat(kx_handle kx, kx_queue *queue, int port, const kx_queue_format *pformat)
{
    if (!port_valid(kx, queue, port) || !pformat)
        return KX_ERROR_PARAMETER;
    set_format(queue->words, static_cast<unsigned>(port), *pformat);
    return KX_OK;
}

// The array reference fixes the count at four values. Like the format, they wait in the host
// record; their range is not checked here.
int videocropping(kx_handle kx, kx_queue *queue, int port, const uint32_t (&values)[4])
{
    if (!port_valid(kx, queue, port))
        return KX_ERROR_PARAMETER;
    set_cropping(queue->words, static_cast<unsigned>(port), values);
    return KX_OK;
}

// The render step the queue's next video item carries.
int videorender(kx_handle kx, kx_queue *queue, const RenderStep &step)
{
    if (!owned(kx, queue))
        return KX_ERROR_PARAMETER;
    // Replaces the whole step, so of two calls before the next video item the second one counts.
    queue->words.render = step;
    return KX_OK;
}

int stats_of(kx_handle kx, kx_queue *queue, kx_stream_stats *pstats, kx_stream_stats &record)
{
    // The caller's record is checked before the request, so a bad one costs no call to the driver.
    if (int result = stats::check_record(pstats); result != KX_OK)
        return result;
    ManageBlock block;
    if (int result = manage(kx, block, kAvailable, queue->words.type); result != KX_OK)
        return result;
    stats::BoardCounts counts;
    counts.dropped = block[kAvailableDropped];
    counts.repeated = block[kAvailableUnderruns];
    counts.buffered = block.signed_word(kAvailableQueued);
    // The total is the sum of the slots in their three states: 5 free, 2 queued and 1 ready make
    // 8. Leaving out the ready ones would make the total shrink until they are collected.
    counts.buffers = static_cast<int32_t>(block[kAvailableFree] + block[kAvailableQueued] +
                                          block[kAvailableReady]);
    counts.tick = block[kAvailableTick];
    // The result also goes to the caller for its trace line. On the earlier returns that record
    // keeps the zeros it was started with.
    record = queue->stats.report(counts, pstats);
    return KX_OK;
}

// A NULL target means the caller does not want the value. The high word is widened before the
// shift, as shifting a 32-bit value by 32 is undefined; high 1 and low 2 give 0x100000002.
void put_u64(uint64_t *target, uint32_t high, uint32_t low)
{
    if (target)
        *target = uint64_t{high} << 32 | low;
}

void put_int(int *target, uint32_t word)
{
    if (target)
        *target = static_cast<int32_t>(word);
}

} // namespace

} // namespace kx::queue

using namespace kx;
using namespace kx::queue;

extern "C" KX_API int kx_queue_open(kx_handle kx, kx_queue **ppqueue, int type, int flags)
{
    // A failed open leaves no queue, also when the handle checks refuse it.
    if (ppqueue)
        *ppqueue = nullptr;
    // Held until the function returns, so it covers the trace as well. A NULL ppqueue is refused
    // later, in open_queue, so a handle error takes precedence over it.
    const core::HandleUse use(kx);
    int result = check_handle(kx, use);
    return result == KX_OK ? open_body(kx, ppqueue, type, flags) : result;
}

extern "C" KX_API int kx_queue_close(kx_handle kx, kx_queue *queue)
{
    const core::HandleUse use(kx);
    int result = check_handle(kx, use);
    return result == KX_OK ? close_body(kx, queue) : result;
}

extern "C" KX_API int kx_queue_flush(kx_handle kx, kx_queue *queue)
{
    const core::HandleUse use(kx);
    int result = check_handle(kx, use);
    return result == KX_OK ? flush_body(kx, queue) : result;
}

extern "C" KX_API int kx_queue_cancel(kx_handle kx, kx_queue *queue, unsigned cookie)
{
    const core::HandleUse use(kx);
    int result = check_handle(kx, use);
    return result == KX_OK ? cancel_body(kx, queue, cookie) : result;
}

extern "C" KX_API int kx_queue_malloc(kx_handle kx, kx_queue *queue, int size, int a4, int a5,
                                      int *psize, int *poffset, uint64_t *paddress)
{
    (void)a4;
    // Runs before the argument checks, so a queue without the allocation flag gets
    // KX_ERROR_DISABLED even when the arguments are wrong too.
    int result = may_allocate(kx, queue);
    if (result != KX_OK)
        return result;
    // The address is required because kx_queue_free needs it to give the memory back; the size and
    // offset are optional. A size of 0 goes on to the driver.
    if (!paddress || size < 0)
        return KX_ERROR_PARAMETER;
    ManageBlock block;
    block[kManageValue] = static_cast<uint32_t>(size);
    block[kManageFlags] = static_cast<uint32_t>(a5);
    result = manage(kx, block, kMalloc, queue->words.type);
    // On failure the caller's variables keep their values.
    if (result == KX_OK) {
        put_int(psize, block[kMallocSize]);
        put_int(poffset, block[kMallocOffset]);
        *paddress = block[kMallocAddress];
    }
    return result;
}

extern "C" KX_API int kx_queue_free(kx_handle kx, kx_queue *queue, uint64_t address)
{
    int result = may_allocate(kx, queue);
    if (result != KX_OK)
        return result;
    // The request has one word for the address, so the upper half is cut off. Addresses from
    // kx_queue_malloc come from one answer word and fit.
    return manage(kx, *queue, kFree, static_cast<uint32_t>(address));
}

extern "C" KX_API int kx_queue_available(kx_handle kx, kx_queue *queue, int value, int *pfree,
                                         int *pqueued)
{
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    ManageBlock block;
    block[kManageValue] = static_cast<uint32_t>(value);
    result = manage(kx, block, kAvailable, queue->words.type);
    // Both counts come from the same answer, so they belong to the same moment. They stay
    // untouched on failure.
    if (result == KX_OK) {
        put_int(pfree, block[kAvailableFree]);
        put_int(pqueued, block[kAvailableQueued]);
    }
    return result;
}

extern "C" KX_API int kx_queue_memoryinfo(kx_handle kx, kx_queue *queue, unsigned selector,
                                          void **addr, int *size, int *info0, int *info1,
                                          int *info2)
{
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    unsigned index;
    // The low six bits form three pairs, one per region, and exactly one pair may be non-zero. So
    // 8 picks region 1 and 0x42 picks region 0, its higher bit being masked off, while 5 touches
    // two pairs and is refused, as is 0.
    switch (selector & 0x3f) {
    case 1:
    case 2:
    case 3: index = 0; break;
    case 4:
    case 8:
    case 12: index = 1; break;
    case 16:
    case 32:
    case 48: index = 2; break;
    default: return KX_ERROR_PARAMETER;
    }
    // Answered from what the handle already holds, with no request to the driver.
    const core::MappedRegion &region = kx->regions[index];
    if (addr)
        *addr = region.data;
    put_int(size, region.data_size);
    put_int(info0, region.driver_value);
    put_int(info1, region.start);
    put_int(info2, region.end);
    return KX_OK;
}

extern "C" KX_API int kx_queue_videoformat(kx_handle kx, kx_queue *queue, int port,
                                           const kx_queue_format *pformat)
{
    const core::HandleUse use(kx);
    // The handle checks alone: the queue is judged in videoformat, so that a refused one still
    // reaches the trace.
    int result = check_handle(kx, use);
    if (result != KX_OK)
        return result;
    result = videoformat(kx, queue, port, pformat);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_queue_videoformat(kx,%s,port=%d,pformat) = %s\n",
             name_of(kx, queue), port, diag::text(result));
    return result;
}

extern "C" KX_API int kx_queue_videocropping(kx_handle kx, kx_queue *queue, int port, int c0,
                                             int c1, int c2, int c3)
{
    const core::HandleUse use(kx);
    int result = check_handle(kx, use);
    if (result != KX_OK)
        return result;
    // The casts keep the bits, so -1 is stored as 0xffffffff.
    const uint32_t values[4] = {static_cast<uint32_t>(c0), static_cast<uint32_t>(c1),
                                static_cast<uint32_t>(c2), static_cast<uint32_t>(c3)};
    result = videocropping(kx, queue, port, values);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_queue_videocropping(kx,%s,port=%d) = %s\n",
             name_of(kx, queue), port, diag::text(result));
    return result;
}

extern "C" KX_API int kx_queue_videorender(kx_handle kx, kx_queue *queue, unsigned addr, int size,
                                           unsigned storage, int xsize, int ysize, int renderparam,
                                           int matrixtype)
{
    const core::HandleUse use(kx);
    int result = check_handle(kx, use);
    if (result != KX_OK)
        return result;
    result =
        videorender(kx, queue,
                    {1, addr, storage, static_cast<uint32_t>(xsize), static_cast<uint32_t>(ysize),
                     static_cast<uint32_t>(renderparam), static_cast<uint32_t>(matrixtype)});
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_queue_videorender(kx,%s,addr=%08x,size=%d,storage=%08x,xsize=%08x,ysize=%d,"
             "matrixtype=%d) = %s\n",
             name_of(kx, queue), addr, size, storage, static_cast<unsigned>(xsize), ysize,
             matrixtype, diag::text(result));
    return result;
}

extern "C" KX_API int kx_queue_video(kx_handle kx, kx_queue *queue, unsigned cookie, int flags,
                                     uint64_t userdata, int count, const uint32_t *addr,
                                     const uint32_t *size, const uint32_t *portflags,
                                     unsigned timecode, int a11, int *pqueued, uint64_t *ptick,
                                     uint64_t *psequence, int a15, int a16, uint64_t tick)
{
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    // A negative count is as wrong as one above 4; ports need their arrays.
    if (static_cast<unsigned>(count) > KX_QUEUE_PORTS ||
        (count > 0 && (!addr || !size || !portflags)))
        return KX_ERROR_PARAMETER;
    // Filled by position, so the order must follow the fields of VideoFrame. The count was checked
    // above, which makes its cast harmless to the value.
    VideoFrame frame{cookie,
                     static_cast<uint32_t>(flags),
                     userdata,
                     static_cast<unsigned>(count),
                     addr,
                     size,
                     portflags,
                     timecode,
                     static_cast<uint32_t>(a11),
                     static_cast<uint32_t>(a15),
                     static_cast<uint32_t>(a16),
                     tick};
    VideoBlock block;
    // Builds the request from the queue's pending settings and this frame, and returns which
    // settings went in, for clear_carried to drop after success.
    Carried carried = place_video(queue->words, frame, block);
    result = core::send(kx, command::kQueueVideo, block);
    // Settings the driver refused with its frame travel with the next one.
    if (result == KX_OK) {
        clear_carried(queue->words, carried);
        // Sits inside the success branch, so a refused item counts neither as a frame nor as late.
        // Lateness compares the tick asked for with the board's tick in the answer.
        note_queued(*queue, block[kItemQueued],
                    uint64_t{block[kVideoTickHigh]} << 32 | block[kVideoTickLow],
                    flags & KX_QUEUE_VIDEO_AT_TICK, tick);
    }
    // Written whatever the result, unlike the outputs of kx_queue_malloc; a caller must look at
    // the result before using them.
    put_int(pqueued, block[kItemQueued]);
    put_u64(ptick, block[kVideoTickHigh], block[kVideoTickLow]);
    // The answer has one word for the sequence number, so the upper half is 0.
    put_u64(psequence, 0, block[kItemSequence]);
    return result;
}

extern "C" KX_API int kx_queue_audio(kx_handle kx, kx_queue *queue, unsigned cookie, unsigned addr,
                                     uint64_t userdata, int size, int channels, int a8, int a9,
                                     int *pqueued, uint64_t *ptick, uint64_t *psequence)
{
    (void)a8;
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    if (size < 0)
        return KX_ERROR_PARAMETER;
    AudioBlock block;
    block[kItemType] = queue->words.type;
    block[kAudioAddr] = addr;
    block[kAudioSize] = static_cast<uint32_t>(size);
    block[kAudioCookie] = cookie;
    block[kAudioChannels] = static_cast<uint32_t>(channels);
    block[kAudioArg9] = static_cast<uint32_t>(a9);
    // The user data is split over two words: 0x100000002 goes out as low 2 and high 1.
    block[kAudioUserdataLow] = static_cast<uint32_t>(userdata);
    block[kAudioUserdataHigh] = static_cast<uint32_t>(userdata >> 32);
    result = core::send(kx, command::kQueueAudio, block);
    // Audio has no due tick, hence false and 0. The tick's high word comes first in this answer,
    // the reverse of video, so the two sets of word constants must not be exchanged.
    if (result == KX_OK)
        note_queued(*queue, block[kItemQueued],
                    uint64_t{block[kAudioTickHigh]} << 32 | block[kAudioTickLow], false, 0);
    put_int(pqueued, block[kItemQueued]);
    put_u64(psequence, 0, block[kItemSequence]);
    put_u64(ptick, block[kAudioTickHigh], block[kAudioTickLow]);
    return result;
}

extern "C" KX_API int kx_queue_ready(kx_handle kx, kx_queue *queue, kx_queue_readyinfo *pbufferinfo)
{
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    // Without a record the ready item would be taken and lost.
    if (!pbufferinfo)
        return KX_ERROR_PARAMETER;
    ReadyBlock block;
    block[kItemType] = queue->words.type;
    result = core::send(kx, command::kQueueReady, block);
    // Filled locally and then copied out as a whole, on failure too, so no field of the caller's
    // record keeps an older value.
    kx_queue_readyinfo info;
    put_u64(&info.userdata, block[kReadyUserdataHigh], block[kReadyUserdataLow]);
    put_u64(&info.tick, block[kReadyTickHigh], block[kReadyTickLow]);
    info.cookie = block[kReadyCookie];
    info.status = block[kReadyStatus];
    info.timecode = block[kReadyTimecode];
    info.size = block[kReadySize];
    info.dropped = block[kReadyDropped];
    info.underruns = block[kReadyUnderruns];
    *pbufferinfo = info;
    // The not-ready answer carries the queue's counts as well and updates them; other errors leave
    // the statistics alone. A frame is counted for an input's collected item with one of the two
    // accepted statuses, so a not-ready answer adds none.
    if (result == KX_OK || result == KX_ERROR_NOTREADY)
        note_counts(*queue, info.dropped, info.underruns,
                    result == KX_OK && is_input(*queue) &&
                        (info.status == KX_QUEUE_DONE || info.status == KX_QUEUE_NOSIGNAL));
    return result;
}

extern "C" KX_API int kx_queue_vsyncwait(kx_handle kx, kx_queue *queue, int value,
                                         kx_queue_vsyncinfo *pbufferinfo)
{
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    if (!pbufferinfo)
        return KX_ERROR_PARAMETER;
    VsyncBlock block;
    block[kItemType] = queue->words.type;
    // The same word returns the field, so it holds the number of syncs until the request is sent
    // and must be read after it.
    block[kVsyncValue] = static_cast<uint32_t>(value);
    result = core::send(kx, command::kWait, block);
    // Written in place instead of through a local copy, because a full copy would overwrite the
    // array entries that are to stay.
    kx_queue_vsyncinfo &info = *pbufferinfo;
    put_u64(&info.tick, block[kVsyncTickHigh], block[kVsyncTickLow]);
    info.field = block[kVsyncField];
    // Entries 0-3 of each per-port array; the caller's others stay.
    for (unsigned port = 0; port < KX_QUEUE_PORTS; ++port) {
        info.cookie[port] = block[kVsyncCookies + port];
        info.timecode[port] = block[kVsyncTimecodes + port];
        info.portstate[port] = block[kVsyncPortStates + port];
    }
    info.clock_high = block[kVsyncClockHigh];
    info.clock_low = block[kVsyncClockLow];
    info.dropped = block[kVsyncDropped];
    info.underruns = block[kVsyncUnderruns];
    // A timeout still brings the counts and the tick, so it updates the statistics like a success.
    // No item is collected here, hence the false.
    if (result == KX_OK || result == KX_ERROR_TIMEOUT) {
        note_counts(*queue, info.dropped, info.underruns, false);
        // note_counts does not touch the tick, so it needs an update of its own.
        queue->stats.update([&](kx_stream_stats &s) { s.tick = info.tick; });
    }
    return result;
}

extern "C" KX_API int kx_queue_stats(kx_handle kx, kx_queue *queue, kx_stream_stats *pstats)
{
    const core::HandleUse use(kx);
    int result = check(kx, use, queue);
    if (result != KX_OK)
        return result;
    // Starts at zero because the trace below prints it after a failure too.
    kx_stream_stats record{};
    result = stats_of(kx, queue, pstats, record);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_queue_stats(kx,%s,pstats{frames:%llu,dropped:%llu,repeated:%llu}) = %s\n",
             name_of(kx, queue), static_cast<unsigned long long>(record.frames),
             static_cast<unsigned long long>(record.dropped),
             static_cast<unsigned long long>(record.repeated), diag::text(result));
    return result;
}
