// kxctl fifo: play raw frames or a test pattern on an output jack, record an
// input jack into a file, both at once through the loopback cable, and show
// the buffer layout the board gives a jack's FIFO.
#include "kxctl.h"
#include "streamstatus.h"
#include "streamtool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace kxctl {

namespace {

struct Options {
    int jack = -1;
    long long mode = -1;  // --mode: the card's video mode word
    long long frames = 0; // --frames: 0 until interrupted (or --seconds)
    double seconds = 0;   // --seconds
    bool json = false;    // --json
    const char *file = nullptr;
    const char *record = nullptr; // loop --record FILE
};

// Reads the options that follow the positional arguments; false on a bad one.
bool parse_options(Context &context, int argc, char **argv, int first, Options &options, int &exit)
{
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        auto value = [&](long long &out) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], out) || out < 0) {
                exit = usage_error(context, name + " needs a number");
                return false;
            }
            ++i;
            return true;
        };
        long long number = 0;
        if (name == "--json") {
            options.json = true;
        } else if (name == "--jack") {
            if (!value(number))
                return false;
            options.jack = static_cast<int>(number);
        } else if (name == "--mode") {
            if (!value(options.mode))
                return false;
        } else if (name == "--frames") {
            if (!value(options.frames))
                return false;
        } else if (name == "--seconds") {
            if (!value(number))
                return false;
            options.seconds = static_cast<double>(number);
        } else if (name == "--record" && i + 1 < argc) {
            options.record = argv[++i];
        } else {
            exit = usage_error(context, "unknown fifo option " + name);
            return false;
        }
    }
    return true;
}

// The geometry of a jack's frames as the board packs them: 4:2:2, 8 bits
// (Cb Y Cr Y, a byte each) or 10 bits (three components in each 32-bit
// word, 6 pixels in 16 bytes); field 1 lines, then field 2 lines.
struct Geometry {
    int xsize = 0, ysize = 0, fields = 1, fps = 25, bits = 8;
    size_t pitch = 0;
    size_t lines[2] = {};
    size_t frame_bytes() const { return pitch * (lines[0] + lines[1]); }
};

int geometry_of(kx_handle kx, int jack, Geometry &g)
{
    int interlace = 1;
    int result = kx_jack_query(kx, jack, KX_QUERY_RASTER_XSIZE, 0, &g.xsize);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_YSIZE, 0, &g.ysize);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_INTERLACE, 0, &interlace);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_FPS, 0, &g.fps);
    kx_status_info status{};
    if (result == KX_OK)
        result = kx_status(kx, &status);
    if (result != KX_OK)
        return result;
    g.bits = status.word[KX_STATUS_BITDEPTH] == 8 ? 8 : 10;
    g.fields = interlace == 2 ? 2 : 1;
    g.pitch = g.bits == 8 ? size_t(g.xsize) * 2 : (size_t(g.xsize) + 5) / 6 * 16;
    g.lines[0] = g.fields == 2 ? size_t(g.ysize + 1) / 2 : size_t(g.ysize);
    g.lines[1] = g.fields == 2 ? size_t(g.ysize) / 2 : 0;
    return KX_OK;
}

// Colour bars (75 %) with a white bar moving one step a frame, as one line
// of 10-bit components Cb Y Cr Y ...
void bars_line(std::vector<uint16_t> &components, int width, uint64_t frame)
{
    static constexpr uint16_t kBars[KX_COLORBARS][3] = KX_COLORBARS_10BIT; // Y, Cb, Cr
    components.assign(size_t(width) * 2 + 6, 0);
    int bar = std::max(1, width / 32), at = int(frame % 64 * uint64_t(width) / 64);
    for (int x = 0; x < width; ++x) {
        bool moving = x >= at && x < at + bar;
        const uint16_t *c = kBars[size_t(x) * KX_COLORBARS / size_t(width)];
        uint16_t y = moving ? 940 : c[0], cb = moving ? 512 : c[1], cr = moving ? 512 : c[2];
        components[size_t(x) * 2 + 1] = y;
        if (x % 2 == 0) {
            components[size_t(x) * 2] = cb;
            components[size_t(x) * 2 + 2] = cr;
        }
    }
}

