// Queue commands of the virtual board: management (command 86), queued video
// (87) and audio (88), vertical-sync waits (89) and ready items (90). The
// tick engines that play and capture the items are in engine.cpp.
#include "board/queue/queue.h"

#include "board/clock.h"
#include "board/control/raster.h"
#include "board/memory/store.h"
#include "board/queue/render_step.h"
#include "core/protocol.h"
#include "queue/protocol.h"

namespace kx::board {

namespace {

using namespace queue::protocol;

// Counted in ticks, not frames; vsync_wait refuses a larger request instead of shortening it.
constexpr uint32_t kMaxVsyncWait = 1000;
constexpr uint32_t kMaxXsize = 8192, kMaxYsize = 4320; // the largest raster a port takes

// Ends a queue without producing ready records: waiting items, playing items and uncollected
// results all vanish with the state. Callers needing results must flush and collect first.
void release(Card &card, uint32_t type)
{
    // The owner code covers the client's allocations and, for the video output, the engine's crop
    // copies. Resetting the state right after drops the addresses of those copies, so a later
    // session cannot play from or free memory it no longer holds.
    board_free_owner(card, queue_owner(type));
    card.state.queue.queues[type] = {};
}

// Queues a connection left open are released.
void release_stale(Card &card, uint32_t key)
{
    // The key passed in is the one to keep: an open queue with the same key survives, and one with
    // a different key is released. A closed queue is skipped, whatever key its state holds.
    for (uint32_t type = 0; type < kQueueKinds; ++type) {
        const BoardQueue &queue = card.state.queue.queues[type];
        if (queue.open && queue.key != key)
            release(card, type);
    }
}

const ConnectionEndRegistration queue_connection_end{release_stale};

// The queue a request names, when this connection has it open.
BoardQueue *open_queue(Card &card, const Block &block, size_t type_word)
{
    uint32_t type = block.get(type_word);
    // The type comes straight from the request and indexes the queue array, so it is checked
    // first. Callers that get a pointer back may therefore use the same type word without checking
    // it again.
    if (type >= kQueueKinds)
        return nullptr;
    BoardQueue &queue = card.state.queue.queues[type];
    return queue.open ? &queue : nullptr;
}

// A cookie stays taken from queueing until its ready record is collected, which is why both the
// pending items and the ready ring are searched. Otherwise cancel_request, which stops at the
// first match, or a client collecting results could not tell two items apart.
bool cookie_in_use(BoardQueue &queue, uint32_t cookie)
{
    for (unsigned i = 0; i < queue.count; ++i)
        if (item_at(queue, i).cookie == cookie)
            return true;
    for (unsigned i = 0; i < queue.ready_count; ++i)
        if (queue.ready[(queue.ready_head + i) % kQueueDepth].cookie == cookie)
            return true;
    return false;
}

// The ranges are half open, so neighbours do not overlap: 0 to 16 and 16 to 32 fail the test 16 <
// 16. An empty range overlaps nothing, which lets callers pass unused ports with size 0.
bool overlaps(uint64_t offset, uint64_t size, uint64_t other, uint64_t other_size)
{
    return size && other_size && offset < other + other_size && other < offset + size;
}

// Whether a pending item still uses memory in [offset, offset + size): its
// frames or its render step's copy.
bool memory_in_use(BoardQueue &queue, uint64_t offset, uint64_t size)
{
    // Pending includes the items now playing, since they stay in the queue until the engine
    // retires them. Finished items in the ready ring are not looked at, so their memory may be
    // freed before the result is collected.
    for (unsigned i = 0; i < queue.count; ++i) {
        const QueueItem &item = item_at(queue, i);
        for (unsigned port = 0; port < kQueuePorts; ++port)
            if (overlaps(item.addr[port], item.size[port], offset, size))
                return true;
        if (overlaps(item.render.addr, render_step_bytes(item.render), offset, size))
            return true;
    }
    return false;
}

// A render step writes inside one of the video output's allocations and
// apart from the item's own frames, which play unchanged.
bool render_target_fits(const Card &card, const QueueItem &item)
{
    // The caller makes sure that there is a render step.
    const uint64_t offset = item.render.addr, size = render_step_bytes(item.render);
    for (unsigned port = 0; port < item.ports; ++port)
        if (overlaps(offset, size, item.addr[port], item.size[port]))
            return false;
    // The comparison avoids adding offset and size, and the earlier tests keep both subtractions
    // from wrapping. For a region at 4096 of 8192 bytes, a 2048-byte target at 10240 just fits:
    // 6144 <= 6144. One byte further on it is refused.
    for (const MemoryRegion &region : card.state.memory.regions)
        if (region.owner == queue_owner(KX_QUEUE_VIDEOOUTPUT) && offset >= region.offset &&
            size <= region.size && offset - region.offset <= region.size - size)
            return true;
    return false;
}

int open_request(Card &card, Block &block)
{
    uint32_t type = block.get(kManageType);
    if (type >= kQueueKinds)
        return KX_ERROR_PARAMETER;
    BoardQueue &queue = card.state.queue.queues[type];
    if (queue.open)
        return KX_ERROR_ALREADY_OPENED;
    // Each session starts from a fresh state: counters, sequence, port formats and cropping of an
    // earlier session do not carry over.
    queue = {};
    queue.open = 1;
    queue.key = block.get(core::protocol::kKeyWord);
    queue.flags = block.get(kManageFlags);
    return KX_OK;
}

int malloc_request(Card &card, Block &block, uint32_t type)
{
    // Read as signed so that a word with the top bit set is refused as negative and not taken as a
    // huge size. The limit also keeps the rounded size below within 32 bits.
    int32_t size = block.get_signed(kManageValue);
    if (size <= 0)
        return KX_ERROR_PARAMETER;
    uint64_t offset;
    if (!board_alloc(card, queue_owner(type), static_cast<uint64_t>(size), offset))
        return KX_ERROR_MALLOC;
    // Rounds up to whole alignment units. With an alignment of 4096, for example, 5000 bytes
    // become (5000 + 4095) / 4096 = 1 unit by bits left over, that is 2 units or 8192 bytes.
    uint64_t rounded =
        (static_cast<uint64_t>(size) + kAllocAlignment - 1) / kAllocAlignment * kAllocAlignment;
    block.set(kMallocSize, static_cast<uint32_t>(rounded));
    // The offset in the mapping's data area, then the board address.
    block.set(kMallocOffset, static_cast<uint32_t>(offset - kRegionHeaderBytes));
    block.set(kMallocAddress, static_cast<uint32_t>(offset));
    return KX_OK;
}

int free_request(Card &card, Block &block, BoardQueue &queue, uint32_t type)
{
    // The value must be the exact board address that malloc_request answered in kMallocAddress; an
    // address inside an allocation matches no region.
    const uint64_t offset = block.get(kManageValue);
    for (const MemoryRegion &region : card.state.memory.regions) {
        if (region.owner != queue_owner(type) || region.offset != offset)
            continue;
        // The engines read and write item memory on later ticks, so a region stays allocated while
        // a pending item refers to it. The client can cancel or flush the item, or wait until it
        // has finished, and then free the region.
        if (memory_in_use(queue, region.offset, region.size))
            return KX_ERROR_WRONGMODE;
        // Returning at once matters, because the free may change the region list that this loop is
        // walking.
        board_free(card, offset);
        return KX_OK;
    }
    return KX_ERROR_PARAMETER; // freed already, or not this queue's
}

int cancel_request(BoardQueue &queue, uint32_t cookie, uint64_t tick)
{
    // Only pending items are searched. A cookie whose item has already finished gives a parameter
    // error, even if its result has not been collected.
    for (unsigned i = 0; i < queue.count; ++i) {
        QueueItem &item = item_at(queue, i);
        if (item.cookie != cookie)
            continue;
        if (item.playing)
            return KX_ERROR_WRONGMODE;
        // The copy is taken first because remove_item moves the following items down, after which
        // the reference names another item. The cancelled item still gets a ready record, with
        // size 0, so the client collects it like a played one.
        QueueItem cancelled = item;
        remove_item(queue, i);
        finish_item(queue, cancelled, KX_QUEUE_CANCELLED, tick, cancelled.timecode, 0);
        return KX_OK;
    }
    return KX_ERROR_PARAMETER;
}

void flush(BoardQueue &queue, uint64_t tick)
{
    // The index advances only past playing items. With A playing and B and C waiting, B is removed
    // at index 1, C moves into index 1 and is removed next, and the loop ends with A alone, which
    // the engine retires later.
    for (unsigned i = 0; i < queue.count;) {
        QueueItem &item = item_at(queue, i);
        if (item.playing) {
            ++i;
            continue;
        }
        QueueItem flushed = item;
        remove_item(queue, i);
        finish_item(queue, flushed, KX_QUEUE_FLUSHED, tick, flushed.timecode, 0);
    }
    // The engines count underruns and missed frames only while running is set, so an idle queue
    // adds none after a flush. It is set again when the next item starts.
    queue.running = 0;
}

int manage(Card &card, Block &block)
{
    if (!block.holds(kManageBytes))
        return KX_ERROR_PARAMETER;
    // Opening comes before the lookup below, since that lookup fails for a queue that is not open
    // yet.
    const uint32_t sub = block.get(kManageSub);
    if (sub == kOpen)
        return open_request(card, block);
    BoardQueue *queue = open_queue(card, block, kManageType);
    if (!queue)
        return sub == kClose ? KX_ERROR_ALREADY_CLOSED : KX_ERROR_OPENTYPE;
    const uint32_t type = block.get(kManageType);
    switch (sub) {
    case kClose: release(card, type); return KX_OK;
    case kFlush: flush(*queue, current_tick(card)); return KX_OK;
    case kMalloc: return malloc_request(card, block, type);
    case kFree: return free_request(card, block, *queue, type);
    case kAvailable:
        // The queued count includes items that are playing, and the ready count those finished but
        // not collected. Only the low 32 bits of the tick are answered here.
        block.set(kAvailableFree, free_slots(*queue));
        block.set(kAvailableQueued, queue->count);
        block.set(kAvailableDropped, queue->dropped);
        block.set(kAvailableUnderruns, queue->underruns);
        block.set(kAvailableReady, queue->ready_count);
        block.set(kAvailableTick, static_cast<uint32_t>(current_tick(card)));
        return KX_OK;
    case kCancel: return cancel_request(*queue, block.get(kManageValue), current_tick(card));
    default: return KX_ERROR_PARAMETER;
    }
}

// Checks what a new item may carry and answers its reply words.
int admit(Card &card, BoardQueue &queue, const QueueItem &item)
{
    // None of these checks changes the queue, so a refused item leaves it as it was. The free slot
    // found here is what enqueue and later finish_item rely on.
    if (free_slots(queue) == 0)
        return KX_ERROR_RESOURCENOTAVAILABLE;
    if (cookie_in_use(queue, item.cookie))
        return KX_ERROR_PARAMETER;
    // Ports the item does not use have size 0 and are skipped; each used one must lie in board
    // memory over its full size.
    for (unsigned port = 0; port < kQueuePorts; ++port)
        if (item.size[port] && !board_bytes(card, item.addr[port], item.size[port]))
            return KX_ERROR_PARAMETER;
    if (item.render.xsize && !render_target_fits(card, item))
        return KX_ERROR_PARAMETER;
    return KX_OK;
}

void enqueue(BoardQueue &queue, const QueueItem &item)
{
    // Writes one place past the last pending item, so it must follow a successful admit. The
    // sequence number counts accepted items and is answered to the client.
    item_at(queue, queue.count) = item;
    ++queue.count;
    ++queue.sequence;
}

// A format sent with a port: values 0-3 are the raster and its packing.
bool read_format(const Block &block, size_t base, QueuePortFormat &format)
{
    // The result is filled in before it is checked, so after a false return it holds refused
    // values. The caller passes a local copy for this reason.
    format = {1, block.get(base + kPortXsize), block.get(base + kPortYsize),
              block.get(base + kPortStorage), block.get(base + kPortPitch)};
    if (format.xsize == 0 || format.ysize == 0 || format.xsize > kMaxXsize ||
        format.ysize > kMaxYsize)
        return false;
    // The storage word is checked before it is cast to Packing and used to work out the line size.
    if (format.storage != KX_QUEUE_STORAGE_YUV422_8 && format.storage != KX_QUEUE_STORAGE_YUV422_10)
        return false;
    const size_t line = line_bytes(static_cast<Packing>(format.storage), format.xsize);
    // Pitch 0 means lines without padding, which port_format resolves later. Otherwise, if a line
    // takes 3840 bytes, pitches from 3840 to 7680 are accepted.
    return format.pitch == 0 || (format.pitch >= line && format.pitch <= 2 * line);
}

// The render step a video output's item carries (the library sends its
// words only with a step: all 0 is none); false for one the board cannot
// render, or one without a port 0 to render.
bool read_render(const Block &block, QueueItem &item)
{
    const QueueRender render{block.get(kRenderAddr),    block.get(kRenderXsize),
                             block.get(kRenderYsize),   block.get(kRenderParameter),
                             block.get(kRenderStorage), block.get(kRenderMatrix)};
    if (!(render.addr | render.xsize | render.ysize | render.filter | render.storage |
          render.matrixtype))
        return true;
    item.render = render;
    // Relies on item.ports being set already. A size of 0 bytes marks a step that cannot be
    // rendered.
    return item.ports && render_step_bytes(render);
}

int queue_video(Card &card, Block &block)
{
    if (!block.holds(kVideoBytes))
        return KX_ERROR_PARAMETER;
    BoardQueue *queue = open_queue(card, block, kItemType);
    if (!queue)
        return KX_ERROR_OPENTYPE;
    const uint32_t type = block.get(kItemType);
    const uint32_t count = block.get(kVideoCount);
    // An output item may fill up to kQueuePorts ports, an input item at most one. A count of 0
    // passes as well, and then the port loop does not run.
    if (!is_video_kind(type) || count > (type == KX_QUEUE_VIDEOOUTPUT ? kQueuePorts : 1))
        return KX_ERROR_PARAMETER;

    QueueItem item{};
    item.cookie = block.get(kVideoCookie);
    item.userdata = uint64_t{block.get(kVideoUserdataHigh)} << 32 | block.get(kVideoUserdataLow);
    item.timecode = block.get(kVideoTimecode);
    // Without the flag due_tick stays 0, which is due at any tick, so the item starts as soon as
    // its turn comes. With it, high word 1 and low word 5 give tick 4294967301.
    if (block.get(kVideoFlags) & KX_QUEUE_VIDEO_AT_TICK)
        item.due_tick =
            uint64_t{block.get(kVideoTickAskedHigh)} << 32 | block.get(kVideoTickAskedLow);
    item.ports = count;
    // Formats and cropping are gathered in local copies and stored in the queue only once the
    // whole item is accepted. A request refused at its second port thus leaves the first port's
    // settings unchanged.
    QueuePortFormat formats[kQueuePorts];
    QueueCrop cropping[kQueuePorts];
    for (unsigned port = 0; port < count; ++port) {
        const size_t base = kFirstPortWord + kPortWords * port;
        item.addr[port] = block.get(base + kPortAddr);
        item.size[port] = block.get(base + kPortSize);
        if (item.size[port] == 0)
            return KX_ERROR_PARAMETER;
        // Settings belong to the queue's port and persist: a port sent without its format or
        // cropping flag keeps the values from before.
        formats[port] = queue->formats[port];
        if ((block.get(base + kPortFlags) & KX_QUEUE_PORT_FORMAT) &&
            !read_format(block, base, formats[port]))
            return KX_ERROR_PARAMETER;
        cropping[port] = queue->cropping[port];
        if (block.get(base + kPortFlags) & KX_QUEUE_PORT_CROPPING)
            cropping[port] = {block.get(base + kPortCroppingWord),
                              block.get(base + kPortCroppingWord + 1),
                              block.get(base + kPortCroppingWord + 2),
                              block.get(base + kPortCroppingWord + 3)};
    }
    // A video input renders nothing: a step sent with it is not applied.
    if (type == KX_QUEUE_VIDEOOUTPUT && !read_render(block, item))
        return KX_ERROR_PARAMETER;
    int result = admit(card, *queue, item);
    if (result != KX_OK)
        return result;
    for (unsigned port = 0; port < count; ++port) {
        queue->formats[port] = formats[port];
        queue->cropping[port] = cropping[port];
    }
    enqueue(*queue, item);
    const uint64_t tick = current_tick(card);
    block.set(kItemSequence, static_cast<uint32_t>(queue->sequence));
    block.set(kItemQueued, queue->count);
    block.set(kVideoTickLow, static_cast<uint32_t>(tick));
    block.set(kVideoTickHigh, static_cast<uint32_t>(tick >> 32));
    return KX_OK;
}

int queue_audio(Card &card, Block &block)
{
    if (!block.holds(kAudioBytes))
        return KX_ERROR_PARAMETER;
    BoardQueue *queue = open_queue(card, block, kItemType);
    if (!queue)
        return KX_ERROR_OPENTYPE;
    if (is_video_kind(block.get(kItemType)))
        return KX_ERROR_PARAMETER;
    QueueItem item{};
    item.cookie = block.get(kAudioCookie);
    item.userdata = uint64_t{block.get(kAudioUserdataHigh)} << 32 | block.get(kAudioUserdataLow);
    item.addr[0] = block.get(kAudioAddr);
    item.size[0] = block.get(kAudioSize);
    item.channels = block.get(kAudioChannels);
    // At least one channel is needed because the engine divides by the channel count. The size
    // must hold one 32-bit sample per channel, so two channels need 8 bytes or more.
    if (item.channels == 0 || item.channels > kCableAudioChannels ||
        item.size[0] < item.channels * sizeof(int32_t))
        return KX_ERROR_PARAMETER;
    int result = admit(card, *queue, item);
    if (result != KX_OK)
        return result;
    enqueue(*queue, item);
    const uint64_t tick = current_tick(card);
    block.set(kItemSequence, static_cast<uint32_t>(queue->sequence));
    block.set(kItemQueued, queue->count);
    block.set(kAudioTickHigh, static_cast<uint32_t>(tick >> 32));
    block.set(kAudioTickLow, static_cast<uint32_t>(tick));
    return KX_OK;
}

// Waits for the `value`-th next vertical sync and reports the queue there.
int vsync_wait(Card &card, Block &block)
{
    if (!block.holds(kVsyncBytes))
        return KX_ERROR_PARAMETER;
    if (!open_queue(card, block, kItemType))
        return KX_ERROR_OPENTYPE;
    const uint32_t value = block.get(kVsyncValue);
    if (value > kMaxVsyncWait)
        return KX_ERROR_PARAMETER;
    // A value of 0 asks for the current tick.
    const uint64_t target = current_tick(card) + value;
    const uint64_t now = wait_for_tick(card, target);
    // The card lock was released while waiting: the queue may be gone.
    BoardQueue *queue = open_queue(card, block, kItemType);
    // The queue is looked up again after the wait, and no pointer from before it is kept.
    if (!queue)
        return KX_ERROR_CANCELED;
    // The field is the tick's place within its frame: with two fields per frame, tick 1001 is
    // field 1.
    block.set(kVsyncField,
              static_cast<uint32_t>(now % fields_per_frame(current_raster(card.state))));
    block.set(kVsyncTickHigh, static_cast<uint32_t>(now >> 32));
    block.set(kVsyncTickLow, static_cast<uint32_t>(now));
    for (unsigned port = 0; port < kQueuePorts; ++port) {
        block.set(kVsyncCookies + port, queue->showing_cookie[port]);
        block.set(kVsyncTimecodes + port, queue->showing_timecode[port]);
        block.set(kVsyncPortStates + port, queue->port_state[port]);
    }
    const uint64_t clock = tick_clock_us(card, now);
    block.set(kVsyncClockHigh, static_cast<uint32_t>(clock >> 32));
    block.set(kVsyncClockLow, static_cast<uint32_t>(clock));
    block.set(kVsyncDropped, queue->dropped);
    block.set(kVsyncUnderruns, queue->underruns);
    // The reply words are filled in even on a timeout, so the client still learns the tick reached
    // and what the ports show.
    return now < target ? KX_ERROR_TIMEOUT : KX_OK;
}

int ready(Card &card, Block &block)
{
    if (!block.holds(kReadyBytes))
        return KX_ERROR_PARAMETER;
    BoardQueue *queue = open_queue(card, block, kItemType);
    if (!queue)
        return KX_ERROR_OPENTYPE;
    // With nothing to collect the counters are the current ones; a collected record instead
    // carries those from the moment its item finished.
    if (queue->ready_count == 0) {
        block.set(kReadyDropped, queue->dropped);
        block.set(kReadyUnderruns, queue->underruns);
        return KX_ERROR_NOTREADY;
    }
    // Takes the oldest record from the ring. Lowering the ready count is what gives up the item's
    // slot and lets its cookie be used again.
    const QueueReady record = queue->ready[queue->ready_head];
    queue->ready_head = (queue->ready_head + 1) % kQueueDepth;
    --queue->ready_count;
    block.set(kReadyCookie, record.cookie);
    block.set(kReadyTickHigh, static_cast<uint32_t>(record.tick >> 32));
    block.set(kReadyTickLow, static_cast<uint32_t>(record.tick));
    block.set(kReadyStatus, record.status);
    block.set(kReadyTimecode, record.timecode);
    block.set(kReadyUserdataHigh, static_cast<uint32_t>(record.userdata >> 32));
    block.set(kReadyUserdataLow, static_cast<uint32_t>(record.userdata));
    block.set(kReadySize, record.size);
    block.set(kReadyDropped, record.dropped);
    block.set(kReadyUnderruns, record.underruns);
    return KX_OK;
}

// Constructed during static initialization, like the connection-end hook above, so no other call
// in this file sets up the handlers.
const CommandRegistration rows{
    {command::kQueue, manage},           {command::kQueueVideo, queue_video},
    {command::kQueueAudio, queue_audio}, {command::kWait, vsync_wait},
    {command::kQueueReady, ready},
};

} // namespace

// Each queue kind has its own owner code, so release can free one queue's memory without touching
// another's.
uint32_t queue_owner(uint32_t type) { return owner_code(Owner::queue, type); }

void remove_item(BoardQueue &queue, unsigned index)
{
    // Keeps the remaining items in order by moving each later one down a place. The index must be
    // below the count, and references to items from that index on no longer name the same item
    // afterwards.
    for (unsigned i = index; i + 1 < queue.count; ++i)
        item_at(queue, i) = item_at(queue, i + 1);
    --queue.count;
}

// Call it after remove_item, with a copy of the item: the slot then passes from the pending count
// to the ready count. The size is in bytes for video and in samples per channel for audio, and 0
// for cancelled or flushed items.
void finish_item(BoardQueue &queue, const QueueItem &item, uint32_t status, uint64_t tick,
                 uint32_t timecode, uint32_t size)
{
    // An item holds its slot until it is collected, so there is room.
    queue.ready[(queue.ready_head + queue.ready_count) % kQueueDepth] = {
        item.userdata, tick, item.cookie, status, timecode, size, queue.dropped, queue.underruns};
    ++queue.ready_count;
}

VideoFormat port_format(const Card &card, const BoardQueue &queue, unsigned port)
{
    const QueuePortFormat &format = queue.formats[port];
    // A port that was never sent a format follows the card's raster, read anew on each call, with
    // lines packed without padding. A raster deeper than 8 bits selects the 10-bit packing.
    if (format.set) {
        Packing packing = static_cast<Packing>(format.storage);
        return {format.xsize, format.ysize, packing,
                format.pitch ? format.pitch : line_bytes(packing, format.xsize)};
    }
    const RasterInfo &raster = current_raster(card.state);
    Packing packing = raster.bit_depth > 8 ? Packing::yuv422_10 : Packing::yuv422_8;
    return {raster.xsize, raster.ysize, packing, line_bytes(packing, raster.xsize)};
}

} // namespace kx::board
