// The board's FIFOs as their commands and tick engines share them.
#pragma once

#include "board/command.h"
#include "board/fifo/state.h"

#include <cstdint>

namespace kx::board {

// Ring of a FIFO: which buffer is handed out, played or captured into next.
// Each returns a buffer index, or -1 for none.
int ring_free_output(const FifoJack &fifo);
int ring_oldest(const FifoJack &fifo, BufferState state);
int ring_count(const FifoJack &fifo, BufferState state);
// The output buffer that plays at `tick`, if one is due.
int ring_due(const FifoJack &fifo, uint64_t tick);
// True when the states of the buffers are consistent.
bool ring_sane(const FifoJack &fifo);

// Board offset of a part of buffer `index`: `part` is an offset of its layout.
inline uint64_t buffer_at(const FifoJack &fifo, unsigned index, uint32_t part)
{
    return fifo.layout.base + index * fifo.layout.stride + part;
}

// The first frame tick (a tick where a frame begins) at or after `tick`.
uint64_t frame_tick_from(const FifoJack &fifo, uint64_t tick);
// True while the FIFO runs at `tick`.
bool fifo_running(const FifoJack &fifo, uint64_t tick);
// The tick the next untimed output buffer would play at.
uint64_t predicted_tick(const Card &card, const FifoJack &fifo);

// Ends the FIFO on `jack`: its memory freed, an output's cable emptied.
void fifo_close(Card &card, unsigned jack);

} // namespace kx::board
