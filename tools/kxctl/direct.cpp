// kxctl direct display FILE|pattern, kxctl direct record FILE: video frame by
// frame through the Direct API (display on jack 0, record on jack 1), raw
// frames in the jack's storage geometry, with a live status line.
#include "kxctl.h"
#include "streamstatus.h"
#include "streamtool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kxctl {

namespace {

constexpr long long kPatternFrames = 250;
constexpr long long kRecordFrames = 100;
constexpr int kDisplayJack = 0, kRecordJack = 1;

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};

// A Direct API instance on a jack with one bound host buffer of a frame.
class Instance {
public:
    Instance(Context &context, kx_handle kx) : context_(context), kx_(kx) {}
    ~Instance()
    {
        if (direct_)
            kx_direct_free(kx_, direct_);
    }

    int open(int jack, const char *what)
    {
        if (int result = kx_direct_init(kx_, &direct_, "ZAQ/VIDEO", jack, 1, 0); result != KX_OK)
            return fail(context_, what, result);
        kx_storage_info info{};
        if (int result = kx_storage_status(kx_, jack, nullptr, &info, sizeof info, KX_STORAGE_JACK);
            result != KX_OK)
            return fail(context_, what, result);
        bytes_ = info.buffersize;
        const size_t alignment = info.dmaalignment ? info.dmaalignment : 8;
        buffer_.reset(static_cast<uint8_t *>(std::aligned_alloc(alignment, (bytes_ + alignment - 1) / alignment * alignment)));
        if (!buffer_)
            return fail(context_, what, KX_ERROR_MALLOC);
        if (int result = kx_direct_bind_buffer(kx_, direct_, 0, buffer_.get(), static_cast<int>(bytes_));
            result != KX_OK)
            return fail(context_, what, result);
        return kExitOk;
    }
    uint8_t *data() { return buffer_.get(); }
    size_t bytes() const { return bytes_; }
    kx_direct_handle handle() { return direct_; }

    // The instance's statistics into the status line.
    void count(StreamStatus &status) { read_stats(kx_, direct_, status); }

    // Frames the board has played or dropped of those displayed.
    uint64_t done()
    {
        kx_direct_info info{};
        info.size = sizeof info;
        if (kx_direct_status(kx_, direct_, &info) != KX_OK)
            return 0;
        return static_cast<uint64_t>(info.frames) + static_cast<uint64_t>(info.dropped);
    }

private:
    Context &context_;
    kx_handle kx_;
    kx_direct_handle direct_ = nullptr;
    std::unique_ptr<uint8_t, FreeDeleter> buffer_;
    size_t bytes_ = 0;
};

// A frame of moving stripes for `display pattern`.
void pattern_frame(uint8_t *data, size_t bytes, uint64_t frame)
{
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(i % 2 ? 16 + (i / 64 + frame * 4) % 220 : 128);
}

int display(Context &context, kx_handle kx, const StreamOptions &options)
{
    const bool pattern = std::strcmp(options.target, "pattern") == 0;
    File file;
    if (!pattern && !(file = open_file(context, options.target, "rb", "direct display: cannot read")))
        return kExitFailed;
    Instance instance(context, kx);
    if (int exit = instance.open(kDisplayJack, "direct display"))
        return exit;
    const long long limit = options.frames >= 0 ? options.frames : pattern ? kPatternFrames : -1;
    StatusLine line(stdout, options.json, false, kDisplayJack);
    StreamStatus status;
    int exit = kExitOk;
    uint64_t displayed = 0;
    for (uint64_t frame = 0; (limit < 0 || frame < static_cast<uint64_t>(limit)) && !interrupted(); ++frame) {
        if (pattern)
            pattern_frame(instance.data(), instance.bytes(), frame);
        else if (std::fread(instance.data(), 1, instance.bytes(), file.get()) != instance.bytes())
            break;
        if (int result = kx_direct_display(kx, instance.handle(), 0, 0, nullptr); result != KX_OK) {
            exit = fail(context, "direct display", result);
            break;
        }
        ++displayed;
        instance.count(status);
        line.update(status);
    }
    // The last frame shown plays on a later tick: wait for it to be counted.
    for (int tick = 0; exit == kExitOk && tick < 8 && instance.done() < displayed; ++tick)
        kx_vsyncwait(kx, 0, nullptr);
    instance.count(status);
    line.finish(status);
    return exit;
}

int record(Context &context, kx_handle kx, const StreamOptions &options)
{
    File file = open_file(context, options.target, "wb", "direct record: cannot write");
    if (!file)
        return kExitFailed;
    Instance instance(context, kx);
    if (int exit = instance.open(kRecordJack, "direct record"))
        return exit;
    kx_direct_timecode timecode{};
    timecode.size = sizeof timecode;
    kx_direct_bind_timecode(kx, instance.handle(), 0, &timecode);
    const uint64_t frames = static_cast<uint64_t>(options.frames >= 0 ? options.frames : kRecordFrames);
    StatusLine line(stdout, options.json, true, kRecordJack);
    StreamStatus status;
    int exit = kExitOk;
    for (uint64_t frame = 0; frame < frames && !interrupted(); ++frame) {
        if (int result = kx_direct_record(kx, instance.handle(), 0, 0, nullptr); result != KX_OK) {
            exit = fail(context, "direct record", result);
            break;
        }
        if (std::fwrite(instance.data(), 1, instance.bytes(), file.get()) != instance.bytes()) {
            std::fprintf(stderr, "%s: direct record: cannot write %s\n", context.program, options.target);
            exit = kExitFailed;
            break;
        }
        instance.count(status);
        status.has_timecode = true;
        status.timecode = timecode.ltc;
        line.update(status);
    }
    line.finish(status);
    if (exit == kExitOk && std::fflush(file.get()) != 0) {
        std::fprintf(stderr, "%s: direct record: cannot write %s\n", context.program, options.target);
        exit = kExitFailed;
    }
    return exit;
}

int direct_command(Context &context, int argc, char **argv)
{
    static const StreamCommand command{"direct", "display FILE|pattern, record FILE",
                                       "display", display, "record", record};
    return run_stream_command(context, argc, argv, command);
}

const Registration commands{
    {"direct", "display FILE|pattern | record FILE [--frames N] [--json]",
     "display on jack 0 or record jack 1 through the Direct API", direct_command,
     "  display FILE|pattern   display raw frames, or 250 frames of moving stripes\n"
     "  record FILE            record raw frames (default 100)\n"
     "  --frames N             the number of frames\n"
     "  --json                 one JSON object a line instead of the live line\n"
     "Ctrl-C ends the stream cleanly, prints the final status and exits 0.\n"
     "Files hold raw frames as fifo and queue write them (kxctl help fifo).\n"},
};

} // namespace

} // namespace kxctl
