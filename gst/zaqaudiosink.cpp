// zaqaudiosink: plays sound through an output jack. Beside a zaqsink on
// the same jack it hands its samples to that sink, which puts each frame's
// share into the frame's FIFO buffer; alone it drives the jack's FIFO
// itself, with black pictures, paced by the board.
#include "audio.h"
#include "board.h"
#include "elements.h"
#include "settings.h"
#include "stream.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>

#include <cstring>

GST_DEBUG_CATEGORY_STATIC(zaqaudiosink_debug);
#define GST_CAT_DEFAULT zaqaudiosink_debug

namespace zaqgst {

namespace {

// Samples a buffer may lie off the end of the previous one and still be
// taken as following it (timestamps are rounded): 40 ms.
constexpr int64_t kAlignmentSamples = kAudioRate / 25;

struct ZaqAudioSink {
    GstBaseSink parent;
    Stream *stream;
    unsigned channels;
    int64_t next;         // the stream sample after the last one written, -1 before the first
    int64_t played;       // alone: the stream sample the next frame starts at
    kx_fifo_buffer *held; // alone: the FIFO buffer waiting for its samples
    uint64_t reported;    // missing + dropped samples as last posted
    gint flushing;
};

struct ZaqAudioSinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(ZaqAudioSink, zaq_audio_sink, GST_TYPE_BASE_SINK)

ZaqAudioSink *sink_of(gpointer object) { return reinterpret_cast<ZaqAudioSink *>(object); }

void zaq_audio_sink_finalize(GObject *object)
{
    delete sink_of(object)->stream;
    G_OBJECT_CLASS(zaq_audio_sink_parent_class)->finalize(object);
}

gboolean zaq_audio_sink_start(GstBaseSink *base)
{
    ZaqAudioSink *self = sink_of(base);
    self->next = -1;
    self->played = 0;
    self->held = nullptr;
    self->reported = 0;
    g_atomic_int_set(&self->flushing, 0);
    self->stream->join(GST_ELEMENT(self), Exchange::kAudio);
    return TRUE;
}

gboolean zaq_audio_sink_stop(GstBaseSink *base)
{
    ZaqAudioSink *self = sink_of(base);
    if (self->held)
        kx_fifo_putbuffer(self->stream->kx(), self->stream->fifo(), self->held, nullptr);
    self->held = nullptr;
    self->stream->leave(Exchange::kAudio);
    self->stream->close();
    return TRUE;
}

gboolean zaq_audio_sink_set_caps(GstBaseSink *base, GstCaps *caps)
{
    ZaqAudioSink *self = sink_of(base);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps))
        return FALSE;
    self->channels = static_cast<unsigned>(GST_AUDIO_INFO_CHANNELS(&info));
    self->stream->exchange->configure(self->channels);
    self->next = -1;
    return TRUE;
}

// Alone: plays every frame whose samples are written (`last`: the rest,
// padded with silence); each getbuffer waits for a free FIFO buffer.
bool drive(ZaqAudioSink *self, bool last)
{
    Stream &stream = *self->stream;
    Exchange &exchange = *stream.exchange;
    if (!stream.is_open() && !stream.open(GST_ELEMENT(self), true))
        return false;
    if (!stream.start(GST_ELEMENT(self)))
        return false;
    while (!last || exchange.written() > self->played) {
        if (!self->held) {
            int result = kx_fifo_getbuffer(stream.kx(), stream.fifo(), &self->held, nullptr, 0);
            if (result != KX_OK || !self->held) {
                self->held = nullptr;
                GST_ELEMENT_ERROR(self, RESOURCE, WRITE,
                                  ("Jack %d takes no frame: %s", stream.format().jack, result_text(result).c_str()),
                                  (nullptr));
                return false;
            }
        }
        size_t samples = 0;
        int32_t *steps = fifo_audio(*self->held, samples);
        if (!last && exchange.written() < self->played + int64_t(samples))
            return true; // the frame waits for its samples
        if (steps)
            exchange.read(self->played, samples, steps, 0);
        self->played += int64_t(samples);
        FieldLines lines;
        if (field_lines(stream.format(), *self->held, lines))
            fill_black(lines, stream.format().packing.format);
        int result = kx_fifo_putbuffer(stream.kx(), stream.fifo(), self->held, nullptr);
        self->held = nullptr;
        if (result != KX_OK) {
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE,
                              ("Jack %d did not take the frame: %s", stream.format().jack, result_text(result).c_str()),
                              (nullptr));
            return false;
        }
    }
    return true;
}

