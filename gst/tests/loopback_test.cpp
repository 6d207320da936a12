// zaqsink and zaqsrc in one pipeline over the virtual board's loopback
// cable (jack 0 feeds jack 1): every frame sent arrives once, in order,
// with its picture and its timecode.
//
// Matching: the input records from the moment the pipeline plays, so the
// board's test pattern comes first (the sink plays each frame a few frames
// after its running time, and the cable adds a tick). A sent frame is known
// on arrival by its timecode, which the FIFO carries in each frame's info
// block; the checksum of its picture must then be the one sent. The first
// sent frame is found by its timecode and checksum together (the pattern's
// running timecode could in principle show the same digits), and from there
// the next frames must be exactly the ones sent.
#include <zaqoem.h>

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Frame {
    std::string checksum;
    std::string timecode; // "" without a timecode meta
    GstClockTime pts = GST_CLOCK_TIME_NONE;
};

// A checksum of the picture bytes of each line: `line_bytes` of every
// line (the bytes after them pad the line and do not travel). A
// multiply-xor over 64-bit words: cheap enough to keep up with the stream.
std::string checksum_of(GstBuffer *buffer, const GstVideoInfo &info, size_t line_bytes)
{
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo *>(&info), buffer, GST_MAP_READ))
        return "unmappable";
    uint64_t sum = 0xcbf29ce484222325u;
    auto *data = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&frame); ++y) {
        const uint8_t *line = data + size_t(y) * size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        for (size_t at = 0; at < line_bytes; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, line + at, std::min<size_t>(8, line_bytes - at));
            sum = (sum ^ word) * 0x100000001b3u;
        }
    }
    gst_video_frame_unmap(&frame);
    return std::to_string(sum);
}

std::string timecode_of(GstBuffer *buffer)
{
    GstVideoTimeCodeMeta *meta = gst_buffer_get_video_time_code_meta(buffer);
    if (!meta)
        return "";
    gchar *text = gst_video_time_code_to_string(&meta->tc);
    std::string result = text;
    g_free(text);
    return result;
}

// Records the frames passing a pad.
struct Recorder {
    std::mutex mutex;
    std::vector<Frame> frames;
    std::string caps; // of the first frame
    size_t line_bytes = 0;

    static GstPadProbeReturn probe(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<Recorder *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstCaps *caps = gst_pad_get_current_caps(pad);
        GstVideoInfo video;
        bool known = caps && gst_video_info_from_caps(&video, caps);
        gchar *caps_text = caps ? gst_caps_to_string(caps) : nullptr;
        if (caps)
            gst_caps_unref(caps);
        std::lock_guard lock(self->mutex);
        if (self->caps.empty() && caps_text)
            self->caps = caps_text;
        g_free(caps_text);
        size_t bytes = self->line_bytes ? self->line_bytes : known ? size_t(GST_VIDEO_INFO_PLANE_STRIDE(&video, 0)) : 0;
        self->frames.push_back(
            {known ? checksum_of(buffer, video, bytes) : "no caps", timecode_of(buffer), GST_BUFFER_PTS(buffer)});
        return GST_PAD_PROBE_OK;
    }
    void attach(GstElement *element, const char *pad_name)
    {
        GstPad *pad = gst_element_get_static_pad(element, pad_name);
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, probe, this, nullptr);
        gst_object_unref(pad);
    }
};

// The "stats" property of an element, read as each frame passes a pad.
struct StatsWatch {
    GstElement *element = nullptr;
    std::mutex mutex;
    GstStructure *last = nullptr;
    ~StatsWatch()
    {
        if (last)
            gst_structure_free(last);
    }
    static GstPadProbeReturn probe(GstPad *, GstPadProbeInfo *, gpointer data)
    {
        auto *self = static_cast<StatsWatch *>(data);
        GstStructure *stats = nullptr;
        g_object_get(self->element, "stats", &stats, nullptr);
        std::lock_guard lock(self->mutex);
        if (stats) {
            if (self->last)
                gst_structure_free(self->last);
            self->last = stats;
        }
        return GST_PAD_PROBE_OK;
    }
    guint64 count(const char *field)
    {
        guint64 value = G_MAXUINT64;
        if (last)
            gst_structure_get_uint64(last, field, &value);
        return value;
    }
};

// Gives each buffer passing a pad the timecode 10:00:00:00 plus its count.
struct Stamper {
    int fps_n = 25, fps_d = 1;
    guint count = 0;
    static GstPadProbeReturn probe(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<Stamper *>(data);
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GstVideoTimeCode *tc =
            gst_video_time_code_new(self->fps_n, self->fps_d, nullptr, GST_VIDEO_TIME_CODE_FLAGS_NONE, 10, 0, 0, 0, 0);
        gst_video_time_code_add_frames(tc, self->count++);
        gst_buffer_add_video_time_code_meta(buffer, tc);
        gst_video_time_code_free(tc);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }
};

struct Outcome {
    std::string error; // of the error messages, a line each
    std::string debug;
    std::string warning;     // of the first warning message
    guint64 dropped = 0;     // the largest dropped + repeated of a "zaqoem-qos" message
    std::string dropped_by;  // the element that posted it
    guint64 qos_dropped = 0; // the largest drop count of a QoS message
    bool eos = false;
};

// Runs the pipeline to its end (or its errors, or its first warning
// with `stop_at_warning`) within `seconds`.
Outcome run(GstElement *pipeline, int seconds = 30, bool stop_at_warning = false)
{
    Outcome outcome;
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    gint64 deadline = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
    // After the first error the streaming threads may still post theirs
    // (a refusal of caps ends upstream's stream first): a moment more.
    gint64 errors_until = G_MAXINT64;
    while (!outcome.eos && g_get_monotonic_time() < errors_until) {
        gint64 left = std::min(deadline, errors_until) - g_get_monotonic_time();
        if (left <= 0 && !outcome.error.empty())
            break;
        if (left <= 0) {
            outcome.error = "timed out";
            break;
        }
        GstMessage *message = gst_bus_timed_pop(bus, GstClockTime(left) * GST_USECOND);
        if (!message)
            continue;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS: outcome.eos = true; break;
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            outcome.error += (outcome.error.empty() ? "" : "\n") + std::string(error->message);
            outcome.debug += (outcome.debug.empty() ? "" : "\n") + std::string(debug ? debug : "");
            errors_until = std::min(errors_until, g_get_monotonic_time() + 300 * G_TIME_SPAN_MILLISECOND);
            g_error_free(error);
            g_free(debug);
            break;
        }
        case GST_MESSAGE_WARNING: {
            GError *error = nullptr;
            gst_message_parse_warning(message, &error, nullptr);
            if (outcome.warning.empty())
                outcome.warning = error->message;
            g_error_free(error);
            if (stop_at_warning)
                outcome.eos = true; // enough seen
            break;
        }
        case GST_MESSAGE_ELEMENT: {
            const GstStructure *s = gst_message_get_structure(message);
            guint64 dropped = 0, repeated = 0;
            if (gst_structure_has_name(s, "zaqoem-qos") && gst_structure_get_uint64(s, "dropped", &dropped) &&
                gst_structure_get_uint64(s, "repeated", &repeated) && dropped + repeated > outcome.dropped) {
                dropped += repeated;
                outcome.dropped = dropped;
                outcome.dropped_by = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
            }
            break;
        }
        case GST_MESSAGE_QOS: {
            GstFormat format;
            guint64 processed = 0, dropped = 0;
            gst_message_parse_qos_stats(message, &format, &processed, &dropped);
            if (format == GST_FORMAT_BUFFERS)
                outcome.qos_dropped = std::max(outcome.qos_dropped, dropped);
            break;
        }
        default: break;
        }
        gst_message_unref(message);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    return outcome;
}

