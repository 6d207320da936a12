// zaqaudiosrc: a live source of the sound an input jack records, one
// buffer a frame with exactly the frame's samples, stamped as its picture.
// Beside a zaqsrc on the same jack it takes each frame's sound from that
// source; alone it drives the jack's FIFO itself.
#include "audio.h"
#include "board.h"
#include "elements.h"
#include "settings.h"
#include "stream.h"

#include <gst/audio/audio.h>
#include <gst/base/gstpushsrc.h>

// Each create call obtains one AudioFrame, either popped from the stream's exchange or read by
// capture, converts its steps to interleaved 32-bit samples and sends them as one buffer. Start
// only joins the exchange; the FIFO is opened by the first capture and closed by stop. The caps
// set the channel count that sizes each buffer. Unlock and the waits inside pop and next_input
// share the flushing flag, which is how a blocked create is released.
GST_DEBUG_CATEGORY_STATIC(zaqaudiosrc_debug);
#define GST_CAT_DEFAULT zaqaudiosrc_debug

namespace zaqgst {

namespace {

struct ZaqAudioSrc {
    // GObject treats a pointer to the instance as a pointer to its parent, so this member has to
    // stay first.
    GstPushSrc parent;
    // Owned: made in init, deleted in finalize. GObject allocates the instance without running C++
    // constructors, hence a pointer rather than a member.
    Stream *stream;
    unsigned channels;
    int64_t last_tick; // of the previous frame, -1 before the first
    uint64_t samples;  // sent
    uint64_t reported; // frames lost as last posted
    uint64_t lost;     // frames lost: dropped by the exchange or by the board
    // Set and cleared atomically, because unlock is called from another thread than the create it
    // interrupts.
    gint flushing;
};

struct ZaqAudioSrcClass {
    GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(ZaqAudioSrc, zaq_audio_src, GST_TYPE_PUSH_SRC)

ZaqAudioSrc *src_of(gpointer object) { return reinterpret_cast<ZaqAudioSrc *>(object); }

void zaq_audio_src_finalize(GObject *object)
{
    delete src_of(object)->stream;
    G_OBJECT_CLASS(zaq_audio_src_parent_class)->finalize(object);
}

gboolean zaq_audio_src_start(GstBaseSrc *base)
{
    ZaqAudioSrc *self = src_of(base);
    self->last_tick = -1;
    self->samples = self->reported = self->lost = 0;
    g_atomic_int_set(&self->flushing, 0);
    self->stream->join(GST_ELEMENT(self), Exchange::kAudio);
    return TRUE;
}

gboolean zaq_audio_src_stop(GstBaseSrc *base)
{
    ZaqAudioSrc *self = src_of(base);
    self->stream->leave(Exchange::kAudio);
    self->stream->close();
    return TRUE;
}

gboolean zaq_audio_src_set_caps(GstBaseSrc *base, GstCaps *caps)
{
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps))
        return FALSE;
    src_of(base)->channels = static_cast<unsigned>(GST_AUDIO_INFO_CHANNELS(&info));
    return TRUE;
}

GstCaps *zaq_audio_src_fixate(GstBaseSrc *base, GstCaps *caps)
{
    caps = gst_caps_make_writable(caps);
    // Where the caps leave the channel count open, the value nearest 2 is taken before the parent
    // fixes the remaining fields. The caps are made writable first because they may be shared.
    gst_structure_fixate_field_nearest_int(gst_caps_get_structure(caps, 0), "channels", 2);
    return GST_BASE_SRC_CLASS(zaq_audio_src_parent_class)->fixate(base, caps);
}

gboolean zaq_audio_src_unlock(GstBaseSrc *base)
{
    // The flag goes up before the wake, so that a pop roused by it finds the flag set.
    g_atomic_int_set(&src_of(base)->flushing, 1);
    if (src_of(base)->stream->exchange)
        src_of(base)->stream->exchange->wake();
    return TRUE;
}

gboolean zaq_audio_src_unlock_stop(GstBaseSrc *base)
{
    g_atomic_int_set(&src_of(base)->flushing, 0);
    return TRUE;
}

// Alone: the next captured frame's sound, from the FIFO.
GstFlowReturn capture(ZaqAudioSrc *self, AudioFrame &sound)
{
    Stream &stream = *self->stream;
    if (!stream.is_open() && !stream.open(GST_ELEMENT(self), false))
        return GST_FLOW_ERROR;
    if (!stream.start(GST_ELEMENT(self)))
        return GST_FLOW_ERROR;
    kx_fifo_buffer *buffer = nullptr;
    GstFlowReturn flow = stream.next_input(GST_ELEMENT(self), &self->flushing, &buffer);
    if (flow != GST_FLOW_OK)
        return flow;
    // Going through uint32_t keeps a tick with its top bit set positive when widened to 64 bits; a
    // negative one would clash with last_tick, where -1 means no frame yet.
    sound.tick = static_cast<uint32_t>(buffer->tick);
    sound.pts = stream.running_time_of(GST_ELEMENT(self), *buffer);
    sound.duration = stream.format().frame_duration();
    const int32_t *steps = fifo_audio(*buffer, sound.samples);
    // The steps lie in the FIFO's own buffer, so they are copied out before kx_fifo_putbuffer
    // hands it back.
    sound.steps.assign(steps, steps + sound.samples * kFifoAudioChannels);
    int result = kx_fifo_putbuffer(stream.kx(), stream.fifo(), buffer, nullptr);
    if (result != KX_OK) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ,
                          ("Jack %d's frame could not be taken: %s", stream.format().jack, result_text(result).c_str()),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    stream.report_drops(GST_ELEMENT(self), 0, sound.pts, sound.duration);
    return GST_FLOW_OK;
}

GstFlowReturn zaq_audio_src_create(GstPushSrc *push, GstBuffer **out)
{
    ZaqAudioSrc *self = src_of(push);
    Stream &stream = *self->stream;
    AudioFrame sound;
    GstFlowReturn flow = GST_FLOW_OK;
    // An open stream means an earlier call already captured alone. It then stays with the FIFO
    // until stop, even if a video element joins the exchange meanwhile.
    if (stream.is_open() || !stream.exchange->attached(Exchange::kVideo)) {
        flow = capture(self, sound);
    } else {
        switch (stream.exchange->pop(sound, &self->flushing)) {
        case Exchange::kFrame: break;
        // Reached once zaqsrc has seen EOS on its pad and called end_video.
        case Exchange::kEnded: return GST_FLOW_EOS;
        case Exchange::kFlushing: return GST_FLOW_FLUSHING;
        }
    }
    if (flow != GST_FLOW_OK)
        return flow;
    // One 32-bit value for each sample of each negotiated channel: 800 samples in 2 channels take
    // 800 * 2 * 4 = 6400 bytes.
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, sound.samples * self->channels * sizeof(int32_t), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    steps_to_interleaved(sound.steps.data(), sound.samples, self->channels, reinterpret_cast<int32_t *>(map.data));
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = sound.pts;
    GST_BUFFER_DURATION(buffer) = sound.duration;
    // Offsets count samples, not buffers, and the end is exclusive: after a first buffer of 800
    // samples (0 to 800) the next starts at 800.
    GST_BUFFER_OFFSET(buffer) = self->samples;
    GST_BUFFER_OFFSET_END(buffer) = self->samples + sound.samples;
    self->samples += sound.samples;
    // Frames lost on the way (the board's drops, or a source that did not
    // keep up) leave a gap.
    int fields = stream.exchange->attached(Exchange::kVideo) || !stream.is_open() ? 0 : stream.format().fields;
    int64_t step = self->last_tick < 0 ? 0 : sound.tick - self->last_tick;
    uint64_t lost = stream.exchange->frames_dropped();
    // The first buffer has no predecessor and is marked too. With fields at 2, ticks 100 then 102
    // are continuous, while 100 then 104 is a gap; fields at 0 switches the tick test off and
    // leaves the drop count to decide.
    if (self->last_tick < 0 || (fields && step > fields) || lost != self->lost)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->last_tick = sound.tick;
    if (lost != self->lost) {
        self->lost = lost;
        // Carries the running total, not the increase: if 3 frames were lost before and 2 more
        // now, it says 5. The message takes ownership of the structure.
        GstStructure *s = gst_structure_new("zaqoem-audio", "dropped", G_TYPE_UINT64, lost, nullptr);
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
    }
    *out = buffer;
    return GST_FLOW_OK;
}

void zaq_audio_src_class_init(ZaqAudioSrcClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *src = GST_BASE_SRC_CLASS(klass);
    object->set_property = set_property<ZaqAudioSrc>;
    object->get_property = get_property<ZaqAudioSrc>;
    object->finalize = zaq_audio_src_finalize;
    // The 1 agrees with the jack that init puts in the settings; change both together.
    install_properties(object, 1, true);
    GstCaps *caps = audio_template_caps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    // The pad template holds its own reference to the caps.
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(element, "zaqoem audio source", "Source/Audio/Hardware",
                                          "Records the sound of an input jack of a zaqoem board, frame by frame "
                                          "with the pictures of a zaqsrc on the same jack",
                                          "zaqoem developers");
    src->start = zaq_audio_src_start;
    src->stop = zaq_audio_src_stop;
    src->set_caps = zaq_audio_src_set_caps;
    src->fixate = zaq_audio_src_fixate;
    src->unlock = zaq_audio_src_unlock;
    src->unlock_stop = zaq_audio_src_unlock_stop;
    GST_PUSH_SRC_CLASS(klass)->create = zaq_audio_src_create;
    GST_DEBUG_CATEGORY_INIT(zaqaudiosrc_debug, "zaqaudiosrc", 0, "zaqoem audio source");
}

void zaq_audio_src_init(ZaqAudioSrc *self)
{
    self->stream = new Stream();
    self->stream->settings.jack = 1;
    self->channels = 2;
    self->last_tick = -1;
    self->samples = self->reported = self->lost = 0;
    self->flushing = 0;
    // Being live, the source delivers nothing while the pipeline is only paused.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

} // namespace

GType audio_src_get_type() { return zaq_audio_src_get_type(); }

} // namespace zaqgst
