// kxctl direct display FILE|pattern, kxctl direct record FILE: video frame by
// frame through the Direct API (display on jack 0, record on jack 1), raw
// frames as the other streaming commands keep them, with a live status line.
#include "kxctl.h"
#include "streamstatus.h"
#include "streamtool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kxctl {

namespace {

constexpr long long kPatternFrames = 250;
constexpr long long kRecordFrames = 100;
constexpr int kDisplayJack = 0, kRecordJack = 1;

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};

// A Direct API instance on a jack with one bound host buffer of a frame in
// the jack's storage geometry, whose parts the board pads to its DMA
// alignment. Files hold the raw frame as fifo and queue do: the picture
// lines only, field 1 then field 2 for interlaced rasters, top to bottom
// for progressive ones (whose two storage parts hold the even and the odd
// lines).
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
        if (int result = kx_storage_status(kx_, jack, nullptr, &storage_, sizeof storage_, KX_STORAGE_JACK);
            result != KX_OK)
            return fail(context_, what, result);
        if (int result = kx_query(kx_, KX_QUERY_RASTER_FPS, 0, &fps_); result != KX_OK)
            return fail(context_, what, result);
        const size_t bytes = storage_.buffersize;
        const size_t alignment = storage_.dmaalignment ? storage_.dmaalignment : 8;
        const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
        buffer_.reset(static_cast<uint8_t *>(std::aligned_alloc(alignment, rounded)));
        if (!buffer_)
            return fail(context_, what, KX_ERROR_MALLOC);
        std::memset(buffer_.get(), 0, bytes);
        raw_.resize(size_t{storage_.linesize} * storage_.storageysize);
        if (int result = kx_direct_bind_buffer(kx_, direct_, 0, buffer_.get(), static_cast<int>(bytes));
            result != KX_OK)
            return fail(context_, what, result);
        timecode_.size = sizeof timecode_;
        if (int result = kx_direct_bind_timecode(kx_, direct_, 0, &timecode_); result != KX_OK)
            return fail(context_, what, result);
        return kExitOk;
    }
    // The raw frame, as files hold it.
    uint8_t *raw() { return raw_.data(); }
    size_t raw_bytes() const { return raw_.size(); }
    kx_direct_timecode &timecode() { return timecode_; }
    int fps() const { return fps_; }
    kx_direct_handle handle() { return direct_; }

    // The raw frame into the bound buffer's parts, or back.
    void pad()
    {
        each_line([](uint8_t *raw, uint8_t *stored, size_t bytes) { std::memcpy(stored, raw, bytes); });
    }
    void unpad()
    {
        each_line([](uint8_t *raw, uint8_t *stored, size_t bytes) { std::memcpy(raw, stored, bytes); });
    }

    // The instance's statistics into the status line.
    void count(StreamStatus &status) { read_stats(kx_, direct_, status); }

private:
    template <typename Copy>
    void each_line(Copy copy)
    {
        const size_t line = storage_.linesize, lines = storage_.storageysize;
        const bool two_parts = storage_.storagefields == 2, interlaced = storage_.vinterlace == 2;
        // Field 1 holds the larger half of the lines, unless its part is the smaller one.
        const size_t first = storage_.fieldsize[0] < storage_.fieldsize[1] ? lines / 2 : (lines + 1) / 2;
        for (size_t y = 0; y < lines; ++y) {
            size_t at = y * line; // frame storage: the lines in order
            if (two_parts) {
                const size_t part = interlaced ? y >= first : y % 2;
                const size_t index = interlaced ? (y >= first ? y - first : y) : y / 2;
                at = size_t(storage_.fieldoffset[part]) + index * size_t(storage_.pitch[part]);
            }
            copy(raw_.data() + y * line, buffer_.get() + at, line);
        }
    }

    Context &context_;
    kx_handle kx_;
    kx_direct_handle direct_ = nullptr;
    kx_storage_info storage_{};
    std::unique_ptr<uint8_t, FreeDeleter> buffer_;
    std::vector<uint8_t> raw_;
    kx_direct_timecode timecode_{};
    int fps_ = 25;
};

