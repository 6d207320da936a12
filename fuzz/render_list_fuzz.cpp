// Render command lists of any content, issued to the virtual board: a list
// is refused with an error or run, never executed outside board memory.
// Lists that parse get their image and table addresses pointed at real
// buffers (most of the time), so the kernels run on what the bytes say.
#include "board/render/walker.h"
#include "render/protocol.h"
#include "render/context.h"

#include <zaqoem.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Board {
    kx_handle kx = nullptr;
    kx_render_handle render = nullptr;
    kx_render_job job = nullptr;
    kx_render_buffer buffers[3] = {};

    Board()
    {
        setenv("ZAQ_VIRTUAL", "state=none", 1);
        kx = kx_open("PCI");
        if (!kx || kx_render_open(kx, &render) != KX_OK ||
            kx_render_begin(kx, render, &job) != KX_OK)
            std::abort();
        const uint32_t modes[3] = {0, 0x02000000, 4u << 16};
        for (int i = 0; i < 3; ++i) {
            kx_render_buffer_desc_v2 desc{64, 16, 0x10000, 0, modes[i], 0};
            if (kx_render_malloc(kx, render, &buffers[i], 2, 0, &desc) != KX_OK)
                std::abort();
        }
    }
};

using kx::board::render::Op;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Board board;
    kx_render_job job = board.job;
    std::vector<uint32_t> words(1 + size / 4 + 1, 0);
    words[0] = kx::render::protocol::kListMarker;
    std::memcpy(words.data() + 1, data, size / 4 * 4);
    if (words.size() > job->capacity)
        words.resize(job->capacity);

    std::vector<kx::board::render::Step> steps;
    if (kx::board::render::parse_list(words.data(), words.size(), steps) == KX_OK) {
        for (const auto &step : steps) {
            auto *payload = const_cast<uint32_t *>(step.payload);
            const bool image =
                step.op == Op::push_image || step.op == Op::push_mask || step.op == Op::pop_image;
            const bool table =
                step.op == Op::lut1d || step.op == Op::lut1d_normalized || step.op == Op::lut3d;
            if ((image || table) && payload[0] % 4 != 0) {
                const kx_render_buffer buffer = board.buffers[payload[0] % 3];
                payload[0] = buffer->offset;
            }
        }
    }
    if (kx_render_reuse(board.kx, board.render, job) != KX_OK)
        __builtin_trap();
    std::memcpy(job->list, words.data(), words.size() * 4);
    job->next = static_cast<uint32_t>(words.size() - 1);
    const int result = kx_render_issue(board.kx, board.render, job, nullptr);
    if (result < 0)
        __builtin_trap();
    return 0;
}
