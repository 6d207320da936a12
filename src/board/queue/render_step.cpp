#include "board/queue/render_step.h"

#include "board/render/kernels.h"
#include "memory/matrix_convert.h"
#include "zaqoem/queue.h"

#include <algorithm>

namespace kx::board {

namespace {

using render::Image;
using render::Layout;

// Output lines rendered at a time: the matrix and the packing run on a band,
// never on the whole copy.
constexpr uint32_t kBandLines = 16;

// The render unit's layout of a queue packing (KX_QUEUE_STORAGE_*).
bool layout_of(uint32_t storage, Layout &layout)
{
    if (storage == KX_QUEUE_STORAGE_YUV422_8)
        layout = Layout::yuv422_8;
    else if (storage == KX_QUEUE_STORAGE_YUV422_10)
        layout = Layout::yuv422_10;
    else
        return false;
    return true;
}

bool is_yuv_matrix(uint32_t type)
{
    return type >= memory::kMatrixType601Full && type <= memory::kMatrixType274Head;
}

} // namespace

uint64_t render_step_bytes(const QueueRender &step)
{
    Layout layout;
    if (!layout_of(step.storage, layout) || step.xsize == 0 || step.xsize % 2 || step.ysize == 0 ||
        step.xsize > render::kMaxImageSide || step.ysize > render::kMaxImageSide ||
        step.filter != kRenderFilterBilinear ||
        (step.matrixtype && !is_yuv_matrix(step.matrixtype)))
        return 0;
    return uint64_t{render::packed_line_bytes(layout, step.xsize)} * step.ysize;
}

void render_step(const PlayedPicture &picture, const QueueRender &step, uint8_t *dest)
{
    // 4:2:2 lines hold whole pixel pairs: a lone last pixel has no chroma
    // pair of its own and is left out.
    const uint32_t width = picture.width / 2 * 2;
    Layout source, target;
    if (width == 0 || picture.height == 0 ||
        !layout_of(static_cast<uint32_t>(picture.packing), source) ||
        !layout_of(step.storage, target))
        return;
    const int to = static_cast<int>(step.matrixtype);
    render::Matrix matrix;
    const bool convert =
        to && to != picture.matrix && render::preset_matrix(picture.matrix, to, true, matrix);
    const size_t pitch = render::packed_line_bytes(target, step.xsize);
    Image lines, band;
    band.width = step.xsize;
    uint32_t held_first = 0, held_second = 0;
    for (uint32_t y = 0; y < step.ysize; y += kBandLines) {
        band.height = std::min(kBandLines, step.ysize - y);
        band.pixels.resize(size_t{band.width} * band.height * 3);
        for (uint32_t row = 0; row < band.height; ++row) {
            // The source lines the scaler blends for this line, unpacked once
            // for as many lines as blend the same two.
            const render::Tap tap = render::bilinear_tap(y + row, step.ysize, picture.height);
            if (lines.pixels.empty() || tap.first != held_first || tap.second != held_second) {
                render::unpack(picture.bytes + size_t{tap.first} * picture.pitch, picture.pitch,
                               source, width, tap.second - tap.first + 1, lines);
                held_first = tap.first;
                held_second = tap.second;
            }
            render::scale_line_bilinear(lines.at(0, 0), lines.at(0, tap.second - tap.first), width,
                                        tap.weight, step.xsize, band.at(0, row));
        }
        if (convert)
            render::apply_matrix(band, matrix);
        render::pack(band, target, dest + size_t{y} * pitch, pitch);
    }
}

} // namespace kx::board