// A frame of moving stripes for `display pattern`.
void pattern_frame(uint8_t *data, size_t bytes, uint64_t frame)
{
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(i % 2 ? 16 + (i / 64 + frame * 4) % 220 : 128);
}

// Waits until the frame that plays at `tick` has been on the output for its
// whole frame time, so that freeing the instance cuts nothing short. A
// board whose ticks stop coming is given up on after a generous bound.
int wait_played(kx_handle kx, uint32_t tick)
{
    constexpr int kMostWaits = 64; // fields; the last frame is due within three frames
    int interlace = 1;
    kx_query(kx, KX_QUERY_RASTER_INTERLACE, 0, &interlace);
    const uint32_t end = tick + (interlace == 2 ? 2 : 1);
    for (int waits = 0;; ++waits) {
        int now = 0;
        if (int result = kx_query(kx, KX_QUERY_TICK, 0, &now); result != KX_OK)
            return result;
        if (static_cast<int32_t>(static_cast<uint32_t>(now) - end) >= 0) // the tick word wraps
            return KX_OK;
        if (waits == kMostWaits)
            return KX_ERROR_TIMEOUT;
        if (int result = kx_vsyncwait(kx, 0, nullptr); result != KX_OK)
            return result;
    }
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
    status.has_timecode = true;
    int exit = kExitOk;
    bool shown = false;
    uint32_t last_tick = 0;
    for (uint64_t frame = 0; (limit < 0 || frame < static_cast<uint64_t>(limit)) && !interrupted(); ++frame) {
        if (pattern)
            pattern_frame(instance.raw(), instance.raw_bytes(), frame);
        else if (!read_frame(context, "direct display", options.target, file.get(), instance.raw(),
                             instance.raw_bytes(), frame, exit))
            break;
        instance.pad();
        instance.timecode().ltc = frame_timecode(frame, instance.fps());
        kx_direct_info info{};
        info.size = sizeof info;
        if (int result = kx_direct_display(kx, instance.handle(), 0, 0, &info); result != KX_OK) {
            exit = fail(context, "direct display", result);
            break;
        }
        shown = true;
        last_tick = static_cast<uint32_t>(info.dropped); // the tick the frame plays at
        status.timecode = instance.timecode().ltc;
        instance.count(status);
        line.update(status);
    }
    if (shown && exit == kExitOk)
        if (int result = wait_played(kx, last_tick); result != KX_OK)
            exit = fail(context, "direct display", result);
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
    const uint64_t frames = static_cast<uint64_t>(options.frames >= 0 ? options.frames : kRecordFrames);
    StatusLine line(stdout, options.json, true, kRecordJack);
    StreamStatus status;
    int exit = kExitOk;
    for (uint64_t frame = 0; frame < frames && !interrupted(); ++frame) {
        if (int result = kx_direct_record(kx, instance.handle(), 0, 0, nullptr); result != KX_OK) {
            exit = fail(context, "direct record", result);
            break;
        }
        instance.unpad();
        if ((exit = write_frame(context, "direct record", options.target, file.get(), instance.raw(),
                                instance.raw_bytes())) != kExitOk)
            break;
        instance.count(status);
        status.has_timecode = true;
        status.timecode = instance.timecode().ltc;
        line.update(status);
    }
    if (exit == kExitOk)
        exit = finish_file(context, "direct record", options.target, file.get());
    line.finish(status);
    return exit;
}

int direct_command(Context &context, int argc, char **argv)
{
    static const StreamCommand command{"direct", "display FILE|pattern, record FILE", "display", display, "record",
                                       record};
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
     "Files hold raw frames as fifo and queue write them (kxctl help fifo); a\n"
     "display ends once its last frame has been on the output for a whole frame.\n"},
};

} // namespace

} // namespace kxctl