GstElement *launch(const std::string &description)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    return pipeline;
}

GstElement *by_name(GstElement *pipeline, const char *name)
{
    GstElement *element = gst_bin_get_by_name(GST_BIN(pipeline), name);
    gst_object_unref(element); // the pipeline keeps it
    return element;
}

class GstBoard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_setenv("ZAQ_VIRTUAL", "state=none", FALSE);
        g_setenv("GST_PLUGIN_PATH", ZAQGST_PLUGIN_DIR, FALSE);
        g_setenv("GST_REGISTRY", ZAQGST_REGISTRY, FALSE);
        gst_init(nullptr, nullptr);
    }
    // The card's video mode (and the jacks') and a fault of the
    // virtual board, set through a handle of the test's own, closed again
    // before the elements open the card.
    static void card_mode(int mode, const char *fault = nullptr)
    {
        kx_handle kx = nullptr;
        ASSERT_EQ(kx_openex(&kx, "PCI", KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0), KX_OK);
        EXPECT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, mode), KX_OK);
        // A mode property of an earlier test stays on its jack.
        for (int jack : {0, 1})
            EXPECT_EQ(kx_jack_option_set(kx, jack, KX_OPTION_VIDEOMODE, mode), KX_OK);
        if (fault)
            EXPECT_EQ(kx_debugoption(kx, fault), KX_OK);
        kx_close(kx);
    }
};

struct LoopCase {
    const char *name;
    int card_mode;
    const char *format; // what the jacks carry
    int width, height, fps_n, fps_d;
    size_t line_bytes; // picture bytes of a line
    bool upstream_timecodes;
    int element_mode = -1;     // the elements' mode property
    bool system_clock = false; // the pipeline runs on the system clock, not the board's
};

void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class Loopback : public GstBoard, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(Loopback, EveryFrameArrivesOnceInOrderWithItsPictureAndTimecode)
{
    const LoopCase &c = GetParam();
    card_mode(c.card_mode);
    const int sent_frames = 40;
    // The sink plays each frame 5 frames ahead: room for a loaded machine.
    std::string description =
        "videotestsrc name=send pattern=ball num-buffers=" + std::to_string(sent_frames) +
        " ! video/x-raw,format=" + c.format +
        " ! zaqsink name=sink jack=0 render-delay=" + std::to_string(5 * GST_SECOND * c.fps_d / c.fps_n) +
        " mode=" + std::to_string(c.element_mode) + " zaqsrc name=recv jack=1 mode=" + std::to_string(c.element_mode) +
        " num-buffers=" + std::to_string(sent_frames + 25) + " ! fakesink name=out";
    GstElement *pipeline = launch(description);
    ASSERT_NE(pipeline, nullptr);
    Recorder sent, received;
    sent.line_bytes = received.line_bytes = c.line_bytes;
    sent.attach(by_name(pipeline, "sink"), "sink");
    received.attach(by_name(pipeline, "out"), "sink");
    // The statistics of both streams, last read as a frame left the source
    // (after the last sent frame arrived the sink has handed over all).
    StatsWatch sink_stats, src_stats;
    sink_stats.element = by_name(pipeline, "sink");
    src_stats.element = by_name(pipeline, "recv");
    for (StatsWatch *watch : {&sink_stats, &src_stats}) {
        GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "out"), "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, StatsWatch::probe, watch, nullptr);
        gst_object_unref(pad);
    }
    Stamper stamper{c.fps_n, c.fps_d};
    if (c.upstream_timecodes) {
        GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "send"), "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, Stamper::probe, &stamper, nullptr);
        gst_object_unref(pad);
    }
    if (c.system_clock) {
        GstClock *system = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), system);
        gst_object_unref(system);
    }
    Outcome outcome = run(pipeline);
    // The pipeline runs on the board clock its elements provide, unless
    // told otherwise: then the elements convert between the two.
    GstClock *clock = gst_pipeline_get_pipeline_clock(GST_PIPELINE(pipeline));
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(clock), c.system_clock ? "GstSystemClock" : "ZaqBoardClock");
    gst_object_unref(clock);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << outcome.error << "\n" << outcome.debug;
    EXPECT_EQ(outcome.dropped, 0u);
    // The caps come from the jack's mode.
    GstCaps *caps = gst_caps_from_string(received.caps.c_str());
    ASSERT_NE(caps, nullptr) << received.caps;
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, fps_n = 0, fps_d = 0;
    EXPECT_STREQ(gst_structure_get_string(s, "format"), c.format);
    EXPECT_TRUE(gst_structure_get_int(s, "width", &width) && width == c.width) << received.caps;
    EXPECT_TRUE(gst_structure_get_int(s, "height", &height) && height == c.height) << received.caps;
    EXPECT_TRUE(gst_structure_get_fraction(s, "framerate", &fps_n, &fps_d) && fps_n == c.fps_n && fps_d == c.fps_d)
        << received.caps;
    // What the picture is: BT.601 with 4:3 pixels for PAL, BT.709 square for HD.
    bool pal = c.height == 576;
    EXPECT_STREQ(gst_structure_get_string(s, "colorimetry"), pal ? "bt601" : "bt709") << received.caps;
    int par_n = 0, par_d = 0;
    EXPECT_TRUE(gst_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d) && par_n == (pal ? 16 : 1) &&
                par_d == (pal ? 15 : 1))
        << received.caps;
    gst_caps_unref(caps);

    ASSERT_EQ(sent.frames.size(), size_t(sent_frames));
    // A frame without a timecode of its own carries the count of its
    // running time (drop-frame at 29.97 frames a second); the stamper's
    // start at 10:00:00:00.
    auto flags = !c.upstream_timecodes && c.fps_n == 30000 && c.fps_d == 1001 ? GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME
                                                                              : GST_VIDEO_TIME_CODE_FLAGS_NONE;
    std::vector<std::string> timecodes;
    for (int k = 0; k < sent_frames; ++k) {
        GstVideoTimeCode *tc =
            gst_video_time_code_new(c.fps_n, c.fps_d, nullptr, flags, c.upstream_timecodes ? 10 : 0, 0, 0, 0, 0);
        gst_video_time_code_add_frames(tc, k);
        gchar *text = gst_video_time_code_to_string(tc);
        timecodes.push_back(text);
        g_free(text);
        gst_video_time_code_free(tc);
    }
    size_t first = 0;
    while (first < received.frames.size() && !(received.frames[first].timecode == timecodes[0] &&
                                               received.frames[first].checksum == sent.frames[0].checksum))
        ++first;
    ASSERT_LT(first, received.frames.size()) << "the first frame sent never arrived";
    ASSERT_GE(received.frames.size(), first + sent_frames) << "frames arrived: " << received.frames.size() - first;
    GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, c.fps_d, c.fps_n);
    for (int k = 0; k < sent_frames; ++k) {
        const Frame &got = received.frames[first + size_t(k)];
        EXPECT_EQ(got.timecode, timecodes[size_t(k)]) << "frame " << k;
        EXPECT_EQ(got.checksum, sent.frames[size_t(k)].checksum) << "frame " << k;
        // Stamped from the board clock of the tick it was captured at.
        GstClockTimeDiff step = GST_CLOCK_DIFF(received.frames[first].pts, got.pts);
        EXPECT_NEAR(double(step), double(k * frame), double(GST_MSECOND)) << "frame " << k;
    }
    ASSERT_NE(sink_stats.last, nullptr);
    ASSERT_NE(src_stats.last, nullptr);
    EXPECT_EQ(sink_stats.count("frames"), guint64(sent_frames));
    EXPECT_EQ(sink_stats.count("dropped"), 0u);
    EXPECT_EQ(src_stats.count("frames"), guint64(received.frames.size()));
    EXPECT_EQ(src_stats.count("dropped"), 0u);
    int buffers = 0;
    EXPECT_TRUE(gst_structure_get_int(src_stats.last, "buffers", &buffers) && buffers == 8);
    // The frames sent differ from each other (so a repeat would show).
    EXPECT_NE(sent.frames[0].checksum, sent.frames[1].checksum);
}

