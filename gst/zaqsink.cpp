// zaqsink: plays video through an output jack's FIFO, each frame at the
// board tick of its running time (plus the pipeline latency), paced by the
// board clock the element provides.
#include "anc_meta.h"
#include "board.h"
#include "audio.h"
#include "clock.h"
#include "elements.h"
#include "settings.h"
#include "stream.h"
#include "timecode.h"

#include <gst/base/gstbasesink.h>
#include <gst/video/video.h>

#include <cstring>

GST_DEBUG_CATEGORY_STATIC(zaqsink_debug);
#define GST_CAT_DEFAULT zaqsink_debug

namespace zaqgst {

namespace {

// Frames handed to the FIFO ahead of the time they play, unless the
// render-delay property says otherwise: the sink renders this much before
// each frame's time.
constexpr int kAheadFrames = 2;

struct ZaqSink {
    GstBaseSink parent;
    Stream *stream;
    GstVideoInfo info;
    uint64_t frames;     // handed to the FIFO
    uint64_t skipped;    // not handed over because their tick had passed
    uint64_t anc_lost;   // ancillary packets that did not fit a frame
    gboolean refused;    // the caps upstream offered were refused (said once), under the object lock
    int64_t next_sample; // the stream sample after the last frame's, -1 before the first
};

struct ZaqSinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(ZaqSink, zaq_sink, GST_TYPE_BASE_SINK)

ZaqSink *sink_of(gpointer object) { return reinterpret_cast<ZaqSink *>(object); }

void zaq_sink_finalize(GObject *object)
{
    delete sink_of(object)->stream;
    G_OBJECT_CLASS(zaq_sink_parent_class)->finalize(object);
}

gboolean zaq_sink_start(GstBaseSink *base)
{
    ZaqSink *self = sink_of(base);
    self->frames = self->skipped = self->anc_lost = 0;
    GST_OBJECT_LOCK(self);
    self->refused = FALSE;
    GST_OBJECT_UNLOCK(self);
    gst_video_info_init(&self->info);
    self->next_sample = -1;
    self->stream->join(GST_ELEMENT(self), Exchange::kVideo);
    return self->stream->open(GST_ELEMENT(self), true);
}

gboolean zaq_sink_stop(GstBaseSink *base)
{
    sink_of(base)->stream->leave(Exchange::kVideo);
    sink_of(base)->stream->close();
    return TRUE;
}

GstCaps *zaq_sink_get_caps(GstBaseSink *base, GstCaps *filter)
{
    ZaqSink *self = sink_of(base);
    Stream &stream = *self->stream;
    GstCaps *result = stream.caps(filter);
    // Upstream asks with what it can give and the jack plays none of it:
    // upstream fails with "not negotiated". Say why first, naming both
    // sides, so that this is the error an application shows.
    if (filter && gst_caps_is_empty(result) && stream.is_open()) {
        GST_OBJECT_LOCK(self);
        bool said = self->refused;
        self->refused = TRUE;
        GST_OBJECT_UNLOCK(self);
        if (!said) {
            GstCaps *caps = stream.caps(nullptr);
            gchar *wanted = gst_caps_to_string(caps), *offered = gst_caps_to_string(filter);
            gst_caps_unref(caps);
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                              ("Jack %d plays %s, but upstream offers %s", stream.format().jack, wanted, offered),
                              ("%s; set the jack's mode (property mode) or convert upstream (videoconvert, "
                               "videoscale, videorate)",
                               stream.format().text().c_str()));
            g_free(wanted);
            g_free(offered);
        }
    }
    return result;
}

gboolean zaq_sink_set_caps(GstBaseSink *base, GstCaps *caps)
{
    ZaqSink *self = sink_of(base);
    GstCaps *jack = self->stream->format().caps();
    bool fits = jack && gst_caps_can_intersect(caps, jack) && gst_video_info_from_caps(&self->info, caps);
    if (!fits) {
        gchar *wanted = jack ? gst_caps_to_string(jack) : g_strdup("nothing"), *given = gst_caps_to_string(caps);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("Jack %d plays %s, not %s", self->stream->format().jack, wanted, given), (nullptr));
        g_free(wanted);
        g_free(given);
    }
    if (jack)
        gst_caps_unref(jack);
    if (!fits)
        return FALSE;
    GstClockTime frame = self->stream->format().frame_duration();
    if (gst_base_sink_get_render_delay(base) == 0) // else the application chose it
        gst_base_sink_set_render_delay(base, kAheadFrames * frame);
    gst_base_sink_set_max_lateness(base, static_cast<gint64>(frame));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
    return TRUE;
}