void pack(const std::vector<uint16_t> &components, const Geometry &g, uint8_t *line)
{
    size_t count = size_t(g.xsize) * 2;
    if (g.bits == 8) {
        for (size_t i = 0; i < count; ++i)
            line[i] = uint8_t(components[i] >> 2);
        return;
    }
    for (size_t word = 0; word * 4 < g.pitch; ++word) {
        uint32_t packed = 0;
        for (size_t k = 0; k < 3; ++k)
            if (word * 3 + k < count)
                packed |= uint32_t(components[word * 3 + k]) << (10 * k);
        std::memcpy(line + word * 4, &packed, 4);
    }
}

// One stream's end: an output that plays or an input that records.
struct Stream {
    Stream(const char *what_, int jack_) : what(what_), jack(jack_) {}
    const char *what; // "output" or "input"
    int jack;
    kx_fifo *fifo = nullptr;
    Geometry geometry;
    File file;
    const char *path = nullptr; // of the file
    int file_exit = kExitOk;    // kExitFailed once the file failed (reported)
    std::vector<uint8_t> frame; // a frame read from the file
    uint64_t count = 0;         // frames handed to or taken from the board
    uint32_t timecode = 0;      // of the last of them
    StreamStatus status;
};

// The stream's statistics and timecode, and whether an input has a signal
// (the virtual board's status word 6[3]).
void status_of(kx_handle kx, Stream &s)
{
    read_stats(kx, s.fifo, s.status);
    s.status.has_timecode = true;
    s.status.timecode = s.timecode;
    kx_fifo_info info{};
    if (s.status.stats.input && kx_fifo_status(kx, s.fifo, &info) == KX_OK)
        s.status.signal = info.driver6[3] != 0;
}

// Opens the stream's FIFO; an output stream needs an output jack and an
// input stream an input jack (KX_ERROR_JACK_INVALID otherwise).
int open_stream(kx_handle kx, Stream &stream)
{
    kx_jack_status_info status{};
    int result = kx_jack_status(kx, stream.jack, &status);
    bool input = std::strcmp(stream.what, "input") == 0;
    if (result == KX_OK && (status.word[3] == KX_JACK_DIRECTION_INPUT) != input)
        result = KX_ERROR_JACK_INVALID;
    if (result == KX_OK)
        result = geometry_of(kx, stream.jack, stream.geometry);
    if (result == KX_OK)
        result = kx_fifo_init(kx, &stream.fifo, stream.jack, 0, KX_FIFO_MAPPED, 0, 0);
    return result;
}

void close_stream(kx_handle kx, Stream &stream)
{
    if (kx && stream.fifo)
        kx_fifo_free(kx, stream.fifo);
    stream.fifo = nullptr;
    stream.file.reset();
}

// Each field part of a buffer with the frame lines it holds.
template <typename Visit>
void each_field(const kx_fifo_buffer &buffer, const Geometry &g, Visit visit)
{
    for (int field = 0; field < g.fields; ++field)
        if (buffer.video[field].addr)
            visit(reinterpret_cast<uint8_t *>(buffer.video[field].addr), g.lines[field] * g.pitch);
}

// Plays the next frame: from the file, or the pattern when there is none;
// `more` becomes false at the end of the file.
int play_one(Context &context, kx_handle kx, Stream &out, bool &more)
{
    kx_fifo_buffer *buffer = nullptr;
    int result = kx_fifo_getbuffer(kx, out.fifo, &buffer, nullptr, 0);
    if (result != KX_OK)
        return result;
    const Geometry &g = out.geometry;
    if (out.file) {
        out.frame.resize(g.frame_bytes());
        more = read_frame(context, "fifo play", out.path, out.file.get(), out.frame.data(), out.frame.size(), out.count,
                          out.file_exit);
        size_t at = 0;
        each_field(*buffer, g, [&](uint8_t *part, size_t bytes) {
            std::memcpy(part, out.frame.data() + at, bytes);
            at += bytes;
        });
    } else {
        std::vector<uint16_t> components;
        bars_line(components, g.xsize, out.count);
        std::vector<uint8_t> line(g.pitch);
        pack(components, g, line.data());
        each_field(*buffer, g, [&](uint8_t *part, size_t bytes) {
            for (size_t at = 0; at + g.pitch <= bytes; at += g.pitch)
                std::memcpy(part + at, line.data(), g.pitch);
        });
        // A 1 kHz tone on every channel of the interleaved audio block.
        size_t samples = size_t(buffer->audio[0].size) / 8;
        auto *audio = reinterpret_cast<int32_t *>(buffer->audio[0].addr[0]);
        uint64_t first = out.count * 48000 / uint64_t(std::max(1, g.fps));
        for (size_t s = 0; audio && s < samples; ++s) {
            double phase = 2 * std::numbers::pi * 1000.0 * double(first + s) / 48000.0;
            int32_t value = int32_t(std::sin(phase) * 214748364.0) & ~0xff;
            for (int channel = 0; channel < 16; ++channel)
                audio[s * 16 + size_t(channel)] = value;
        }
    }
    if (!more) // the file ended: this buffer is not played (the FIFO's end takes it back)
        return KX_OK;
    out.timecode = frame_timecode(out.count, g.fps);
    buffer->ltc_tc = int32_t(out.timecode);
    buffer->vitc_tc = int32_t(out.timecode);
    result = kx_fifo_putbuffer(kx, out.fifo, buffer, nullptr);
    if (result == KX_OK)
        ++out.count;
    return result;
}

