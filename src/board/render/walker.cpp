#include "board/render/walker.h"

#include "render/commandlist.h"
#include "zaqoem/errors.h"

namespace kx::board::render {

namespace {

using kx::render::opcode;

struct Known {
    uint32_t opcode;
    Op op;
    uint32_t min_bytes, max_bytes; // the payload lengths the board takes
};

constexpr Known kKnown[] = {
    {opcode("MAT"), Op::matrix, kx::render::kMatrixV3Bytes, kx::render::kMatrixV2Bytes},
    {opcode("LUT"), Op::lut1d, 16, 16},
    {opcode("LTN"), Op::lut1d_normalized, 16, 16},
    {opcode("LTX"), Op::lut1d_extra, 20, 20},
    {opcode("SDM"), Op::same_table, 0, 0},
    {opcode("CM3"), Op::lut3d, 16, 16},
    {opcode("DBA"), Op::debayer, 12, 12},
    {opcode("DRX"), Op::drx, 16, 16},
    {opcode("SCA"), Op::scaler, 24, 24},
    {opcode("SCZ"), Op::zoom, 24, 24},
    {opcode("EFF"), Op::wipe, 16, 16},
    {opcode("PUI"), Op::push_image, 32, 32},
    {opcode("PUM"), Op::push_mask, 32, 32},
    {opcode("POI"), Op::pop_image, 32, 32},
    {opcode("JPD"), Op::jpeg_decode, 16, 16},
    {opcode("JPI"), Op::jpeg_info, 28, 28},
    {opcode("JPX"), Op::jpeg_extra, 48, 48},
    {opcode("JPl"), Op::jpeg_offset, 4, 4},
    {opcode("DSI"), Op::jpeg_slice, 36, 36},
    {opcode("R3S"), Op::jpeg_stereo, 36, 36},
    {opcode("JPE"), Op::jpeg_encode, 40, 40},
};

const Known *known(uint32_t code)
{
    for (const Known &k : kKnown)
        if (k.opcode == code)
            return &k;
    return nullptr;
}

} // namespace

int parse_list(const uint32_t *words, size_t count, std::vector<Step> &steps)
{
    steps.clear();
    if (!words || count < 2 || words[0] != kx::render::kListMarker)
        return KX_ERROR_PARAMETER;
    size_t at = 1;
    while (at < count) {
        const uint32_t tag = words[at];
        if (tag == 0)
            return KX_OK;
        const Known *k = known(kx::render::opcode_of(tag));
        const uint32_t bytes = kx::render::payload_bytes_of(tag);
        if (!k || bytes % 4 || bytes < k->min_bytes || bytes > k->max_bytes)
            return KX_ERROR_PARAMETER;
        uint32_t payload = bytes / 4;
        if (k->op == Op::matrix && bytes != kx::render::kMatrixV1Bytes &&
            bytes != kx::render::kMatrixV2Bytes && bytes != kx::render::kMatrixV3Bytes)
            return KX_ERROR_PARAMETER;
        if (payload >= count - at)
            return KX_ERROR_PARAMETER; // runs past the list or leaves no terminator
        steps.push_back({k->op, payload, words + at + 1});
        at += 1 + payload;
    }
    return KX_ERROR_PARAMETER; // no terminator
}

} // namespace kx::board::render
