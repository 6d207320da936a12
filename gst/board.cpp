// The shared board handles, jack formats and QoS messages of the elements.
#include "board.h"

#include <map>
#include <numeric>
#include <mutex>

namespace zaqgst {

namespace {

// Shares one open board per setup string, describes what a jack streams as a JackFormat with its
// caps, and finds the picture and sound inside a mapped FIFO buffer. Board::open looks in the
// registry first and opens the device only when no live Board exists; the registry holds weak
// pointers, so the last user's release closes the handle. describe_jack fills the JackFormat that
// caps, frame_duration and field_lines then rely on, so it has to succeed first.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Board>> boards;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

constexpr int kInterlaceIdLowerFirst = 2;
constexpr gulong kClockProbeUs = 2000;

int jack_query(kx_handle kx, int jack, int query, int &value) { return kx_jack_query(kx, jack, query, 0, &value); }

} // namespace

std::shared_ptr<Board> Board::open(const std::string &setup, int *result)
{
    Registry &r = registry();
    // Held through the opening and the clock probe, so a second caller with the same setup waits
    // and receives the finished board.
    std::lock_guard lock(r.mutex);
    if (auto board = r.boards[setup].lock()) {
        *result = KX_OK;
        return board;
    }
    kx_handle kx = nullptr;
    *result = kx_openex(&kx, setup.c_str(), KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0);
    // The map keeps an empty entry for this setup, so the next call simply tries to open again.
    if (*result != KX_OK)
        return nullptr;
    // From here the Board owns the handle. The constructor is private, which rules out
    // std::make_shared.
    std::shared_ptr<Board> board(new Board(kx));
    // A clock that runs moves by about the real time between two readings
    // 2 ms apart; a virtual one (clock=fast) stands still.
    GstClockTime before = 0, after = 0;
    // Taken before the first reading and compared after the second, so the measured span covers
    // both calls as well as the sleep.
    gint64 start = g_get_monotonic_time();
    bool read = board->now(&before);
    g_usleep(kClockProbeUs);
    read = read && board->now(&after);
    GstClockTime elapsed = GstClockTime(g_get_monotonic_time() - start) * GST_USECOND;
    // Half the span leaves slack: over 2100 microseconds the board clock must advance by at least
    // 1050. A clock that cannot be read counts as real time.
    board->real_time_ = !read || after - before >= elapsed / 2;
    r.boards[setup] = board;
    return board;
}

Board::~Board() { kx_close(kx_); }

bool Board::now(GstClockTime *time) const
{
    int tick = 0;
    // The halves of one 64-bit count, widened before they are joined: high 1 and low 0 mean
    // 4294967296 microseconds.
    uint32_t high = 0, low = 0;
    if (kx_currenttime(kx_, 0, &tick, &high, &low) != KX_OK)
        return false;
    *time = (uint64_t{high} << 32 | low) * GST_USECOND;
    return true;
}

GstCaps *JackFormat::caps() const
{
    if (packing.format == GST_VIDEO_FORMAT_UNKNOWN)
        return nullptr;
    // The caller owns the returned caps and must unref them.
    GstCaps *caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(packing.format), "width",
                            G_TYPE_INT, static_cast<int>(width), "height", G_TYPE_INT, static_cast<int>(height),
                            "framerate", GST_TYPE_FRACTION, fps_n, fps_d, "interlace-mode", G_TYPE_STRING,
                            interleaved ? "interleaved" : "progressive", nullptr);
    // Standard definition: BT.601 colour and a 4:3 picture of non-square
    // pixels (720x576: 16/15, 720x480: 8/9); high definition: BT.709, square.
    bool sd = standard_definition();
    // The pixel aspect is 4:3 divided by width:height, that is 4 x height over 3 x width. For
    // 720x576 this is 2304/2160, and the common divisor 144 reduces it to 16/15.
    int par_n = sd ? 4 * static_cast<int>(height) : 1, par_d = sd ? 3 * static_cast<int>(width) : 1;
    int common = std::gcd(par_n, par_d);
    gst_caps_set_simple(caps, "colorimetry", G_TYPE_STRING, sd ? "bt601" : "bt709", "pixel-aspect-ratio",
                        GST_TYPE_FRACTION, par_n / common, par_d / common, nullptr);
    if (interleaved)
        gst_caps_set_simple(caps, "field-order", G_TYPE_STRING, field1_odd ? "bottom-field-first" : "top-field-first",
                            nullptr);
    return caps;
}

// Rounded down to whole nanoseconds: 33366666 at 30000/1001. Adding up durations therefore drifts
// from the true frame times.
GstClockTime JackFormat::frame_duration() const { return gst_util_uint64_scale_int(GST_SECOND, fps_d, fps_n); }

std::string JackFormat::text() const
{
    char text[160];
    g_snprintf(text, sizeof text, "jack %d (%s): mode 0x%08x, %ux%u at %d/%d, %s, %u-bit%s", jack,
               output ? "output" : "input", mode, width, height, fps_n, fps_d,
               interleaved ? "interlaced" : "progressive", bits, rgb ? " RGB" : " 4:2:2");
    return text;
}