INSTANTIATE_TEST_SUITE_P(Modes, Loopback,
                         ::testing::Values(LoopCase{"PAL8bit", 0, "UYVY", 720, 576, 25, 1, 1440, false},
                                           LoopCase{"PAL8bitUpstreamTimecodes", 0, "UYVY", 720, 576, 25, 1, 1440, true},
                                           // 10 bits in 6-pixel groups: 3424 bytes of v210's 3456-byte line
                                           LoopCase{"HD720p25TenBit", 0x02000064, "v210", 1280, 720, 25, 1, 3424, true},
                                           LoopCase{"HD720p2997", 0x1065, "UYVY", 1280, 720, 30000, 1001, 2560, false},
                                           // the jacks' own mode: 8 bits on a card in 10
                                           LoopCase{"ModeProperty", 0x02000064, "UYVY", 1280, 720, 25, 1, 2560, false,
                                                    0x64},
                                           LoopCase{"SystemClock", 0, "UYVY", 720, 576, 25, 1, 1440, true, -1, true}),
                         [](const ::testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.name); });

struct DropCase {
    const char *name;
    const char *fault;
    const char *element; // the one that reports the drops
};

void PrintTo(const DropCase &c, std::ostream *os) { *os << c.name; }

class Drops : public GstBoard, public ::testing::WithParamInterface<DropCase> {};

