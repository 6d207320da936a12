// The ring of a board FIFO: the states its buffers go through.
#include "board/fifo/fifo.h"

#include "board/clock.h"

namespace kx::board {

int ring_free_output(const FifoJack &fifo)
{
    for (unsigned i = 0; i < fifo.nframes; ++i)
        if (fifo.buffers[i].state == BufferState::free)
            return static_cast<int>(i);
    return -1;
}

int ring_oldest(const FifoJack &fifo, BufferState state)
{
    int found = -1;
    for (unsigned i = 0; i < fifo.nframes; ++i)
        if (fifo.buffers[i].state == state &&
            (found < 0 || fifo.buffers[i].sequence < fifo.buffers[found].sequence))
            found = static_cast<int>(i);
    return found;
}

int ring_count(const FifoJack &fifo, BufferState state)
{
    int count = 0;
    for (unsigned i = 0; i < fifo.nframes; ++i)
        count += fifo.buffers[i].state == state;
    return count;
}

// Buffers play in the order they were handed back; a timed one waits for
// its tick (and holds back those behind it).
int ring_due(const FifoJack &fifo, uint64_t tick)
{
    int head = ring_oldest(fifo, BufferState::queued);
    if (head < 0)
        return -1;
    const FifoBuffer &buffer = fifo.buffers[head];
    return buffer.timed && buffer.tick > tick ? -1 : head;
}

bool ring_sane(const FifoJack &fifo)
{
    if (fifo.nframes > kFifoMaxBuffers ||
        (fifo.onair >= 0 && static_cast<uint32_t>(fifo.onair) >= fifo.nframes))
        return false;
    if (fifo.onair >= 0 && fifo.buffers[fifo.onair].state != BufferState::onair)
        return false;
    for (unsigned i = 0; i < fifo.nframes; ++i) {
        BufferState state = fifo.buffers[i].state;
        bool allowed = fifo.output ? state == BufferState::free || state == BufferState::app ||
                                         state == BufferState::queued || state == BufferState::onair
                                   : state == BufferState::free || state == BufferState::app ||
                                         state == BufferState::filled;
        if (!allowed)
            return false;
    }
    return true;
}

uint64_t frame_tick_from(const FifoJack &fifo, uint64_t tick)
{
    uint32_t fields = fifo.layout.fields ? fifo.layout.fields : 1;
    return (tick + fields - 1) / fields * fields;
}

bool fifo_running(const FifoJack &fifo, uint64_t tick)
{
    return fifo.started && tick >= fifo.start_tick && !(fifo.stopping && tick >= fifo.stop_tick);
}

// A FIFO not started yet is predicted as if it started now: buffers queued
// before the start play from its first frame tick on.
uint64_t predicted_tick(const Card &card, const FifoJack &fifo)
{
    uint64_t soonest = frame_tick_from(fifo, current_tick(card) + 1);
    uint64_t after_queue = fifo.next_tick;
    // Buffers already handed back play before this one.
    for (unsigned i = 0; i < fifo.nframes; ++i)
        if (fifo.buffers[i].state == BufferState::queued && !fifo.buffers[i].timed)
            after_queue = std::max(after_queue, fifo.buffers[i].tick + fifo.layout.fields);
    return std::max(soonest, after_queue);
}

} // namespace kx::board