// Records the next frame; a write to the file that fails is reported and
// sets the stream's file_exit.
int record_one(Context &context, kx_handle kx, Stream &in)
{
    kx_fifo_buffer *buffer = nullptr;
    int result = kx_fifo_getbuffer(kx, in.fifo, &buffer, nullptr, 0);
    if (result != KX_OK)
        return result;
    if (in.file)
        each_field(*buffer, in.geometry, [&](uint8_t *part, size_t bytes) {
            if (in.file_exit == kExitOk)
                in.file_exit = write_frame(context, "fifo record", in.path, in.file.get(), part, bytes);
        });
    in.timecode = uint32_t(buffer->ltc_tc);
    result = kx_fifo_putbuffer(kx, in.fifo, buffer, nullptr);
    if (result == KX_OK)
        ++in.count;
    return result;
}

// The live status: in place on a terminal, a line a second otherwise, a
// JSON object a line with --json.
class FifoStatusLine {
public:
    explicit FifoStatusLine(bool json) : json_(json), line_(stdout, json) {}

    void update(kx_handle kx, std::vector<Stream *> streams, bool last = false)
    {
        if (!last && !line_.due())
            return;
        auto now = std::chrono::steady_clock::now();
        for (Stream *s : streams)
            status_of(kx, *s);
        std::string text;
        double elapsed = std::chrono::duration<double>(now - start_).count();
        if (json_) {
            std::string members;
            for (Stream *s : streams)
                members += (members.empty() ? "" : ",") + stream_json_member(s->status.stats.input, s->jack, s->status);
            text = stream_json(elapsed, members);
        } else {
            for (Stream *s : streams)
                text += (text.empty() ? "" : " | ") + std::string(s->status.stats.input ? "in " : "out ") +
                        std::to_string(s->jack) + ": " + status_text(s->status);
        }
        line_.show(text);
        if (last)
            line_.end();
    }

private:
    bool json_;
    LiveLine line_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Until the frame count, the time or an interrupt says stop.
struct Limit {
    long long frames;
    double seconds;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool reached(uint64_t done) const
    {
        if (interrupted())
            return true;
        if (frames > 0 && done >= static_cast<unsigned long long>(frames))
            return true;
        return seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds);
    }
};

int set_mode(Context &context, kx_handle kx, const Options &options)
{
    if (options.mode < 0)
        return kExitOk;
    int result = kx_option_set(kx, KX_OPTION_VIDEOMODE, static_cast<int>(options.mode));
    return result == KX_OK ? kExitOk : fail(context, "fifo --mode", result);
}

// Plays on `out` and records on `in` (either may be absent) until the limit.
int run(Context &context, kx_handle kx, Stream *out, Stream *in, const Options &options)
{
    std::vector<Stream *> streams;
    for (Stream *s : {out, in})
        if (s) {
            int result = open_stream(kx, *s);
            if (result != KX_OK)
                return fail(context, s == out ? "fifo output" : "fifo input", result);
            streams.push_back(s);
        }
    InterruptGuard guard;
    FifoStatusLine line(options.json);
    Limit limit{options.frames, options.seconds};
    int result = KX_OK;
    bool more = true;
    // Half the ring is queued before the output starts.
    if (out) {
        kx_fifo_configinfo config{};
        kx_fifo_configstatus(kx, out->fifo, &config);
        for (int i = 0; i < std::max(1, config.nbuffers / 2) && more && result == KX_OK && !limit.reached(out->count);
             ++i)
            result = play_one(context, kx, *out, more);
    }
    for (Stream *s : streams)
        if (result == KX_OK)
            result = kx_fifo_start(kx, s->fifo);
    auto file_failed = [&] { return (out && out->file_exit) || (in && in->file_exit); };
    while (result == KX_OK && more && !file_failed() && !limit.reached(in ? in->count : out->count)) {
        if (in)
            result = record_one(context, kx, *in);
        if (out && result == KX_OK && !file_failed())
            result = play_one(context, kx, *out, more);
        line.update(kx, streams);
    }
    if (in && in->file && result == KX_OK && !in->file_exit)
        in->file_exit = finish_file(context, "fifo record", in->path, in->file.get());
    // The play ends once every frame handed to the board has been output.
    if (out && result == KX_OK && !interrupted())
        result = kx_fifo_wait(kx, out->fifo);
    line.update(kx, streams, true);
    if (result != KX_OK)
        return fail(context, "fifo", result);
    return file_failed() ? kExitFailed : kExitOk;
}

