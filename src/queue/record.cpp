#include "queue/record.h"

namespace kx::queue {

namespace {

// Where each of the eleven format values lives in a port slot's format
// words (slot word - 1).
constexpr unsigned kSlotOfValue[KX_QUEUE_FORMAT_VALUES] = {0, 1, 2, 3, 8, 9, 6, 7, 4, 10, 11};

// A port's sub-record in the video block.
using protocol::kFirstPortWord;
using protocol::kPortWords;
constexpr size_t kPortAddr = 0, kPortSize = 1, kPortFlags = 2;
static_assert(kFirstPortWord + KX_QUEUE_PORTS * kPortWords <= VideoBlock::kWords);

// Format values by their place in a port's sub-record: +3 to +5 only when
// the format is pending, +6 to +13 always (the last format given).
struct Placed {
    size_t offset;
    unsigned value;
};
constexpr Placed kPendingValues[] = {{3, 1}, {4, 2}, {5, 3}};
constexpr Placed kStoredValues[] = {{6, 0},  {7, 8},  {8, 6},  {9, 7},
                                    {10, 4}, {11, 5}, {12, 9}, {13, 10}};

uint32_t format_value(const PortSlot &slot, unsigned value) { return slot.format[kSlotOfValue[value]]; }

} // namespace

const char *type_name(uint32_t type)
{
    switch (type) {
    case KX_QUEUE_VIDEOOUTPUT: return "videooutput";
    case KX_QUEUE_VIDEOINPUT: return "videoinput";
    case KX_QUEUE_AUDIOOUTPUT: return "audiooutput";
    case KX_QUEUE_AUDIOINPUT: return "audioinput";
    default: return "unknown";
    }
}

void set_format(QueueWords &queue, unsigned port, const kx_queue_format &format)
{
    PortSlot &slot = queue.ports[port];
    for (unsigned value = 0; value < KX_QUEUE_FORMAT_VALUES; ++value)
        slot.format[kSlotOfValue[value]] = format.value[value];
    slot.format_pending = 1;
}

void set_cropping(QueueWords &queue, unsigned port, const uint32_t (&values)[4])
{
    PortSlot &slot = queue.ports[port];
    for (unsigned i = 0; i < 4; ++i)
        slot.cropping[i] = values[i];
    slot.cropping_pending = 1;
}

Carried place_video(const QueueWords &queue, const VideoFrame &frame, VideoBlock &block)
{
    block[4] = queue.type;
    block[7] = frame.count;
    block[10] = frame.timecode;
    block[11] = frame.a11;
    block[12] = frame.flags;
    block[13] = static_cast<uint32_t>(frame.userdata);
    block[14] = static_cast<uint32_t>(frame.userdata >> 32);
    block[15] = frame.a16;
    block[16] = frame.cookie;
    block[17] = static_cast<uint32_t>(frame.tick >> 32);
    block[18] = static_cast<uint32_t>(frame.tick);
    block[37] = frame.a15;

    Carried carried;
    for (unsigned port = 0; port < frame.count; ++port) {
        const PortSlot &slot = queue.ports[port];
        const size_t base = kFirstPortWord + kPortWords * port;
        uint32_t flags = frame.portflags[port];
        if (slot.format_pending) {
            flags |= KX_QUEUE_PORT_FORMAT;
            for (Placed placed : kPendingValues)
                block[base + placed.offset] = format_value(slot, placed.value);
            carried.format[port] = true;
        }
        if (slot.cropping_pending) {
            flags |= KX_QUEUE_PORT_CROPPING;
            for (size_t i = 0; i < 4; ++i)
                block[base + protocol::kPortCroppingWord + i] = slot.cropping[i];
            carried.cropping[port] = true;
        }
        block[base + kPortAddr] = frame.addr[port];
        block[base + kPortSize] = frame.size[port];
        block[base + kPortFlags] = flags;
        for (Placed placed : kStoredValues)
            block[base + placed.offset] = format_value(slot, placed.value);

        if (queue.render.pending) {
            const RenderStep &render = queue.render;
            block[protocol::kRenderAddr] = render.addr;
            block[protocol::kRenderXsize] = render.xsize;
            block[protocol::kRenderYsize] = render.ysize;
            block[protocol::kRenderParameter] = render.renderparam;
            block[protocol::kRenderStorage] = render.storage;
            block[protocol::kRenderMatrix] = render.matrixtype;
            carried.render = true;
        }
    }
    return carried;
}

void clear_carried(QueueWords &queue, const Carried &carried)
{
    for (unsigned port = 0; port < KX_QUEUE_PORTS; ++port) {
        if (carried.format[port])
            queue.ports[port].format_pending = 0;
        if (carried.cropping[port])
            queue.ports[port].cropping_pending = 0;
    }
    if (carried.render)
        queue.render.pending = 0;
}

} // namespace kx::queue
