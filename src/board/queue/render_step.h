// The render step of a queue's output item: the frame port 0 plays,
// rendered on the render unit's kernels into a copy of another size,
// packing and matrix (a preview or a proxy). Pure: no board state in here.
#pragma once

#include "board/queue/state.h"
#include "board/stream/pattern.h"

#include <cstddef>
#include <cstdint>

namespace kx::board {

// The scaler filters of a render step (its render parameter).
constexpr uint32_t kRenderFilterBilinear = 0;

// Bytes the step's copy takes (lines of whole pixel pairs, packed tight), 0
// when the board cannot render it: a packing other than the queue's two,
// an odd or empty width, a side beyond the render unit's, another filter,
// or a matrix type that is neither 0 nor a Y'CbCr one.
uint64_t render_step_bytes(const QueueRender &step);

// The played picture: `height` lines of `pitch` bytes, `width` pixels in
// `packing`, of matrix type `matrix`.
struct PlayedPicture {
    const uint8_t *bytes;
    size_t pitch;
    Packing packing;
    uint32_t width, height;
    int matrix;
};

// Renders `picture` into `dest` (render_step_bytes(step) bytes) line by
// line: bilinear to the step's size, then through the matrix, rounded to
// the nearest code. The step must have bytes; a picture less than a pixel
// pair wide is not rendered.
void render_step(const PlayedPicture &picture, const QueueRender &step, uint8_t *dest);

} // namespace kx::board