// Opens the board, sets the mode and runs the streams; their FIFOs and
// files are closed whatever happens.
int run_on_board(Context &context, const Options &options, Stream *out, Stream *in)
{
    int exit = kExitFailed;
    kx_handle kx = open_board(context);
    if (kx) {
        exit = set_mode(context, kx, options);
        if (exit == kExitOk)
            exit = run(context, kx, out, in, options);
    }
    for (Stream *s : {out, in})
        if (s)
            close_stream(kx, *s);
    if (kx)
        kx_close(kx);
    return exit;
}

int play(Context &context, int argc, char **argv)
{
    if (argc < 2)
        return usage_error(context, "fifo play needs a FILE or pattern");
    Options options;
    int exit = kExitOk;
    if (!parse_options(context, argc, argv, 2, options, exit))
        return exit;
    Stream out{"output", options.jack < 0 ? 0 : options.jack};
    out.path = argv[1];
    if (std::strcmp(argv[1], "pattern") != 0 && !(out.file = open_file(context, argv[1], "rb", "cannot open")))
        return kExitFailed;
    return run_on_board(context, options, &out, nullptr);
}

int record(Context &context, int argc, char **argv)
{
    if (argc < 2)
        return usage_error(context, "fifo record needs a FILE");
    Options options;
    int exit = kExitOk;
    if (!parse_options(context, argc, argv, 2, options, exit))
        return exit;
    Stream in{"input", options.jack < 0 ? 1 : options.jack};
    in.path = argv[1];
    if (!(in.file = open_file(context, argv[1], "wb", "cannot open")))
        return kExitFailed;
    return run_on_board(context, options, nullptr, &in);
}

// The pattern played on jack 0 and recorded on jack 1 (--jack N: on N and
// N + 1), for --seconds (3 by default) or --frames.
int loop(Context &context, int argc, char **argv)
{
    Options options;
    int exit = kExitOk;
    if (!parse_options(context, argc, argv, 1, options, exit))
        return exit;
    if (options.frames == 0 && options.seconds == 0)
        options.seconds = 3;
    int jack = options.jack < 0 ? 0 : options.jack;
    Stream out{"output", jack}, in{"input", jack + 1};
    in.path = options.record;
    if (options.record && !(in.file = open_file(context, options.record, "wb", "cannot open")))
        return kExitFailed;
    return run_on_board(context, options, &out, &in);
}

// The parts of a buffer, as the board describes them (driver command 107).
struct PartRow {
    const char *name;
    uint32_t subcode;
    uint32_t word7;
};
constexpr PartRow kParts[] = {
    {"video", 3, 0}, {"info block", 0, 0}, {"ANC list", 1, 0}, {"ancillary", 6, 0}, {"audio", 2, 0},
};