// Samples the video sink found missing or dropped, posted when they grow.
void report(ZaqAudioSink *self)
{
    uint64_t missing = 0, dropped = 0;
    self->stream->exchange->counts(missing, dropped);
    if (missing + dropped == self->reported)
        return;
    self->reported = missing + dropped;
    GstStructure *s = gst_structure_new("zaqoem-audio", "missing", G_TYPE_UINT64, missing, "dropped", G_TYPE_UINT64,
                                        dropped, nullptr);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

GstFlowReturn zaq_audio_sink_render(GstBaseSink *base, GstBuffer *buffer)
{
    ZaqAudioSink *self = sink_of(base);
    Exchange &exchange = *self->stream->exchange;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_ERROR;
    const auto *samples = reinterpret_cast<const int32_t *>(map.data);
    size_t count = map.size / (sizeof(int32_t) * self->channels);
    // Stream sample n plays n / 48000 s of running time after the frame of
    // running time 0; a buffer right after the previous one follows it.
    GstClockTime running = gst_segment_to_running_time(&base->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    int64_t at = GST_CLOCK_TIME_IS_VALID(running) ? sample_at(running) : self->next < 0 ? 0 : self->next;
    if (self->next >= 0 && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) &&
        std::abs(at - self->next) <= kAlignmentSamples)
        at = self->next;
    bool ok = true;
    for (size_t taken = 0; ok && taken < count && !g_atomic_int_get(&self->flushing);) {
        size_t n =
            exchange.write(at + int64_t(taken), samples + taken * self->channels, count - taken, &self->flushing);
        taken += n;
        if (!exchange.attached(Exchange::kVideo))
            ok = drive(self, false);
    }
    gst_buffer_unmap(buffer, &map);
    self->next = at + int64_t(count);
    report(self);
    if (!ok)
        return GST_FLOW_ERROR;
    return g_atomic_int_get(&self->flushing) ? GST_FLOW_FLUSHING : GST_FLOW_OK;
}

gboolean zaq_audio_sink_event(GstBaseSink *base, GstEvent *event)
{
    ZaqAudioSink *self = sink_of(base);
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        self->stream->exchange->end_audio();
        if (!self->stream->exchange->attached(Exchange::kVideo) && self->next >= 0 && drive(self, true))
            kx_fifo_wait(self->stream->kx(), self->stream->fifo());
    }
    return GST_BASE_SINK_CLASS(zaq_audio_sink_parent_class)->event(base, event);
}

gboolean zaq_audio_sink_unlock(GstBaseSink *base)
{
    g_atomic_int_set(&sink_of(base)->flushing, 1);
    sink_of(base)->stream->exchange->wake();
    return TRUE;
}

gboolean zaq_audio_sink_unlock_stop(GstBaseSink *base)
{
    g_atomic_int_set(&sink_of(base)->flushing, 0);
    return TRUE;
}

void zaq_audio_sink_class_init(ZaqAudioSinkClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass *sink = GST_BASE_SINK_CLASS(klass);
    object->set_property = set_property<ZaqAudioSink>;
    object->get_property = get_property<ZaqAudioSink>;
    object->finalize = zaq_audio_sink_finalize;
    install_properties(object, 0, false);
    GstCaps *caps = audio_template_caps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(element, "zaqoem audio sink", "Sink/Audio/Hardware",
                                          "Plays sound through an output jack of a zaqoem board, with the "
                                          "pictures of a zaqsink on the same jack",
                                          "zaqoem developers");
    sink->start = zaq_audio_sink_start;
    sink->stop = zaq_audio_sink_stop;
    sink->set_caps = zaq_audio_sink_set_caps;
    sink->render = zaq_audio_sink_render;
    sink->event = zaq_audio_sink_event;
    sink->unlock = zaq_audio_sink_unlock;
    sink->unlock_stop = zaq_audio_sink_unlock_stop;
    GST_DEBUG_CATEGORY_INIT(zaqaudiosink_debug, "zaqaudiosink", 0, "zaqoem audio sink");
}

void zaq_audio_sink_init(ZaqAudioSink *self)
{
    self->stream = new Stream();
    self->stream->settings.jack = 0;
    self->channels = 2;
    self->next = -1;
    self->played = 0;
    self->held = nullptr;
    self->reported = 0;
    self->flushing = 0;
    // The samples go to the FIFO ahead of their time, as the frames do:
    // the board plays them on its clock.
    gst_base_sink_set_sync(GST_BASE_SINK(self), FALSE);
}

} // namespace

GType audio_sink_get_type() { return zaq_audio_sink_get_type(); }

} // namespace zaqgst
