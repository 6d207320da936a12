// Codestreams, JP2 files and frame containers of any content: the
// compaction, the info-block writer and the container parse must answer
// with one of their codes, stay within every size and capacity, and leave
// the info block as it was when they fail.
#include "fifo/jp2k.h"

#include <zaqoem.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace jp2k = kx::fifo::jp2k;

// A valid main header (SOC, SIZ of three 2K components, COD, QCD), put in
// front of the input on request so that the walk reaches the tile parts.
const uint8_t kMainHeader[] = {0xff, 0x4f, 0xff, 0x51, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x08,
                               0x00, 0x00, 0x00, 0x04, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x38, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0b, 0x01,
                               0x01, 0x0b, 0x01, 0x01, 0x0b, 0x01, 0x01, 0xff, 0x52, 0x00, 0x0c,
                               0x00, 0x04, 0x00, 0x01, 0x00, 0x05, 0x03, 0x03, 0x00, 0x00, 0xff,
                               0x5c, 0x00, 0x05, 0x22, 0x48, 0x50};

// Traps instead of using assert, so a broken expectation ends the run even in a build with NDEBUG.
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The output has `capacity` bytes, possibly zero, followed by a guard of sixteen 0xa5 bytes that
// must come back unchanged.
void fuzz_compact(const std::vector<uint8_t> &data, size_t capacity)
{
    std::vector<uint8_t> out(capacity + 16, 0xa5);
    jp2k::Compaction c;
    int r = jp2k::compact(data.data(), data.size(), out.data(), capacity, c, {});
    check(r == KX_OK || r == KX_ERROR_JPEG2K_CODESTREAM || r == KX_ERROR_PARAMETER);
    for (size_t i = capacity; i < out.size(); ++i)
        check(out[i] == 0xa5);
    // The SOT offset is held against the input's size, not the output's: its two bytes must lie
    // within the source data.
    if (r == KX_OK)
        check(c.used <= capacity && c.used >= 4 && c.sot_offset + 2 <= data.size());
}

void fuzz_writer(const std::vector<uint8_t> &data, const uint8_t *control)
{
    jp2k::FrameHeader frame;
    // A control byte is at most 255, so the split stays below the size of non-empty data: 100
    // bytes split into 50 and 50 for 128, and into 99 and 1 for 255.
    const size_t split = data.size() * control[0] / 256;
    frame.field1 = {data.data(), split};
    frame.pair3 = {data.data() + split, data.size() - split};
    frame.flags = control[1] & 1 ? jp2k::kFlagStereo : 0;
    frame.header_mode = control[1] & 2 ? jp2k::kDescriptorValid : 0;
    // The words are multiples of four that grow with their index: a control byte of 3 gives 12,
    // 24, 36 and 48.
    for (int d = 0; d < 3; ++d)
        for (int w = 0; w < 4; ++w)
            frame.descriptors[d][w] = control[2 + d] * (w + 1) * 4u;
    frame.descriptors[0][4] = frame.header_mode;
    const size_t capacity = 1 + control[5] * 2u;
    std::vector<uint32_t> block(capacity + 4, 0x5a5a5a5a);
    // The start may equal the capacity, which leaves no room at all; the writer then has to fail,
    // since success needs a position below the capacity.
    size_t position = std::min<size_t>(control[6], capacity);
    // The writer works in place and takes the position by reference, so both are saved before the
    // call to compare with afterwards.
    const std::vector<uint32_t> before = block;
    const size_t start = position;
    jp2k::Backend backend = control[1] & 4 ? jp2k::Backend::second : jp2k::Backend::direct;
    int r = jp2k::write_info_block(block.data(), capacity, position, frame, backend, {});
    check(r == KX_OK || r == KX_ERROR_JPEG2K_CODESTREAM || r == KX_ERROR_PARAMETER ||
          r == KX_ERROR_PROGRAM || r == KX_ERROR_BUFFERSIZE || r == KX_ERROR_BUFFER_NULL);
    if (r != KX_OK) {
        // The saved copy includes the guard words, so a failure may leave neither a partly written
        // block nor an advanced position.
        check(block == before && position == start);
    } else {
        // On success the position has moved forward and stands on a zero word still inside the
        // capacity.
        check(position > start && position < capacity && block[position] == 0);
        check(std::equal(block.begin() + static_cast<long>(capacity), block.end(),
                         before.begin() + static_cast<long>(capacity)));
    }
}

void fuzz_container(const std::vector<uint8_t> &data, const uint8_t *control)
{
    jp2k::ContainerFrame frame;
    frame.data = data.data();
    frame.size = data.size();
    frame.flags = (control[0] & 1 ? jp2k::kContainerTwoParts : 0) |
                  (control[0] & 2 ? jp2k::kContainerSwapped : 0);
    frame.part_offset[0] = 0;
    // Each part is scaled from the whole size, so the second can run past the data: with 100 bytes
    // and controls 200, 5 and 128, part 0 is 78 bytes and part 1 spans 83 to 133.
    frame.part_size[0] = data.size() * control[1] / 256;
    frame.part_offset[1] = frame.part_size[0] + control[2] % 8;
    frame.part_size[1] = data.size() * control[3] / 256;
    // Ranges from -1 to 6. With -1 no slice count passes the check below, so the parse has to
    // answer with an error.
    const int max_slices = control[4] % 8 - 1;
    const size_t capacity = control[5] * 8u;
    std::vector<uint8_t> header(capacity + 16, 0xa5);
    jp2k::SliceInfo slices[jp2k::kMaxSlices + 1];
    jp2k::ContainerResult result;
    jp2k::Backend backend = control[0] & 4 ? jp2k::Backend::second : jp2k::Backend::direct;
    int r = jp2k::parse_container(frame, header.data(), capacity, slices, max_slices, result,
                                  backend, {});
    check(r == KX_OK || r == KX_ERROR_JPEG2K_CODESTREAM || r == KX_ERROR_PARAMETER ||
          r == KX_ERROR_PROGRAM);
    for (size_t i = capacity; i < header.size(); ++i)
        check(header[i] == 0xa5);
    if (r == KX_OK)
        check(result.slices >= 0 && result.slices <= max_slices && result.header_used <= capacity);
}

} // namespace

// The first eight bytes steer the run and the rest is the data. Byte 7 picks the target and the
// optional main header; the target reads the lower ones itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    constexpr size_t kControl = 8;
    if (size < kControl)
        return 0;
    const uint8_t *control = input;
    std::vector<uint8_t> data;
    if (control[7] & 1)
        data.assign(kMainHeader, kMainHeader + sizeof kMainHeader);
    data.insert(data.end(), input + kControl, input + size);
    data.shrink_to_fit(); // an exact-size copy: reads past it are caught

    // The shift binds tighter than the mask, so bits 1 and 2 choose, and both 2 and 3 reach the
    // container: a byte of 5 adds the main header and runs fuzz_container.
    switch (control[7] >> 1 & 3) {
    case 0: fuzz_compact(data, control[0] * 8u); break;
    case 1: fuzz_writer(data, control); break;
    default: fuzz_container(data, control); break;
    }
    return 0;
}
