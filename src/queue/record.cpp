/*
 * Keeps the format, cropping and render step set on a queue until a video frame carries them, and
 * packs that frame into the request block. set_format and set_cropping store values in a port's
 * slot and raise its pending flag. place_video copies the frame and the pending settings into the
 * block, leaves the record as it is and returns what it carried. clear_carried takes that result
 * and lowers just those flags, so it belongs after the driver has accepted the block; without that
 * call the settings go out again with the next frame.
 */
#include "queue/record.h"

namespace kx::queue {

namespace {

// Where each of the eleven format values lives in a port slot's format
// words (slot word - 1).
constexpr unsigned kSlotOfValue[KX_QUEUE_FORMAT_VALUES] = {0, 1, 2, 3, 8, 9, 6, 7, 4, 10, 11};

// A port's sub-record in the video block.
using namespace protocol;
// place_video writes by computed index, so the last port's sub-record must still end inside the
// block.
static_assert(kFirstPortWord + KX_QUEUE_PORTS * kPortWords <= VideoBlock::kWords);

// Format values by their place in a port's sub-record: +3 to +5 only when
// the format is pending, +6 to +13 always (the last format given).
struct Placed {
    size_t offset;
    unsigned value;
};
constexpr Placed kPendingValues[] = {{kPortYsize, KX_QUEUE_FORMAT_YSIZE},
                                     {kPortStorage, KX_QUEUE_FORMAT_STORAGE},
                                     {kPortPitch, KX_QUEUE_FORMAT_PITCH}};
// The second number is the caller's value index, not a slot index: {11, 5} reads slot.format[9],
// since kSlotOfValue[5] is 9, and goes to word base + 11.
constexpr Placed kStoredValues[] = {{kPortXsize, KX_QUEUE_FORMAT_XSIZE},
                                    {7, 8},
                                    {8, 6},
                                    {9, 7},
                                    {10, 4},
                                    {11, 5},
                                    {12, 9},
                                    {13, 10}};

uint32_t format_value(const PortSlot &slot, unsigned value)
{
    return slot.format[kSlotOfValue[value]];
}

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
    // No entry of kSlotOfValue is 5, so format[5] keeps its zero. A second call before the next
    // frame simply overwrites the first.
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
    block[kItemType] = queue.type;
    block[kVideoCount] = frame.count;
    block[kVideoTimecode] = frame.timecode;
    block[kVideoArg11] = frame.a11;
    block[kVideoFlags] = frame.flags;
    block[kVideoUserdataLow] = static_cast<uint32_t>(frame.userdata);
    block[kVideoUserdataHigh] = static_cast<uint32_t>(frame.userdata >> 32);
    block[kVideoArg16] = frame.a16;
    block[kVideoCookie] = frame.cookie;
    block[kVideoTickAskedHigh] = static_cast<uint32_t>(frame.tick >> 32);
    block[kVideoTickAskedLow] = static_cast<uint32_t>(frame.tick);
    block[kVideoArg15] = frame.a15;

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
                block[base + kPortCroppingWord + i] = slot.cropping[i];
            carried.cropping[port] = true;
        }
        block[base + kPortAddr] = frame.addr[port];
        block[base + kPortSize] = frame.size[port];
        block[base + kPortFlags] = flags;
        for (Placed placed : kStoredValues)
            block[base + placed.offset] = format_value(slot, placed.value);

        // Standing inside the port loop, this is skipped for a frame with count 0, whose render
        // step stays pending; further ports write the same words again.
        if (queue.render.pending) {
            const RenderStep &render = queue.render;
            block[kRenderAddr] = render.addr;
            block[kRenderXsize] = render.xsize;
            block[kRenderYsize] = render.ysize;
            block[kRenderParameter] = render.renderparam;
            block[kRenderStorage] = render.storage;
            block[kRenderMatrix] = render.matrixtype;
            carried.render = true;
        }
    }
    return carried;
}

void clear_carried(QueueWords &queue, const Carried &carried)
{
    // Covers all ports, not just the frame's count: the entries beyond it are false in Carried, so
    // settings on ports the frame did not use stay pending.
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