// Caps are accepted when they do not contradict the jack's: what they
// leave out (a file's missing field order, say) is the jack's.
gboolean zaq_sink_query(GstBaseSink *base, GstQuery *query)
{
    if (GST_QUERY_TYPE(query) != GST_QUERY_ACCEPT_CAPS)
        return GST_BASE_SINK_CLASS(zaq_sink_parent_class)->query(base, query);
    GstCaps *caps = nullptr;
    gst_query_parse_accept_caps(query, &caps);
    GstCaps *jack = sink_of(base)->stream->caps(nullptr);
    gst_query_set_accept_caps_result(query, gst_caps_can_intersect(caps, jack));
    gst_caps_unref(jack);
    return TRUE;
}

// The tick a frame of running time `running` plays at, or -1 to play it
// next in order (no clock, no sync or no timestamp).
int64_t tick_at(ZaqSink *self, GstClockTime running)
{
    GstBaseSink *base = GST_BASE_SINK(self);
    GstClock *clock = GST_ELEMENT_CLOCK(self);
    if (!gst_base_sink_get_sync(base) || !clock || !GST_CLOCK_TIME_IS_VALID(running))
        return -1;
    GstClockTime at = gst_element_get_base_time(GST_ELEMENT(self)) + running + gst_base_sink_get_latency(base);
    GstClockTime board_time = board_time_of(self->stream->board(), clock, at);
    return GST_CLOCK_TIME_IS_VALID(board_time) ? self->stream->tick_of(board_time) : -1;
}

// The frame's sound: the samples of the frame's time from the audio
// element on the jack (stream sample 0 plays at the tick of running time
// 0), else silence.
void fill_audio(ZaqSink *self, kx_fifo_buffer &fifo_buffer, int64_t tick, GstClockTime running)
{
    Stream &stream = *self->stream;
    size_t samples = 0;
    int32_t *steps = fifo_audio(fifo_buffer, samples);
    if (!steps)
        return;
    int64_t start = tick >= 0 ? tick_at(self, 0) : -1;
    int64_t at = start >= 0 ? samples_before(tick, stream.rate_n(), stream.rate_d()) -
                                  samples_before(start, stream.rate_n(), stream.rate_d())
                 : self->next_sample >= 0           ? self->next_sample
                 : GST_CLOCK_TIME_IS_VALID(running) ? sample_at(running)
                                                    : 0;
    self->next_sample = at + int64_t(samples);
    // The frame must reach the FIFO before its tick: the audio may take a
    // frame's time to arrive.
    gint64 deadline = g_get_monotonic_time() + gint64(stream.format().frame_duration() / GST_USECOND);
    if (!stream.exchange->read(at, samples, steps, deadline))
        std::memset(steps, 0, samples * kFifoAudioChannels * sizeof(int32_t));
}

// The timecode the frame carries: its own, else the frame count of its
// running time from 00:00:00:00.
uint32_t timecode_word(ZaqSink *self, GstBuffer *buffer, GstClockTime running)
{
    const JackFormat &format = self->stream->format();
    uint32_t word = 0;
    if (GstVideoTimeCodeMeta *meta = gst_buffer_get_video_time_code_meta(buffer)) {
        const Timecode tc{meta->tc.hours, meta->tc.minutes, meta->tc.seconds, meta->tc.frames,
                          (meta->tc.config.flags & GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME) != 0};
        return word_of_timecode(tc, format.nominal_fps(), word) ? word : 0;
    }
    uint64_t n = GST_CLOCK_TIME_IS_VALID(running)
                     ? gst_util_uint64_scale_round(running, format.fps_n, GST_SECOND * format.fps_d)
                     : self->frames;
    // Counted as the board labels frames: drop-frame at 29.97 and 59.94 Hz.
    if (kx_frames2tc(nullptr, static_cast<int64_t>(n), static_cast<int>(format.nominal_fps()), format.fps_d == 1001,
                     &word) != KX_OK)
        return 0;
    return word;
}

