// The virtual board's queues as their commands and tick engines share them.
#pragma once

#include "board/command.h"
#include "board/stream/pattern.h"
#include "zaqoem/queue.h"

#include <cstdint>

namespace kx::board {

// Output port e plays on output jack 2e; the video input captures input
// jack 1. Audio rides with port 0.
constexpr unsigned output_jack(unsigned port) { return 2 * port; }
constexpr unsigned kInputJack = 1;

inline bool is_output_kind(uint32_t type)
{
    return type == KX_QUEUE_VIDEOOUTPUT || type == KX_QUEUE_AUDIOOUTPUT;
}
inline bool is_video_kind(uint32_t type)
{
    return type == KX_QUEUE_VIDEOOUTPUT || type == KX_QUEUE_VIDEOINPUT;
}

// The item at position `index` of the ring (0: the oldest).
inline QueueItem &item_at(BoardQueue &queue, unsigned index)
{
    return queue.items[(queue.head + index) % kQueueDepth];
}

// Items the queue can still take: queued, playing and uncollected finished
// items share the depth.
inline unsigned free_slots(const BoardQueue &queue)
{
    return kQueueDepth - queue.count - queue.ready_count;
}

// Takes the item at `index` out of the ring, keeping the order of the rest.
void remove_item(BoardQueue &queue, unsigned index);
// Ends an item: its ready record goes to the end of the ready list.
void finish_item(BoardQueue &queue, const QueueItem &item, uint32_t status, uint64_t tick,
                 uint32_t timecode, uint32_t size);

// The board memory owner of a queue's allocations.
uint32_t queue_owner(uint32_t type);

// The video format of a port: the one last sent, or the card's raster.
struct VideoFormat {
    uint32_t xsize, ysize;
    Packing packing;
    size_t pitch;
};
VideoFormat port_format(const Card &card, const BoardQueue &queue, unsigned port);

} // namespace kx::board