// Frames the board drops or repeats reach the application as "zaqoem-qos"
// element messages and QoS messages.
TEST_P(Drops, ArePostedAsMessages)
{
    card_mode(0, GetParam().fault);
    GstElement *pipeline = launch("videotestsrc pattern=ball num-buffers=30 ! zaqsink name=sink jack=0 "
                                  "zaqsrc name=recv jack=1 num-buffers=40 ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    Outcome outcome = run(pipeline);
    gst_object_unref(pipeline);
    card_mode(0, "drop_output=0");
    card_mode(0, "drop_input=0");
    ASSERT_TRUE(outcome.eos) << outcome.error;
    EXPECT_GE(outcome.dropped, 2u);
    EXPECT_EQ(outcome.dropped_by, GetParam().element);
    EXPECT_GE(outcome.qos_dropped, 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, Drops,
                         ::testing::Values(DropCase{"Output", "drop_output=10", "sink"},
                                           DropCase{"Input", "drop_input=10", "recv"}),
                         [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// An input without a signal is waited for, not an error.
TEST_F(GstBoard, AnInputWithoutSignalIsAWarning)
{
    card_mode(0, "signal_loss=2");
    GstElement *pipeline = launch("zaqsrc jack=1 num-buffers=5 ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    Outcome outcome = run(pipeline, 10, true);
    gst_object_unref(pipeline);
    card_mode(0, "signal_loss=0");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.warning, "Jack 1 has no signal");
}

struct RefusalCase {
    const char *name;
    const char *pipeline;
    const char *error; // what the first error says
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refusal : public GstBoard, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, SaysWhyTheJackCannotStream)
{
    card_mode(0);
    GstElement *pipeline = launch(GetParam().pipeline);
    ASSERT_NE(pipeline, nullptr);
    Outcome outcome = run(pipeline, 10);
    gst_object_unref(pipeline);
    EXPECT_FALSE(outcome.eos);
    // The element's own error comes first: it is the one gst-launch-1.0
    // and most applications show.
    std::string first = outcome.error.substr(0, outcome.error.find('\n'));
    EXPECT_NE(first.find(GetParam().error), std::string::npos) << outcome.error << "\n" << outcome.debug;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"OtherPictureSize",
                    "videotestsrc num-buffers=3 ! video/x-raw,width=640,height=480 ! zaqsink jack=0",
                    "Jack 0 plays video/x-raw, format=(string)UYVY, width=(int)720, height=(int)576"},
        RefusalCase{"OtherFormat", "videotestsrc num-buffers=3 ! video/x-raw,format=v210 ! zaqsink jack=0",
                    "but upstream offers video/x-raw, format=(string)v210"},
        RefusalCase{"SinkOnAnInput", "videotestsrc num-buffers=3 ! zaqsink jack=1",
                    "Jack 1 is an input; zaqsink needs an output jack"},
        RefusalCase{"SourceOnAnOutput", "zaqsrc jack=0 num-buffers=3 ! fakesink",
                    "Jack 0 is an output; zaqsrc needs an input jack"},
        // 1080p60 on a jack of a card that ticks at PAL's 50 fields a
        // second for the sink's stream
        RefusalCase{
            "ModeOfAnotherRate",
            "videotestsrc num-buffers=3 ! zaqsink jack=0 zaqsrc jack=1 mode=0x0200003a num-buffers=3 ! fakesink",
            "Jack 1's mode runs at 60/1 frames a second, but the board ticks at 50/1 a second (the card's "
            "video mode, which another stream uses): give the card a mode of the jack's rate first (kxctl "
            "mode 0x0200003a"},
        RefusalCase{"NoSuchBoard", "zaqsrc setup=PCI,card=5 num-buffers=3 ! fakesink",
                    "Cannot open the board \"PCI,card=5\""}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// The only stream on the card takes the card to its jack's rate.
TEST_F(GstBoard, TheOnlyStreamSetsTheCardsRate)
{
    card_mode(0);
    GstElement *pipeline = launch("zaqsrc jack=1 mode=0x0200003a num-buffers=3 ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    Outcome outcome = run(pipeline, 10);
    gst_object_unref(pipeline);
    EXPECT_TRUE(outcome.eos) << outcome.error;
    kx_handle kx = nullptr;
    ASSERT_EQ(kx_openex(&kx, "PCI", KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0), KX_OK);
    int mode = 0, fps = 0;
    EXPECT_EQ(kx_option_get(kx, KX_OPTION_VIDEOMODE, &mode), KX_OK);
    EXPECT_EQ(kx_query(kx, KX_QUERY_RASTER_FPS, 0, &fps), KX_OK);
    kx_close(kx);
    EXPECT_EQ(mode, 0x0200003a);
    EXPECT_EQ(fps, 60);
}

// A/V sync: a white frame once a second among black ones, and a tick of
// sound at the same instants, out of jack 0 and back on jack 1. Each click
// must arrive on the frame of its flash, as far into that frame as it was
// sent into the flash's time, every time; each frame carries exactly the
// samples of its time.
struct SyncCase {
    const char *name;
    int card_mode;
    int fps_n, fps_d;
    int flash_every; // frames: one second (1.001 s at 29.97)
};

void PrintTo(const SyncCase &c, std::ostream *os) { *os << c.name; }

class AvSync : public GstBoard, public ::testing::WithParamInterface<SyncCase> {};

constexpr int32_t kClick = 1 << 30; // half of full scale: a tick's onset

// The first sample of the first channel at or above kClick, or -1.
int64_t onset(GstBuffer *buffer, int channels)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return -1;
    const auto *samples = reinterpret_cast<const int32_t *>(map.data);
    size_t count = map.size / sizeof(int32_t) / size_t(channels);
    int64_t found = -1;
    for (size_t i = 0; i < count && found < 0; ++i)
        if (samples[i * size_t(channels)] >= kClick)
            found = int64_t(i);
    gst_buffer_unmap(buffer, &map);
    return found;
}

struct SyncRecord {
    std::mutex mutex;
    int frame = 0; // frames painted so far
    int flash_every = 25;
    std::vector<int64_t> sent_clicks;                          // stream samples of each click's onset
    std::map<GstClockTime, bool> flashes;                      // received frames by PTS: white or not
    std::map<GstClockTime, std::pair<size_t, int64_t>> sounds; // received sound by PTS: samples, onset

    static GstPadProbeReturn paint(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<SyncRecord *>(data);
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        bool white = self->frame++ % self->flash_every == 0;
        for (size_t i = 0; i + 1 < map.size; i += 2) {
            map.data[i] = 0x80;
            map.data[i + 1] = white ? 235 : 16;
        }
        gst_buffer_unmap(buffer, &map);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }
    // Writes a click of 48 samples into the silence, 100 samples after the
    // start of each flash's time (stream sample k x interval + 100).
    int64_t interval = 48000;
    static GstPadProbeReturn click(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<SyncRecord *>(data);
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        auto *samples = reinterpret_cast<int32_t *>(map.data);
        int64_t first = int64_t(GST_BUFFER_OFFSET(buffer)), count = int64_t(map.size / 8);
        std::lock_guard lock(self->mutex);
        for (int64_t i = 0; i < count; ++i)
            if ((first + i) % self->interval >= 100 && (first + i) % self->interval < 148) {
                samples[2 * i] = samples[2 * i + 1] = kClick + 1000;
                if ((first + i) % self->interval == 100)
                    self->sent_clicks.push_back(first + i);
            }
        gst_buffer_unmap(buffer, &map);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn picture(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<SyncRecord *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        // White all over: the luma of a spread of pixels (the board's test
        // pattern has dark bars among them).
        bool white = true;
        for (size_t i = 1; i < map.size; i += map.size / 64 | 1)
            white = white && (i % 2 == 0 || map.data[i] > 200);
        gst_buffer_unmap(buffer, &map);
        std::lock_guard lock(self->mutex);
        self->flashes[GST_BUFFER_PTS(buffer)] = white;
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn sound(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<SyncRecord *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::lock_guard lock(self->mutex);
        self->sounds[GST_BUFFER_PTS(buffer)] = {gst_buffer_get_size(buffer) / 8, onset(buffer, 2)};
        return GST_PAD_PROBE_OK;
    }
};

void probe(GstElement *element, const char *pad_name, GstPadProbeCallback callback, SyncRecord *record)
{
    GstPad *pad = gst_element_get_static_pad(element, pad_name);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, callback, record, nullptr);
    gst_object_unref(pad);
}

TEST_P(AvSync, ClickAndFlashArriveOnTheSameFrameAtTheSameOffset)
{
    const SyncCase &c = GetParam();
    card_mode(c.card_mode);
    // Three flashes by default; ZAQOEM_AVSYNC_FLASHES runs longer by hand.
    const char *asked = std::getenv("ZAQOEM_AVSYNC_FLASHES");
    const int flashes_sent = asked ? std::max(3, std::atoi(asked)) : 3;
    const int frames = flashes_sent * c.flash_every;
    const int64_t samples = int64_t(gst_util_uint64_scale(48000u * uint64_t(frames), c.fps_d, c.fps_n));
    std::string description =
        "videotestsrc name=send pattern=black num-buffers=" + std::to_string(frames) +
        " ! video/x-raw,format=UYVY ! zaqsink name=sink jack=0 render-delay=" +
        std::to_string(5 * GST_SECOND * c.fps_d / c.fps_n) +
        " audiotestsrc name=tone wave=silence samplesperbuffer=1000 num-buffers=" + std::to_string(samples / 1000) +
        " ! audio/x-raw,format=S32LE,channels=2 ! zaqaudiosink name=asink jack=0"
        " zaqsrc jack=1 num-buffers=" +
        std::to_string(frames + 25) +
        " ! fakesink name=vout"
        " zaqaudiosrc jack=1 ! audio/x-raw,channels=2 ! fakesink name=aout";
    GstElement *pipeline = launch(description);
    ASSERT_NE(pipeline, nullptr);
    SyncRecord record;
    record.flash_every = c.flash_every;
    probe(by_name(pipeline, "send"), "src", SyncRecord::paint, &record);
    record.interval = int64_t(gst_util_uint64_scale(48000u * uint64_t(c.flash_every), c.fps_d, c.fps_n));
    probe(by_name(pipeline, "tone"), "src", SyncRecord::click, &record);
    probe(by_name(pipeline, "vout"), "sink", SyncRecord::picture, &record);
    probe(by_name(pipeline, "aout"), "sink", SyncRecord::sound, &record);
    // The stream's own length and half a minute more.
    Outcome outcome = run(pipeline, 30 + flashes_sent * c.flash_every * c.fps_d / c.fps_n);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << outcome.error << "\n" << outcome.debug;
    EXPECT_EQ(outcome.dropped, 0u);

    // Each click was sent some samples after the start of its flash's time.
    std::string clicks;
    for (int64_t at : record.sent_clicks)
        clicks += " " + std::to_string(at);
    ASSERT_EQ(record.sent_clicks.size(), size_t(flashes_sent)) << "clicks at" << clicks;
    std::vector<int64_t> sent_offsets;
    for (size_t k = 0; k < record.sent_clicks.size(); ++k)
        sent_offsets.push_back(record.sent_clicks[k] -
                               int64_t(gst_util_uint64_scale(48000u * k * uint64_t(c.flash_every), c.fps_d, c.fps_n)));
    // Every frame recorded has its sound, stamped alike; the flashes and
    // clicks pair up.
    std::vector<int64_t> flash_offsets;
    int flashes = 0;
    std::vector<size_t> counts; // of the frames from the first flash to the last
    for (const auto &[pts, white] : record.flashes) {
        auto sound = record.sounds.find(pts);
        ASSERT_NE(sound, record.sounds.end()) << "no sound for the frame at " << pts;
        flashes += white;
        if (flashes > 0 && (flashes < flashes_sent || white))
            counts.push_back(sound->second.first);
        if (white)
            flash_offsets.push_back(sound->second.second);
        else if (flashes > 0 && flashes < flashes_sent)
            EXPECT_LT(sound->second.second, 0) << "a click without a flash at " << pts;
    }
    EXPECT_EQ(record.sounds.size(), record.flashes.size());
    EXPECT_EQ(flash_offsets, sent_offsets);
    if (!flash_offsets.empty() && flash_offsets.size() == sent_offsets.size())
        std::printf("A/V offset over %d flashes: first %lld samples, last %lld samples\n", flashes_sent,
                    static_cast<long long>(flash_offsets.front() - sent_offsets.front()),
                    static_cast<long long>(flash_offsets.back() - sent_offsets.back()));
    // Exactly the samples of each frame's time: 1920 at 25 Hz, 8008 in
    // every five frames at 29.97 (the pattern before and after the stream
    // counts from its own ticks).
    EXPECT_EQ(counts.size(), size_t((flashes_sent - 1) * c.flash_every + 1));
    for (size_t k = 0; k + 5 <= counts.size(); ++k) {
        size_t five = counts[k] + counts[k + 1] + counts[k + 2] + counts[k + 3] + counts[k + 4];
        ASSERT_EQ(int64_t(five), int64_t(gst_util_uint64_scale(48000u * 5, c.fps_d, c.fps_n))) << "from frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AvSync,
                         ::testing::Values(SyncCase{"PAL", 0, 25, 1, 25},
                                           SyncCase{"HD720p2997", 0x1065, 30000, 1001, 30}),
                         [](const ::testing::TestParamInfo<SyncCase> &info) { return std::string(info.param.name); });

// The audio elements without video elements drive their FIFOs: the clicks
// sent arrive one interval apart, in buffers of one frame each.
TEST_F(GstBoard, AudioElementsAloneCarryTheSound)
{
    card_mode(0);
    GstElement *pipeline = launch("audiotestsrc name=tone wave=silence samplesperbuffer=1000 num-buffers=96 ! "
                                  "audio/x-raw,format=S32LE,channels=2 ! zaqaudiosink jack=0 "
                                  "zaqaudiosrc jack=1 num-buffers=75 ! audio/x-raw,channels=2 ! fakesink name=aout");
    ASSERT_NE(pipeline, nullptr);
    SyncRecord record;
    record.interval = 24000;
    probe(by_name(pipeline, "tone"), "src", SyncRecord::click, &record);
    std::vector<int64_t> clicks;
    std::vector<size_t> sizes;
    auto received = [](GstPad *, GstPadProbeInfo *info, gpointer data) {
        auto *seen = static_cast<std::pair<std::vector<int64_t> *, std::vector<size_t> *> *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        int64_t at = onset(buffer, 2);
        // A click is 48 samples long: its onset can fall at a buffer's start.
        if (at >= 0 && (seen->first->empty() || int64_t(GST_BUFFER_OFFSET(buffer)) + at > seen->first->back() + 48))
            seen->first->push_back(int64_t(GST_BUFFER_OFFSET(buffer)) + at);
        seen->second->push_back(gst_buffer_get_size(buffer) / 8);
        return GST_PAD_PROBE_OK;
    };
    std::pair<std::vector<int64_t> *, std::vector<size_t> *> seen{&clicks, &sizes};
    GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "aout"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, received, &seen, nullptr);
    gst_object_unref(pad);
    Outcome outcome = run(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << outcome.error << "\n" << outcome.debug;
    EXPECT_EQ(record.sent_clicks.size(), 4u);
    ASSERT_GE(clicks.size(), 3u);
    for (size_t k = 1; k < clicks.size(); ++k)
        EXPECT_EQ(clicks[k] - clicks[k - 1], 24000) << "click " << k;
    EXPECT_EQ(sizes.size(), 75u);
    for (size_t size : sizes)
        EXPECT_EQ(size, 1920u);
}

// A source waits for a lost signal only as long as its timeout.
TEST_F(GstBoard, AnInputWithoutSignalFailsAfterTheTimeout)
{
    card_mode(0, "signal_loss=2");
    GstElement *pipeline = launch("zaqsrc jack=1 timeout=200 num-buffers=5 ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    Outcome outcome = run(pipeline, 10);
    gst_object_unref(pipeline);
    card_mode(0, "signal_loss=0");
    EXPECT_EQ(outcome.warning, "Jack 1 has no signal");
    EXPECT_EQ(outcome.error.substr(0, outcome.error.find('\n')), "Jack 1 has had no signal for 200 ms");
}

// Files in and out: a file of pictures and sound made here is played out
// of jack 0 while jack 1 is recorded into another file; the recording
// holds every frame and every sample of the input, in order, each frame
// with the timecode of its place in the input.
struct FileCase {
    const char *name;
    int card_mode;
    const char *caps; // of the input's pictures
    const char *mux, *demux, *extension;
    const char *playout; // between the demuxer and zaqsink
    int frames;
    size_t line_bytes;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class FileRoundTrip : public GstBoard, public ::testing::WithParamInterface<FileCase> {};

// The pictures (checksums) and interleaved stereo samples of a file, with
// the timestamps of its sound buffers.
struct FileContent {
    Recorder pictures;
    std::mutex mutex;
    std::vector<int32_t> samples;
    std::vector<std::pair<GstClockTime, size_t>> sound_starts; // PTS, first sample

    static GstPadProbeReturn sound(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<FileContent *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        std::lock_guard lock(self->mutex);
        self->sound_starts.emplace_back(GST_BUFFER_PTS(buffer), self->samples.size());
        const auto *samples = reinterpret_cast<const int32_t *>(map.data);
        self->samples.insert(self->samples.end(), samples, samples + map.size / sizeof(int32_t));
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
};

// The 48 kHz sample nearest to `ns` nanoseconds.
int64_t sample_of(GstClockTime ns) { return int64_t(gst_util_uint64_scale_round(ns, 48000, GST_SECOND)); }

void read_file(const std::string &path, const FileCase &c, FileContent &content)
{
    GstElement *pipeline = launch("filesrc location=" + path + " ! " + c.demux +
                                  " name=d d.video_0 ! queue ! fakesink name=v sync=false d.audio_0 ! queue ! "
                                  "fakesink name=a sync=false");
    ASSERT_NE(pipeline, nullptr);
    content.pictures.line_bytes = c.line_bytes;
    content.pictures.attach(by_name(pipeline, "v"), "sink");
    GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "a"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, FileContent::sound, &content, nullptr);
    gst_object_unref(pad);
    Outcome outcome = run(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << path << ": " << outcome.error;
}

TEST_P(FileRoundTrip, TheRecordingHoldsEveryFrameAndSampleInOrder)
{
    // Demuxing, playing, recording and muxing in real time in one process:
    // on fewer than four processors a debug build now and then hands a
    // frame over after its tick, and the board repeats the one before.
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) < 4)
        GTEST_SKIP() << "needs four processors for the real-time round trip";
    const FileCase &c = GetParam();
    card_mode(c.card_mode);
    const std::string in = std::string(ZAQGST_SCRATCH) + "/roundtrip-in." + c.extension;
    const std::string out = std::string(ZAQGST_SCRATCH) + "/roundtrip-out." + c.extension;
    const std::string frames = std::to_string(c.frames);
    // The input: a moving ball and noise, a frame's samples to a buffer.
    GstElement *make = launch("videotestsrc pattern=ball num-buffers=" + frames + " ! " + c.caps +
                              " ! mux. audiotestsrc wave=white-noise samplesperbuffer=1920 num-buffers=" + frames +
                              " ! audio/x-raw,format=S32LE,channels=2,rate=48000 ! mux. " + c.mux +
                              " name=mux ! filesink location=" + in);
    ASSERT_NE(make, nullptr);
    Outcome made = run(make);
    gst_object_unref(make);
    ASSERT_TRUE(made.eos) << made.error;

    GstElement *pipeline =
        launch("filesrc location=" + in + " ! " + c.demux + " name=d d.video_0 ! queue ! " + c.playout +
               "zaqsink jack=0 render-delay=200000000 d.audio_0 ! queue ! zaqaudiosink jack=0 "
               "zaqsrc name=recv jack=1 num-buffers=" +
               std::to_string(c.frames + 25) +
               " ! queue ! mux.video_0 "
               "zaqaudiosrc jack=1 ! audio/x-raw,channels=2 ! queue ! mux.audio_0 " +
               c.mux + " name=mux ! filesink location=" + out);
    ASSERT_NE(pipeline, nullptr);
    Recorder recorded; // the timecodes the source attached
    recorded.attach(by_name(pipeline, "recv"), "src");
    Outcome outcome = run(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << outcome.error << "\n" << outcome.debug;
    EXPECT_EQ(outcome.dropped, 0u);

    FileContent sent, got;
    read_file(in, c, sent);
    read_file(out, c, got);
    std::remove(in.c_str());
    std::remove(out.c_str());
    ASSERT_EQ(sent.pictures.frames.size(), size_t(c.frames));
    ASSERT_EQ(sent.samples.size(), size_t(c.frames) * 1920 * 2);
    ASSERT_EQ(got.pictures.frames.size(), recorded.frames.size()) << "the muxer lost frames";
    // The first input frame among the recorded ones (the board's test
    // pattern comes before it), then the input's frames one by one.
    size_t first = 0;
    while (first < got.pictures.frames.size() &&
           got.pictures.frames[first].checksum != sent.pictures.frames[0].checksum)
        ++first;
    ASSERT_LE(first + size_t(c.frames), got.pictures.frames.size()) << "first input frame at " << first;
    for (int k = 0; k < c.frames; ++k) {
        EXPECT_EQ(got.pictures.frames[first + size_t(k)].checksum, sent.pictures.frames[size_t(k)].checksum)
            << "frame " << k;
        char timecode[16];
        g_snprintf(timecode, sizeof timecode, "00:00:%02d:%02d", k / 25, k % 25);
        EXPECT_EQ(recorded.frames[first + size_t(k)].timecode, timecode) << "frame " << k;
    }
    EXPECT_NE(sent.pictures.frames[0].checksum, sent.pictures.frames[1].checksum);
    // The recorded sound at the time of the first input frame is the
    // input's first sample, and every input sample follows in order (the
    // demuxers cut the sound into buffers of their own).
    GstClockTime pts = got.pictures.frames[first].pts;
    auto after = std::find_if(got.sound_starts.begin(), got.sound_starts.end(),
                              [&](const auto &s) { return s.first > pts + GST_MSECOND / 2; });
    ASSERT_NE(after, got.sound_starts.begin());
    const auto &[buffer_pts, buffer_start] = *std::prev(after);
    size_t start = buffer_start + 2 * size_t(sample_of(pts - buffer_pts));
    ASSERT_LE(start + sent.samples.size(), got.samples.size());
    size_t differing = 0, first_differing = 0;
    for (size_t i = 0; i < sent.samples.size(); ++i)
        if (got.samples[start + i] != sent.samples[i] && differing++ == 0)
            first_differing = i / 2;
    EXPECT_EQ(differing, 0u) << "from stereo sample " << first_differing;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileRoundTrip,
    ::testing::Values(
        FileCase{"PAL8bitMatroska", 0,
                 "video/x-raw,format=UYVY,width=720,height=576,framerate=25/1,interlace-mode=interleaved,"
                 "field-order=top-field-first,colorimetry=bt601,pixel-aspect-ratio=16/15",
                 "matroskamux", "matroskademux", "mkv", "", 50, 1440},
        // QuickTime keeps v210 (Matroska does not) but not the interlacing.
        FileCase{"HD1080i10bitQuickTime", 0x0200001d,
                 "video/x-raw,format=v210,width=1920,height=1080,framerate=25/1,interlace-mode=interleaved,"
                 "field-order=top-field-first,colorimetry=bt709,pixel-aspect-ratio=1/1",
                 "qtmux", "qtdemux", "mov",
                 "capssetter caps=video/x-raw,interlace-mode=interleaved,field-order=top-field-first ! ", 15, 5120}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// Ancillary data through the cable: caption data packets, AFD and bar data
// and another packet, set as metas on the frames sent, come back as the
// same metas on the frames received, in both fields of an interlaced
// raster. The board's test pattern before and after carries none.
struct AncCase {
    const char *name;
    int card_mode;
    bool interlaced;
};

void PrintTo(const AncCase &c, std::ostream *os) { *os << c.name; }

class Ancillary : public GstBoard, public ::testing::WithParamInterface<AncCase> {};

constexpr const char *kAncMeta = "ZaqoemAncMeta";

// The ancillary metas of a buffer as sorted text, and the frame number its
// caption data carries (-1 without one).
std::pair<std::string, int> ancillary_of(GstBuffer *buffer)
{
    std::vector<std::string> items;
    int frame = -1;
    gpointer state = nullptr;
    while (GstMeta *meta = gst_buffer_iterate_meta(buffer, &state)) {
        char text[160];
        if (meta->info->api == GST_VIDEO_CAPTION_META_API_TYPE) {
            auto *caption = reinterpret_cast<GstVideoCaptionMeta *>(meta);
            std::string bytes;
            for (gsize i = 0; i < caption->size; ++i)
                bytes += std::to_string(caption->data[i]) + ".";
            items.push_back("caption " + std::to_string(caption->caption_type) + " " + bytes);
            if (caption->size > 7)
                frame = caption->data[6] << 8 | caption->data[7];
        } else if (meta->info->api == GST_VIDEO_AFD_META_API_TYPE) {
            // The meta's fields in order: its header, the field, the
            // standard the value follows, the value.
            const auto &[header, field, standard, value] = *reinterpret_cast<GstVideoAFDMeta *>(meta);
            g_snprintf(text, sizeof text, "afd field %d standard %d value %d", field, standard, value);
            items.push_back(text);
        } else if (meta->info->api == GST_VIDEO_BAR_META_API_TYPE) {
            auto *bar = reinterpret_cast<GstVideoBarMeta *>(meta);
            g_snprintf(text, sizeof text, "bar field %d letterbox %d %u %u", bar->field, bar->is_letterbox,
                       bar->bar_data1, bar->bar_data2);
            items.push_back(text);
        } else if (gst_meta_info_is_custom(meta->info) &&
                   gst_custom_meta_has_name(reinterpret_cast<GstCustomMeta *>(meta), kAncMeta)) {
            gchar *s = gst_structure_to_string(gst_custom_meta_get_structure(reinterpret_cast<GstCustomMeta *>(meta)));
            items.push_back(s);
            g_free(s);
        }
    }
    std::sort(items.begin(), items.end());
    std::string all;
    for (const std::string &item : items)
        all += item + "\n";
    return {all, frame};
}

struct AncRecord {
    bool interlaced = false;
    int sent = 0;
    std::mutex mutex;
    std::vector<std::string> sent_text;
    std::vector<std::pair<std::string, int>> received;

    static GstPadProbeReturn send(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<AncRecord *>(data);
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        int k = self->sent++;
        // A caption data packet's header, its sequence counter the frame.
        const guint8 cdp[] = {0x96, 0x69, 0x0b, 0x4f, 0x43, 0x00, guint8(k >> 8), guint8(k), 0x74, 0x00, 0x00};
        gst_buffer_add_video_caption_meta(buffer, GST_VIDEO_CAPTION_TYPE_CEA708_CDP, cdp, sizeof cdp);
        gst_buffer_add_video_afd_meta(buffer, 0, GST_VIDEO_AFD_SPEC_SMPTE_ST2016_1,
                                      k % 2 ? GST_VIDEO_AFD_16_9_LETTER_16_9_FULL : GST_VIDEO_AFD_4_3_FULL_16_9_FULL);
        gst_buffer_add_video_bar_meta(buffer, 0, TRUE, guint(k), guint(500 - k));
        auto custom = [&](guint line, gint field) {
            GstCustomMeta *meta = gst_buffer_add_custom_meta(buffer, kAncMeta);
            GBytes *bytes = g_bytes_new(cdp + 6, 2);
            gst_structure_set(gst_custom_meta_get_structure(meta), "did", G_TYPE_UINT, 0x50u, "sdid", G_TYPE_UINT,
                              0x02u, "line", G_TYPE_UINT, line, "field", G_TYPE_INT, field, "vanc", G_TYPE_BOOLEAN,
                              TRUE, "data", G_TYPE_BYTES, bytes, nullptr);
            g_bytes_unref(bytes);
        };
        custom(13, 0);
        if (self->interlaced) {
            // The second field has its own AFD (pillarbox bars) and packet.
            gst_buffer_add_video_afd_meta(buffer, 1, GST_VIDEO_AFD_SPEC_SMPTE_ST2016_1,
                                          GST_VIDEO_AFD_4_3_FULL_4_3_PILLAR);
            gst_buffer_add_video_bar_meta(buffer, 1, FALSE, 90, 630);
            custom(8, 1);
        }
        std::lock_guard lock(self->mutex);
        self->sent_text.push_back(ancillary_of(buffer).first);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn receive(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<AncRecord *>(data);
        auto got = ancillary_of(GST_PAD_PROBE_INFO_BUFFER(info));
        std::lock_guard lock(self->mutex);
        self->received.push_back(got);
        return GST_PAD_PROBE_OK;
    }
};

TEST_P(Ancillary, MetasTravelAsPacketsAndBack)
{
    const AncCase &c = GetParam();
    card_mode(c.card_mode);
    const int frames = 20;
    GstElement *pipeline = launch("videotestsrc name=send pattern=ball num-buffers=" + std::to_string(frames) +
                                  " ! video/x-raw,format=UYVY ! zaqsink name=sink jack=0 render-delay=200000000 "
                                  "zaqsrc jack=1 num-buffers=" +
                                  std::to_string(frames + 25) + " ! fakesink name=out");
    ASSERT_NE(pipeline, nullptr);
    AncRecord record;
    record.interlaced = c.interlaced;
    GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "send"), "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, AncRecord::send, &record, nullptr);
    gst_object_unref(pad);
    pad = gst_element_get_static_pad(by_name(pipeline, "out"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, AncRecord::receive, &record, nullptr);
    gst_object_unref(pad);
    Outcome outcome = run(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << outcome.error << "\n" << outcome.debug;
    EXPECT_EQ(outcome.warning, "");
    ASSERT_EQ(record.sent_text.size(), size_t(frames));
    std::vector<int> order;
    for (const auto &[text, frame] : record.received) {
        if (frame < 0) {
            EXPECT_EQ(text, "") << "a frame of the test pattern";
            continue;
        }
        order.push_back(frame);
        ASSERT_LT(frame, frames);
        EXPECT_EQ(text, record.sent_text[size_t(frame)]) << "frame " << frame;
    }
    // After the last frame the output repeats it, packets and all, until
    // the pipeline stops.
    std::vector<int> every(frames);
    std::iota(every.begin(), every.end(), 0);
    auto last = std::find(order.begin(), order.end(), frames - 1);
    if (last != order.end())
        order.erase(last + 1, order.end());
    EXPECT_EQ(order, every);
}

INSTANTIATE_TEST_SUITE_P(Rasters, Ancillary,
                         ::testing::Values(AncCase{"PALTwoFields", 0, true}, AncCase{"HD720p25", 0x64, false}),
                         [](const ::testing::TestParamInfo<AncCase> &info) { return std::string(info.param.name); });

// The device provider lists each jack twice (video, audio) with the caps
// of its current mode, and a device makes the element of its jack.
TEST_F(GstBoard, DevicesAreTheJacksWithTheirModes)
{
    for (auto [mode, width] : {std::pair{0, 720}, {0x64, 1280}}) {
        card_mode(mode);
        GstDeviceMonitor *monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio", nullptr);
        ASSERT_TRUE(gst_device_monitor_start(monitor));
        GList *devices = gst_device_monitor_get_devices(monitor);
        gst_device_monitor_stop(monitor);
        gst_object_unref(monitor);
        std::map<std::string, GstDevice *> ours; // by class and jack
        for (GList *l = devices; l; l = l->next) {
            GstDevice *device = GST_DEVICE(l->data);
            GstStructure *properties = gst_device_get_properties(device);
            int jack = -1;
            if (properties && gst_structure_has_name(properties, "zaqoem-device") &&
                gst_structure_get_int(properties, "jack", &jack)) {
                gchar *klass = gst_device_get_device_class(device);
                ours[std::string(klass) + " " + std::to_string(jack)] = device;
                g_free(klass);
            }
            if (properties)
                gst_structure_free(properties);
        }
        // The virtual board: outputs on the even jacks, inputs on the odd.
        std::vector<std::string> names;
        for (const auto &entry : ours)
            names.push_back(entry.first);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"Audio/Sink 0", "Audio/Sink 2", "Audio/Source 1", "Audio/Source 3",
                                            "Video/Sink 0", "Video/Sink 2", "Video/Source 1", "Video/Source 3"}));
        ASSERT_TRUE(ours.count("Video/Sink 0") && ours.count("Video/Source 1") && ours.count("Audio/Source 3"));
        GstCaps *caps = gst_device_get_caps(ours["Video/Source 1"]);
        int caps_width = 0;
        EXPECT_TRUE(gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &caps_width));
        EXPECT_EQ(caps_width, width) << "mode " << mode;
        gst_caps_unref(caps);
        caps = gst_device_get_caps(ours["Audio/Source 3"]);
        EXPECT_STREQ(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/x-raw");
        gst_caps_unref(caps);

        // Elements made from the devices stream through their jacks.
        GstElement *pipeline = gst_pipeline_new(nullptr);
        GstElement *test = gst_element_factory_make("videotestsrc", nullptr);
        GstElement *sink = gst_device_create_element(ours["Video/Sink 0"], nullptr);
        GstElement *src = gst_device_create_element(ours["Video/Source 1"], nullptr);
        GstElement *out = gst_element_factory_make("fakesink", nullptr);
        ASSERT_TRUE(test && sink && src && out);
        EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(src)), "zaqsrc");
        int jack = -1;
        g_object_get(src, "jack", &jack, nullptr);
        EXPECT_EQ(jack, 1);
        g_object_set(test, "num-buffers", 10, nullptr);
        g_object_set(src, "num-buffers", 20, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), test, sink, src, out, nullptr);
        ASSERT_TRUE(gst_element_link(test, sink) && gst_element_link(src, out));
        Outcome outcome = run(pipeline);
        gst_object_unref(pipeline);
        g_list_free_full(devices, gst_object_unref);
        EXPECT_TRUE(outcome.eos) << outcome.error;
    }
}

// A packet the FIFO cannot carry (more than 255 bytes) is dropped, and said.
TEST_F(GstBoard, AnAncillaryPacketTooLongIsAWarning)
{
    card_mode(0);
    GstElement *pipeline = launch("videotestsrc name=send num-buffers=3 ! video/x-raw,format=UYVY ! zaqsink jack=0");
    ASSERT_NE(pipeline, nullptr);
    auto add_long_caption = [](GstPad *, GstPadProbeInfo *info, gpointer) {
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        std::vector<guint8> cdp(256, 0x55);
        gst_buffer_add_video_caption_meta(buffer, GST_VIDEO_CAPTION_TYPE_CEA708_CDP, cdp.data(), cdp.size());
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    };
    GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "send"), "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, add_long_caption, nullptr, nullptr);
    gst_object_unref(pad);
    Outcome outcome = run(pipeline, 10, true);
    gst_object_unref(pipeline);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.warning, "Jack 0 dropped 1 ancillary packets of a frame");
}

// GStreamer's own caption elements (the bad plugins, where installed):
// cccombiner puts caption data packets on the frames sent, ccextractor
// takes them off the frames received, every one in order.
struct CaptionFeed {
    int pushed = 0;
    std::mutex mutex;
    std::vector<int> received; // the sequence counters that arrived

    // A caption data packet at 25 frames a second: header with the
    // sequence counter, two cc_data triplets, footer, checksum.
    static std::vector<guint8> cdp(int k)
    {
        std::vector<guint8> bytes{0x96, 0x69, 0x13, 0x3f, 0x43, guint8(k >> 8), guint8(k), 0x72,           0xe2,
                                  0xfc, 0x80, 0x80, 0xfd, 0x80, 0x80,           0x74,      guint8(k >> 8), guint8(k)};
        guint8 sum = 0;
        for (guint8 b : bytes)
            sum = guint8(sum + b);
        bytes.push_back(guint8(256 - sum));
        return bytes;
    }
    static GstPadProbeReturn take(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<CaptionFeed *>(data);
        GstMapInfo map;
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        std::lock_guard lock(self->mutex);
        if (map.size > 6)
            self->received.push_back(map.data[5] << 8 | map.data[6]);
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
};

TEST_F(GstBoard, CaptionElementsCarryCaptionsThroughTheCable)
{
    for (const char *factory : {"cccombiner", "ccextractor"})
        if (GstElementFactory *found = gst_element_factory_find(factory))
            gst_object_unref(found);
        else
            GTEST_SKIP() << factory << " is not installed (gstreamer1.0-plugins-bad)";
    card_mode(0);
    const int frames = 20;
    GstElement *pipeline =
        launch("videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
               " ! video/x-raw,format=UYVY ! cccombiner name=c schedule=false ! zaqsink jack=0 render-delay=200000000 "
               "appsrc name=cc format=time caps=closedcaption/x-cea-708,format=cdp,framerate=25/1 ! c.caption "
               "zaqsrc jack=1 num-buffers=" +
               std::to_string(frames + 25) +
               " ! ccextractor name=x ! fakesink x.caption ! fakesink name=captions async=false");
    ASSERT_NE(pipeline, nullptr);
    GstElement *feed = by_name(pipeline, "cc");
    for (int k = 0; k < frames; ++k) {
        std::vector<guint8> bytes = CaptionFeed::cdp(k);
        GstBuffer *buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = GstClockTime(k) * 40 * GST_MSECOND;
        GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(feed, "push-buffer", buffer, &flow);
        gst_buffer_unref(buffer);
    }
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(feed, "end-of-stream", &flow);
    CaptionFeed record;
    GstPad *pad = gst_element_get_static_pad(by_name(pipeline, "captions"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CaptionFeed::take, &record, nullptr);
    gst_object_unref(pad);
    Outcome outcome = run(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(outcome.eos) << outcome.error << "\n" << outcome.debug;
    // The output repeats its last frame, captions and all, until it stops.
    std::vector<int> every(frames);
    std::iota(every.begin(), every.end(), 0);
    auto last = std::find(record.received.begin(), record.received.end(), frames - 1);
    if (last != record.received.end())
        record.received.erase(last + 1, record.received.end());
    EXPECT_EQ(record.received, every);
}

} // namespace
