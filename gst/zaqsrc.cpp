// zaqsrc: a live source of the frames an input jack's FIFO records,
// stamped with the board clock time of the tick each frame was captured at.
#include "anc_meta.h"
#include "board.h"
#include "clock.h"
#include "elements.h"
#include "settings.h"
#include "stream.h"
#include "timecode.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

// Each create call takes a filled buffer from the jack's FIFO, copies picture, ancillary data and
// timecode into a GstBuffer, and gives the FIFO buffer back before sending. If an audio element
// has joined the stream's exchange, the same frame's sound is pushed there with the picture's time
// stamps. Start opens the FIFO, from which the caps are then answered, and recording is started by
// create. The pad probe passes the end of the stream on to the exchange.
GST_DEBUG_CATEGORY_STATIC(zaqsrc_debug);
#define GST_CAT_DEFAULT zaqsrc_debug

namespace zaqgst {

namespace {

struct ZaqSrc {
    // Has to stay the first member, since GObject casts between the instance and its parent.
    GstPushSrc parent;
    Stream *stream;
    GstVideoInfo info;
    // Counts frames sent and becomes the buffer offset. Frames the board dropped do not advance
    // it; they show only in the ticks.
    uint64_t frames;
    int64_t last_tick; // of the previous frame, -1 before the first
    gint flushing;     // set while the element is asked to unblock
};

struct ZaqSrcClass {
    GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(ZaqSrc, zaq_src, GST_TYPE_PUSH_SRC)

ZaqSrc *src_of(gpointer object) { return reinterpret_cast<ZaqSrc *>(object); }

void zaq_src_finalize(GObject *object)
{
    ZaqSrc *self = src_of(object);
    delete self->stream;
    G_OBJECT_CLASS(zaq_src_parent_class)->finalize(object);
}

gboolean zaq_src_start(GstBaseSrc *base)
{
    ZaqSrc *self = src_of(base);
    self->frames = 0;
    self->last_tick = -1;
    g_atomic_int_set(&self->flushing, 0);
    gst_video_info_init(&self->info);
    self->stream->join(GST_ELEMENT(self), Exchange::kVideo);
    // Unlike the audio source, which waits until its first capture, this one opens the jack here,
    // so a jack that cannot be opened fails the state change.
    return self->stream->open(GST_ELEMENT(self), false);
}

gboolean zaq_src_stop(GstBaseSrc *base)
{
    src_of(base)->stream->leave(Exchange::kVideo);
    src_of(base)->stream->close();
    return TRUE;
}

GstCaps *zaq_src_get_caps(GstBaseSrc *base, GstCaps *filter) { return src_of(base)->stream->caps(filter); }

gboolean zaq_src_set_caps(GstBaseSrc *base, GstCaps *caps)
{
    ZaqSrc *self = src_of(base);
    // The parsed info sizes the buffers and maps the frames in create; caps that do not parse are
    // refused.
    return gst_video_info_from_caps(&self->info, caps);
}

gboolean zaq_src_query(GstBaseSrc *base, GstQuery *query)
{
    ZaqSrc *self = src_of(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && self->stream->is_open()) {
        // A frame is whole one frame after its capture began; the FIFO
        // holds at most its buffers' worth.
        GstClockTime frame = self->stream->format().frame_duration();
        GST_OBJECT_LOCK(self);
        int buffers = self->stream->settings.buffers;
        GST_OBJECT_UNLOCK(self);
        // With 40 ms frames and 4 buffers this answers a minimum of 40 ms and a maximum of 160 ms.
        // While the stream is closed there is no format to reckon from, and the parent answers.
        gst_query_set_latency(query, TRUE, frame, frame * static_cast<GstClockTime>(buffers));
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(zaq_src_parent_class)->query(base, query);
}

// The end of the stream ends the sound the audio source takes from it.
GstPadProbeReturn on_eos(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    ZaqSrc *self = src_of(data);
    // The probe sees every downstream event, but only EOS matters here. The event itself travels
    // on unchanged; the audio source's pop then returns kEnded and it sends its own EOS.
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS && self->stream->exchange)
        self->stream->exchange->end_video();
    return GST_PAD_PROBE_OK;
}

gboolean zaq_src_unlock(GstBaseSrc *base)
{
    // Only the flag is needed, as create waits in next_input, which is given its address; there is
    // no pop to wake as in the audio source.
    g_atomic_int_set(&src_of(base)->flushing, 1);
    return TRUE;
}

gboolean zaq_src_unlock_stop(GstBaseSrc *base)
{
    g_atomic_int_set(&src_of(base)->flushing, 0);
    return TRUE;
}

void attach_timecode(ZaqSrc *self, GstBuffer *out, uint32_t word)
{
    const JackFormat &format = self->stream->format();
    Timecode tc;
    // A word that does not decode leaves the buffer without timecode rather than with a false
    // 00:00:00:00.
    if (!timecode_of_word(word, format.nominal_fps(), tc))
        return;
    int flags = (tc.drop_frame ? GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME : 0) |
                (format.interleaved ? GST_VIDEO_TIME_CODE_FLAGS_INTERLACED : 0);
    // The meta gets the exact rate as a fraction, whereas the word was decoded with the nominal
    // whole rate. The null is the daily jam time, which is not known here, and the final 0 is the
    // field count.
    gst_buffer_add_video_time_code_meta_full(out, format.fps_n, format.fps_d, nullptr,
                                             static_cast<GstVideoTimeCodeFlags>(flags), tc.hours, tc.minutes,
                                             tc.seconds, tc.frames, 0);
}

GstFlowReturn zaq_src_create(GstPushSrc *push, GstBuffer **out)
{
    ZaqSrc *self = src_of(push);
    Stream &stream = *self->stream;
    if (!stream.start(GST_ELEMENT(self)))
        return GST_FLOW_ERROR;
    kx_fifo_buffer *fifo_buffer = nullptr;
    GstFlowReturn flow = stream.next_input(GST_ELEMENT(self), &self->flushing, &fifo_buffer);
    // No FIFO buffer is held at this point, so there is nothing to give back.
    if (flow != GST_FLOW_OK)
        return flow;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&self->info), nullptr);
    FieldLines lines;
    GstVideoFrame frame;
    // The chain stops at the first failure, so the frame is mapped, and needs unmapping, only when
    // copied is true. A failure is not reported yet, because the FIFO buffer must still be
    // returned below.
    bool copied = buffer && field_lines(stream.format(), *fifo_buffer, lines) &&
                  gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_WRITE);
    if (copied) {
        fifo_to_frame(lines, static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
                      static_cast<size_t>(GST_VIDEO_FRAME_HEIGHT(&frame)));
        gst_video_frame_unmap(&frame);
    }
    // Widened through uint32_t so that a tick with its top bit set stays positive and cannot be
    // taken for the -1 of last_tick.
    int64_t tick = static_cast<uint32_t>(fifo_buffer->tick);
    GstClockTime running = stream.running_time_of(GST_ELEMENT(self), *fifo_buffer);
    GstClockTime duration = stream.format().frame_duration();
    if (stream.exchange->attached(Exchange::kAudio)) {
        // Takes the picture's running time, duration and tick, so the audio source's buffer is
        // stamped exactly like this one. The steps are copied because the FIFO buffer is soon
        // handed back.
        AudioFrame sound{running, duration, tick, 0, {}};
        if (const int32_t *steps = fifo_audio(*fifo_buffer, sound.samples))
            sound.steps.assign(steps, steps + sound.samples * kFifoAudioChannels);
        stream.exchange->push(std::move(sound));
    }
    if (buffer)
        read_anc(stream.kx(), stream.fifo(), fifo_buffer, buffer, stream.format().fields == 2);
    // Read out now, since the FIFO may refill the buffer once kx_fifo_putbuffer has it.
    uint32_t timecode = static_cast<uint32_t>(fifo_buffer->ltc_tc);
    int result = kx_fifo_putbuffer(stream.kx(), stream.fifo(), fifo_buffer, nullptr);
    if (!copied || result != KX_OK) {
        // The buffer has not been passed to the caller yet, so it is released here; it is null if
        // the allocation failed.
        if (buffer)
            gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ,
                          ("Jack %d's frame could not be taken: %s", stream.format().jack,
                           copied ? result_text(result).c_str() : "the FIFO's frame does not fit the caps"),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    GST_BUFFER_PTS(buffer) = running;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = duration;
    GST_BUFFER_OFFSET(buffer) = self->frames;
    GST_BUFFER_OFFSET_END(buffer) = self->frames + 1;
    // A frame the board dropped (the FIFO was full) leaves a gap.
    if (self->last_tick < 0 || tick - self->last_tick > stream.format().fields)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    // Updated after the gap test, which compares with the previous frame: with 2 fields a frame, a
    // step from tick 100 to 102 is continuous and one to 104 is marked DISCONT.
    self->last_tick = tick;
    attach_timecode(self, buffer, timecode);
    ++self->frames;
    // The 0 says that this element skipped no frames itself; the sink passes its own count there.
    stream.report_drops(GST_ELEMENT(self), 0, running, duration);
    *out = buffer;
    return GST_FLOW_OK;
}

void zaq_src_class_init(ZaqSrcClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *src = GST_BASE_SRC_CLASS(klass);
    object->set_property = set_property<ZaqSrc>;
    object->get_property = get_property<ZaqSrc>;
    object->finalize = zaq_src_finalize;
    // The 1 agrees with settings.jack as set in init.
    install_properties(object, 1, true);
    GstCaps *caps = template_caps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(element, "zaqoem video source", "Source/Video/Hardware",
                                          "Records video from an input jack of a zaqoem board", "zaqoem developers");
    element->provide_clock = provide_clock<ZaqSrc>;
    src->start = zaq_src_start;
    src->stop = zaq_src_stop;
    src->get_caps = zaq_src_get_caps;
    src->set_caps = zaq_src_set_caps;
    src->query = zaq_src_query;
    src->unlock = zaq_src_unlock;
    src->unlock_stop = zaq_src_unlock_stop;
    GST_PUSH_SRC_CLASS(klass)->create = zaq_src_create;
    GST_DEBUG_CATEGORY_INIT(zaqsrc_debug, "zaqsrc", 0, "zaqoem video source");
}

void zaq_src_init(ZaqSrc *self)
{
    self->stream = new Stream();
    self->flushing = 0;
    self->stream->settings.jack = 1;
    self->frames = 0;
    self->last_tick = -1;
    gst_video_info_init(&self->info);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    // The probe gets self without a reference, which holds because the pad belongs to the element.
    gst_pad_add_probe(GST_BASE_SRC_PAD(self), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, on_eos, self, nullptr);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    // The pipeline asks only elements with the PROVIDE_CLOCK flag for a clock, so provide_clock in
    // class_init depends on it.
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_PROVIDE_CLOCK | GST_ELEMENT_FLAG_SOURCE);
}

} // namespace

// The type function the macro defines is local to the unnamed namespace; this one makes it
// reachable from other files.
GType src_get_type() { return zaq_src_get_type(); }

} // namespace zaqgst