GstFlowReturn zaq_sink_render(GstBaseSink *base, GstBuffer *buffer)
{
    ZaqSink *self = sink_of(base);
    Stream &stream = *self->stream;
    if (!stream.start(GST_ELEMENT(self)))
        return GST_FLOW_ERROR;
    GstClockTime running = gst_segment_to_running_time(&base->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    int64_t tick = GST_CLOCK_TIME_IS_VALID(running) ? tick_at(self, running) : -1;
    if (tick >= 0) {
        int now = 0;
        uint32_t high = 0, low = 0;
        bool read = kx_currenttime(stream.kx(), 0, &now, &high, &low) == KX_OK;
        GST_LOG_OBJECT(self, "frame of running time %" GST_TIME_FORMAT " plays at tick %" G_GINT64_FORMAT ", now %d",
                       GST_TIME_ARGS(running), tick, now);
        if (read && tick <= now) {
            ++self->skipped; // its tick has passed: playing it would push every later frame back
            stream.report_drops(GST_ELEMENT(self), self->skipped, running, GST_BUFFER_DURATION(buffer));
            return GST_FLOW_OK;
        }
    }
    kx_fifo_buffer *fifo_buffer = nullptr;
    kx_fifo_bufferinfo timing{};
    timing.size = KX_FIFO_BUFFERINFO_BYTES;
    timing.when = static_cast<int32_t>(tick);
    int result = tick >= 0 ? kx_fifo_getbuffer(stream.kx(), stream.fifo(), &fifo_buffer, &timing, KX_FIFO_FLAG_TIMED)
                           : kx_fifo_getbuffer(stream.kx(), stream.fifo(), &fifo_buffer, nullptr, 0);
    if (result != KX_OK || !fifo_buffer) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE,
                          ("Jack %d takes no frame: %s", stream.format().jack, result_text(result).c_str()), (nullptr));
        return GST_FLOW_ERROR;
    }
    FieldLines lines;
    GstVideoFrame frame;
    bool copied = field_lines(stream.format(), *fifo_buffer, lines) &&
                  gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_READ);
    if (copied) {
        frame_to_fifo(static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
                      static_cast<size_t>(GST_VIDEO_FRAME_HEIGHT(&frame)), lines);
        gst_video_frame_unmap(&frame);
    }
    fill_audio(self, *fifo_buffer, tick, running);
    const JackFormat &format = stream.format();
    unsigned lost =
        write_anc(stream.kx(), stream.fifo(), fifo_buffer, buffer, format.fields == 2, !format.standard_definition());
    if (lost && self->anc_lost == 0) // said once: a stream that has them has them on every frame
        GST_ELEMENT_WARNING(self, STREAM, ENCODE,
                            ("Jack %d dropped %u ancillary packets of a frame", format.jack, lost),
                            ("longer than %d bytes, or more than the frame's ANC list holds", KX_FIFO_ANC_MAXDATA));
    self->anc_lost += lost;
    uint32_t tc = timecode_word(self, buffer, running);
    fifo_buffer->ltc_tc = fifo_buffer->vitc_tc = fifo_buffer->vitc_tc2 = static_cast<int32_t>(tc);
    result = kx_fifo_putbuffer(stream.kx(), stream.fifo(), fifo_buffer, nullptr);
    if (!copied || result != KX_OK) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE,
                          ("Jack %d did not take the frame: %s", stream.format().jack,
                           copied ? result_text(result).c_str() : "the buffer does not fit the FIFO's frame"),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    ++self->frames;
    stream.report_drops(GST_ELEMENT(self), self->skipped, running, GST_BUFFER_DURATION(buffer));
    return GST_FLOW_OK;
}

gboolean zaq_sink_event(GstBaseSink *base, GstEvent *event)
{
    ZaqSink *self = sink_of(base);
    // At the end the frames queued ahead still play before EOS is posted.
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && self->stream->started())
        kx_fifo_wait(self->stream->kx(), self->stream->fifo());
    return GST_BASE_SINK_CLASS(zaq_sink_parent_class)->event(base, event);
}

void zaq_sink_class_init(ZaqSinkClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass *sink = GST_BASE_SINK_CLASS(klass);
    object->set_property = set_property<ZaqSink>;
    object->get_property = get_property<ZaqSink>;
    object->finalize = zaq_sink_finalize;
    install_properties(object, 0, false);
    GstCaps *caps = template_caps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(element, "zaqoem video sink", "Sink/Video/Hardware",
                                          "Plays video through an output jack of a zaqoem board", "zaqoem developers");
    element->provide_clock = provide_clock<ZaqSink>;
    sink->start = zaq_sink_start;
    sink->stop = zaq_sink_stop;
    sink->get_caps = zaq_sink_get_caps;
    sink->set_caps = zaq_sink_set_caps;
    sink->query = zaq_sink_query;
    sink->render = zaq_sink_render;
    sink->event = zaq_sink_event;
    GST_DEBUG_CATEGORY_INIT(zaqsink_debug, "zaqsink", 0, "zaqoem video sink");
}

void zaq_sink_init(ZaqSink *self)
{
    self->stream = new Stream();
    self->stream->settings.jack = 0;
    self->frames = self->skipped = self->anc_lost = 0;
    self->refused = FALSE;
    self->next_sample = -1;
    gst_video_info_init(&self->info);
    gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_PROVIDE_CLOCK | GST_ELEMENT_FLAG_SINK);
}

} // namespace

GType sink_get_type() { return zaq_sink_get_type(); }

} // namespace zaqgst