int describe_jack(kx_handle kx, int jack, int64_t mode, JackFormat &format, std::string &why)
{
    format = JackFormat{};
    format.jack = jack;
    kx_jack_status_info status{};
    int result = kx_jack_status(kx, jack, &status);
    if (result != KX_OK) {
        why = "cannot read the jack's status";
        return result;
    }
    format.output = status.word[3] == KX_JACK_DIRECTION_OUTPUT;
    // Comes before the queries so that they describe the newly set mode. A negative mode leaves
    // the jack as it is.
    if (mode >= 0 && (result = kx_jack_option_set(kx, jack, KX_OPTION_VIDEOMODE, static_cast<int>(mode))) != KX_OK) {
        why = "cannot set the jack's video mode";
        return result;
    }
    int current = 0, width = 0, height = 0, fps = 0, interlace = 1, segmented = 0, fractional = 0, order = 0;
    // Each query is paired with the variable it fills; the first failure ends the function with
    // that query's result.
    for (auto [query, value] : {std::pair{KX_QUERY_MODE_CURRENT, &current},
                                {KX_QUERY_RASTER_XSIZE, &width},
                                {KX_QUERY_RASTER_YSIZE, &height},
                                {KX_QUERY_RASTER_FPS, &fps},
                                {KX_QUERY_RASTER_INTERLACE, &interlace},
                                {KX_QUERY_RASTER_SEGMENTED, &segmented},
                                {KX_QUERY_RASTER_DROPFRAME, &fractional},
                                {KX_QUERY_INTERLACEID_VIDEO, &order}})
        if ((result = jack_query(kx, jack, query, *value)) != KX_OK) {
            why = "cannot query the jack's raster";
            return result;
        }
    kx_storage_info storage{};
    storage.size = sizeof storage;
    // Asks about the jack's own mode, just queried, so the layout and bit depth belong to the
    // raster read above.
    if ((result = kx_storage_status(kx, current, nullptr, &storage, sizeof storage, KX_STORAGE_OFFLINE)) != KX_OK) {
        why = "cannot read the storage of the jack's mode";
        return result;
    }
    // Guards the conversions to unsigned below and keeps a zero rate out of frame_duration, which
    // divides by fps_n.
    if (width <= 0 || height <= 0 || fps <= 0) {
        why = "the jack's mode has no raster";
        return KX_ERROR_PARAMETER;
    }
    format.mode = static_cast<uint32_t>(current);
    format.width = static_cast<uint32_t>(width);
    format.height = static_cast<uint32_t>(height);
    // A nominal 30 with the fractional flag becomes 30000/1001.
    format.fps_n = fractional ? fps * 1000 : fps;
    format.fps_d = fractional ? 1001 : 1;
    // Taken from the interlace value alone: a segmented frame still spans two board ticks although
    // interleaved is false for it.
    format.fields = interlace == 2 ? 2 : 1;
    // Segmented frames are progressive pictures carried as two fields.
    format.interleaved = interlace == 2 && !segmented;
    format.field1_odd = format.interleaved && order == kInterlaceIdLowerFirst;
    format.bits = storage.bitspercomponent;
    format.rgb = storage.rgbformat != 0;
    format.packing = packing_of(storage.bitspercomponent, storage.layout, format.rgb, format.width);
    // The format is already filled in at this point, so a caller can still print it with text()
    // after the refusal.
    if (format.packing.format == GST_VIDEO_FORMAT_UNKNOWN) {
        why = "the FIFO carries 8-bit and 10-bit 4:2:2 only";
        return KX_ERROR_WRONGMODE;
    }
    return KX_OK;
}

bool field_lines(const JackFormat &format, const kx_fifo_buffer &buffer, FieldLines &lines)
{
    lines = FieldLines{};
    lines.pitch = format.packing.pitch;
    lines.field1_odd = format.field1_odd;
    // The buffer itself tells whether the picture is split: a second part with an address and a
    // size means one part per field.
    bool two = buffer.video[1].addr && buffer.video[1].size > 0;
    // Field 1 takes the frame's first line, or its second when it is the
    // lower field.
    lines.lines[0] = two ? (format.height + (format.field1_odd ? 0 : 1)) / 2 : format.height;
    // The remainder, so an odd height loses no line: 487 lines split into 244 and 243, or 243 and
    // 244 when field 1 is the lower one.
    lines.lines[1] = two ? format.height - lines.lines[0] : 0;
    for (int f = 0; f < 2; ++f) {
        lines.field[f] = reinterpret_cast<uint8_t *>(buffer.video[f].addr);
        // A field without lines needs no memory. The negative size is ruled out before the cast,
        // which would turn it into a huge one and pass the check.
        if (lines.lines[f] && (!lines.field[f] || buffer.video[f].size < 0 ||
                               static_cast<size_t>(buffer.video[f].size) < lines.lines[f] * lines.pitch))
            return false;
    }
    return true;
}

int32_t *fifo_audio(const kx_fifo_buffer &buffer, size_t &samples)
{
    // Its size counts the bytes of one stereo stream: 8 a sample step.
    samples = buffer.audio[0].addr[0] && buffer.audio[0].size > 0 ? static_cast<size_t>(buffer.audio[0].size) / 8 : 0;
    // Null and zero samples go together. For 1920 steps the size reads 15360 bytes, while the
    // block behind the pointer spans 16 channels, 122880 bytes.
    return samples ? reinterpret_cast<int32_t *>(buffer.audio[0].addr[0]) : nullptr;
}

std::string result_text(int result)
{
    char text[160];
    g_snprintf(text, sizeof text, "%s (%d)", kx_geterrortext(result), result);
    return text;
}

} // namespace zaqgst
