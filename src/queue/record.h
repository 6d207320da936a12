// The host-side record of a queue and the packing of its video block: the
// per-port format and cropping and the render step that travel once with the
// next frame. No driver in here.
#pragma once

#include "core/request.h"
#include "queue/protocol.h"
#include "stats/stream_stats.h"
#include "zaqoem/queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kx::queue {

// A port slot: a format-pending flag, the last format given (in the slot's
// own order), a cropping-pending flag and the four cropping values.
struct PortSlot {
    uint32_t format_pending;
    uint32_t format[12]; // slot words 1-12; word 6 is never written
    uint32_t cropping_pending;
    uint32_t cropping[4];
};
static_assert(sizeof(PortSlot) == 18 * 4);

struct RenderStep {
    uint32_t pending;
    uint32_t addr, storage, xsize, ysize, renderparam, matrixtype;
};
static_assert(sizeof(RenderStep) == 7 * 4);

// The 81 words of a queue, zeroed at open.
struct QueueWords {
    uint32_t flags;
    uint32_t type;
    PortSlot ports[KX_QUEUE_PORTS];
    RenderStep render;
};
static_assert(offsetof(QueueWords, ports) == 2 * 4 && offsetof(QueueWords, render) == 74 * 4 &&
              sizeof(QueueWords) == 81 * 4);

using VideoBlock = core::Request<protocol::kVideoBytes>;

// One frame as kx_queue_video describes it.
struct VideoFrame {
    uint32_t cookie;
    uint32_t flags;
    uint64_t userdata;
    unsigned count; // at most KX_QUEUE_PORTS
    const uint32_t *addr, *size, *portflags;
    uint32_t timecode;
    uint32_t a11, a15, a16;
    uint64_t tick;
};

// What a block carried of the pending settings, to be cleared once the
// driver has taken it.
struct Carried {
    bool format[KX_QUEUE_PORTS] = {};
    bool cropping[KX_QUEUE_PORTS] = {};
    bool render = false;
};

const char *type_name(uint32_t type);

void set_format(QueueWords &queue, unsigned port, const kx_queue_format &format);
void set_cropping(QueueWords &queue, unsigned port, const uint32_t (&values)[4]);

// Builds the video block of `frame` with the queue's pending settings.
Carried place_video(const QueueWords &queue, const VideoFrame &frame, VideoBlock &block);
void clear_carried(QueueWords &queue, const Carried &carried);

} // namespace kx::queue

// The record behind the opaque kx_queue.
struct kx_queue {
    kx::queue::QueueWords words{};
    std::atomic<bool> holds_mapping{false}; // the use of the mapped memory taken at open
    bool driver_closed = false;             // the driver's queue is gone (a close half done)
    kx::stats::Stream stats;
};