int info(Context &context, int argc, char **argv)
{
    long long jack = 0;
    if (argc < 2 || !parse_number(argv[1], jack) || jack < 0 || jack >= KX_JACKS)
        return usage_error(context, "fifo info needs a JACK (0 to 15)");
    Options options;
    int exit = kExitOk;
    if (!parse_options(context, argc, argv, 2, options, exit))
        return exit;
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    if ((exit = set_mode(context, kx, options)) != kExitOk) {
        kx_close(kx);
        return exit;
    }
    kx_fifo *fifo = nullptr;
    int result = kx_fifo_init(kx, &fifo, int(jack), 0, KX_FIFO_MAPPED, 0, 0);
    if (result != KX_OK) {
        kx_close(kx);
        return fail(context, "fifo info", result);
    }
    kx_fifo_configinfo config{};
    result = kx_fifo_configstatus(kx, fifo, &config);
    kx_jack_status_info jack_status{};
    if (result == KX_OK)
        result = kx_jack_status(kx, int(jack), &jack_status);
    Geometry g;
    if (result == KX_OK)
        result = geometry_of(kx, int(jack), g);
    if (result == KX_OK) {
        const char *direction = jack_status.word[3] == KX_JACK_DIRECTION_INPUT ? "input" : "output";
        if (options.json)
            std::printf("{\"jack\":%lld,\"direction\":\"%s\",\"buffers\":%d,\"xsize\":%d,\"ysize\":%d,\"fields\":%d,"
                        "\"bits\":%d,\"pitch\":%zu,\"video_bytes\":%d,\"audio_bytes\":%d,\"stride\":%d,\"parts\":[",
                        jack, direction, config.nbuffers, g.xsize, g.ysize, g.fields, g.bits, g.pitch,
                        config.vbuffersize, config.driver1, config.driver4);
        else
            std::printf("jack %lld (%s): %d buffers, %dx%d, %d field%s, %d-bit 4:2:2, %zu bytes a line\n"
                        "buffer: %d bytes of video, %d of audio, one every %d bytes\n"
                        "%-12s %-12s %-10s %-12s %s\n",
                        jack, direction, config.nbuffers, g.xsize, g.ysize, g.fields, g.fields == 2 ? "s" : "", g.bits,
                        g.pitch, config.vbuffersize, config.driver1, config.driver4, "part", "A offset", "A size",
                        "B offset", "B size");
        bool first = true;
        for (const PartRow &part : kParts) {
            uint32_t block[12] = {48, KX_BLOCK_MARKER, 0, 0, uint32_t(jack), part.subcode, 0, part.word7};
            if (tq_driver_call(kx, 107, block) != KX_OK)
                continue;
            if (options.json)
                std::printf("%s{\"part\":\"%s\",\"a\":%u,\"a_size\":%u,\"b\":%u,\"b_size\":%u}", first ? "" : ",",
                            part.name, block[8], block[10], block[9], block[11]);
            else
                std::printf("%-12s 0x%08x   %-10u 0x%08x   %u\n", part.name, block[8], block[10], block[9], block[11]);
            first = false;
        }
        if (options.json)
            std::printf("]}\n");
        else
            std::printf("audio: 8 stereo streams of 32-bit samples, interleaved by sample step from stream 0\n");
    }
    kx_fifo_free(kx, fifo);
    kx_close(kx);
    return result == KX_OK ? kExitOk : fail(context, "fifo info", result);
}

int fifo(Context &context, int argc, char **argv)
{
    if (argc < 2)
        return usage_error(context, "fifo needs an action: play, record, loop or info");
    std::string action = argv[1];
    if (action == "play")
        return play(context, argc - 1, argv + 1);
    if (action == "record")
        return record(context, argc - 1, argv + 1);
    if (action == "loop")
        return loop(context, argc - 1, argv + 1);
    if (action == "info")
        return info(context, argc - 1, argv + 1);
    return usage_error(context, "unknown fifo action " + action);
}

const Registration commands{
    {"fifo", "play FILE|pattern|record FILE|loop [--record FILE]|info JACK [OPTIONS]",
     "stream raw frames through a jack's FIFO, live status line", fifo,
     "actions:\n"
     "  play FILE|pattern   play raw frames (or a moving test pattern and tone) out of jack 0\n"
     "  record FILE         record jack 1 into raw frames\n"
     "  loop                play the pattern out of jack N, record jack N + 1 (--record FILE)\n"
     "  info JACK           the buffer layout the board gives the jack\n"
     "options:\n"
     "  --jack N            the jack (play 0, record 1, loop N and N + 1)\n"
     "  --mode MODE         set the card's video mode word first\n"
     "  --frames N          stop after N frames\n"
     "  --seconds S         stop after S seconds\n"
     "  --json              one JSON object a line instead of the live line\n"
     "Without --frames or --seconds a run lasts until the file ends or Ctrl-C;\n"
     "Ctrl-C ends the stream cleanly, prints the final status and exits 0.\n"
     "Files hold raw frames: the picture lines in the board's packing, field 1\n"
     "then field 2 for interlaced rasters (kxctl help frame).\n"},
};

} // namespace

} // namespace kxctl
