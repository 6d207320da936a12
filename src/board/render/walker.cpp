#include "board/render/walker.h"

#include "render/protocol.h"
#include "zaqoem/errors.h"

namespace kx::board::render {

namespace {

using namespace kx::render::protocol;

struct Known {
    uint32_t opcode;
    Op op;
    uint32_t min_bytes, max_bytes; // the payload lengths the board takes
};

constexpr Known kKnown[] = {
    {opcode("MAT"), Op::matrix, kMatrixV3Bytes, kMatrixV2Bytes},
    {opcode("LUT"), Op::lut1d, kLutBytes, kLutBytes},
    {opcode("LTN"), Op::lut1d_normalized, kLutBytes, kLutBytes},
    {opcode("LTX"), Op::lut1d_extra, kLutExtraBytes, kLutExtraBytes},
    {opcode("SDM"), Op::same_table, 0, 0},
    {opcode("CM3"), Op::lut3d, kCubeBytes, kCubeBytes},
    {opcode("DBA"), Op::debayer, kDebayerBytes, kDebayerBytes},
    {opcode("DRX"), Op::drx, kDrxBytes, kDrxBytes},
    {opcode("SCA"), Op::scaler, kScalerBytes, kScalerBytes},
    {opcode("SCZ"), Op::zoom, kScalerBytes, kScalerBytes},
    {opcode("EFF"), Op::wipe, kWipeBytes, kWipeBytes},
    {opcode("PUI"), Op::push_image, kImageBytes, kImageBytes},
    {opcode("PUM"), Op::push_mask, kImageBytes, kImageBytes},
    {opcode("POI"), Op::pop_image, kImageBytes, kImageBytes},
    {opcode("JPD"), Op::jpeg_decode, kJpegDecodeBytes, kJpegDecodeBytes},
    {opcode("JPI"), Op::jpeg_info, kJpegInfoBytes, kJpegInfoBytes},
    {opcode("JPX"), Op::jpeg_extra, kJpegAreaBytes, kJpegAreaBytes},
    {opcode("JPl"), Op::jpeg_offset, kJpegSotBytes, kJpegSotBytes},
    {opcode("DSI"), Op::jpeg_slice, kJpegSliceBytes, kJpegSliceBytes},
    {opcode("R3S"), Op::jpeg_stereo, kJpegSliceBytes, kJpegSliceBytes},
    {opcode("JPE"), Op::jpeg_encode, kJpegEncodeBytes, kJpegEncodeBytes},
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
    if (!words || count < 2 || words[0] != kListMarker)
        return KX_ERROR_PARAMETER;
    size_t at = 1;
    while (at < count) {
        const uint32_t tag = words[at];
        if (tag == 0)
            return KX_OK;
        const Known *k = known(opcode_of(tag));
        const uint32_t bytes = payload_bytes_of(tag);
        if (!k || bytes % 4 || bytes < k->min_bytes || bytes > k->max_bytes)
            return KX_ERROR_PARAMETER;
        uint32_t payload = bytes / 4;
        if (k->op == Op::matrix && bytes != kMatrixV1Bytes && bytes != kMatrixV2Bytes &&
            bytes != kMatrixV3Bytes)
            return KX_ERROR_PARAMETER;
        if (payload >= count - at)
            return KX_ERROR_PARAMETER; // runs past the list or leaves no terminator
        steps.push_back({k->op, payload, words + at + 1});
        at += 1 + payload;
    }
    return KX_ERROR_PARAMETER; // no terminator
}

} // namespace kx::board::render
