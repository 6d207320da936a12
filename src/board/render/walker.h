// Reading a render command list: the whole list is checked before any step
// runs, so a malformed list is refused and never executed in part. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::board::render {

enum class Op {
    matrix,
    lut1d,
    lut1d_normalized,
    lut1d_extra,
    same_table,
    lut3d,
    debayer,
    drx,
    scaler,
    zoom,
    wipe,
    push_image,
    push_mask,
    pop_image,
    jpeg_decode,
    jpeg_info,
    jpeg_extra,
    jpeg_offset,
    jpeg_slice,
    jpeg_stereo,
    jpeg_encode,
};

struct Step {
    Op op;
    uint32_t payload_words;
    const uint32_t *payload;
};

// Parses the list of `words` words: the marker, records, the terminating 0.
// Returns 0 with the steps, or the error code that refuses the list.
int parse_list(const uint32_t *words, size_t count, std::vector<Step> &steps);

} // namespace kx::board::render
