// The queues of a virtual card: per kind, the items queued or playing, the
// finished items waiting to be collected, the port formats and counters.
#pragma once

#include <cstdint>

namespace kx::board {

constexpr unsigned kQueueKinds = 4;
// Items the board holds for one queue: queued, playing and finished but not
// yet collected together.
constexpr unsigned kQueueDepth = 32;
constexpr unsigned kQueuePorts = 4;

// The render step an output item carries: port 0's frame, as it plays,
// rendered into `xsize` x `ysize` pixels of packing `storage` at board
// address `addr`, by scaler `filter` through matrix type `matrixtype` (0:
// none). xsize 0: no render step.
struct QueueRender {
    uint32_t addr, xsize, ysize, filter, storage, matrixtype;
};

struct QueueItem {
    uint64_t userdata;
    uint64_t due_tick;   // plays (or captures) no earlier than this tick
    uint64_t start_tick; // the tick it began playing
    uint32_t cookie;
    uint32_t playing; // 1 once it began playing (it can no longer be cancelled)
    uint32_t status;  // how it ends, once playing
    uint32_t ports;   // video ports
    uint32_t timecode;
    uint32_t channels; // audio planes
    uint32_t addr[kQueuePorts];
    uint32_t size[kQueuePorts];
    QueueRender render;
};

struct QueueReady {
    uint64_t userdata;
    uint64_t tick;
    uint32_t cookie;
    uint32_t status;
    uint32_t timecode;
    uint32_t size;
    uint32_t dropped; // the queue's counts when the item ended
    uint32_t underruns;
};

struct QueuePortFormat {
    uint32_t set; // 0: the card's raster in the board's packing
    uint32_t xsize, ysize, storage, pitch;
};

// Pixels and lines cut from each edge of a port's picture (shown black).
struct QueueCrop {
    uint32_t left, top, right, bottom;
};
// Copies of cropped frames a port keeps, one per frame the cable may carry.
constexpr unsigned kQueueCropCopies = 4;

struct BoardQueue {
    uint32_t open;
    uint32_t key; // the connection that opened it
    uint32_t flags;
    uint32_t running;   // an item has played since open or the last flush
    uint64_t sequence;  // items queued since open
    uint64_t frames;    // frames played or captured (counts for drop faults)
    uint64_t last_tick; // the last tick its engine ran for
    uint32_t underruns; // frame ticks that found nothing queued while running
    uint32_t dropped;
    uint32_t head, count;
    QueueItem items[kQueueDepth];
    uint32_t ready_head, ready_count;
    QueueReady ready[kQueueDepth];
    QueuePortFormat formats[kQueuePorts];
    QueueCrop cropping[kQueuePorts];
    // Board memory of each port's cropped copies, the bytes of each, the next.
    uint64_t crop_copy[kQueuePorts][kQueueCropCopies];
    uint32_t crop_bytes[kQueuePorts], crop_next[kQueuePorts];
    // What each port showed at the last frame tick.
    uint32_t showing_cookie[kQueuePorts];
    uint32_t showing_timecode[kQueuePorts];
    uint32_t port_state[kQueuePorts];
};

struct QueueState {
    BoardQueue queues[kQueueKinds] = {};
};

} // namespace kx::board
