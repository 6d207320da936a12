// kxctl queue play FILE|pattern, kxctl queue record FILE: video through the
// queue interface, in the card's raster as 8-bit 4:2:2 (Cb Y Cr Y), with a
// live status line.
#include "kxctl.h"
#include "streamstatus.h"
#include "streamtool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxctl {

namespace {

constexpr unsigned kPool = 16;            // buffers in flight: a recorder reading the cable late still finds its frame
constexpr long long kPatternFrames = 250; // a pattern plays this long unless --frames says
constexpr long long kRecordFrames = 100;

// The card's active picture size and nominal frame rate, as Stream::raster() queries them. Once
// open() has succeeded all three are above zero, which the divisions in pattern_frame() rely on.
struct Raster {
    int xsize = 0, ysize = 0, fps = 0;
    // 4:2:2 at 8 bits stores two pixels in four bytes, hence two bytes a pixel: 1920 x 1080 gives
    // 4,147,200 bytes. The cast comes first so that the product is formed in size_t, not in int.
    size_t frame_bytes() const { return static_cast<size_t>(xsize) * 2 * static_cast<size_t>(ysize); }
};

// One frame of transfer memory under its two names: address is what the queue is given for a
// transfer, data is the pointer through which this program fills or reads the same frame.
struct Buffer {
    uint64_t address = 0;
    uint8_t *data = nullptr;
};

// A video queue with its pool of transfer memory.
class Stream {
public:
    Stream(Context &context, kx_handle kx) : context_(context), kx_(kx) {}
    // Closing the queue is the only release in this class, and it covers an open() that failed
    // halfway, since queue_ stays null until the queue exists.
    ~Stream()
    {
        if (queue_)
            kx_queue_close(kx_, queue_);
    }

    // Opens the queue and allocates its buffers; an exit status.
    int open(int type, const char *what)
    {
        // Kept for the error messages of the later calls, so that they name the action (queue play
        // or queue record).
        what_ = what;
        int result = raster();
        if (result == KX_OK)
            result = kx_queue_open(kx_, &queue_, type, KX_QUEUE_FLAG_MALLOC);
        if (result == KX_OK) {
            // The format has to match frame_bytes() and the byte order pattern_frame() writes;
            // changing the storage here means changing both.
            kx_queue_format format{};
            format.value[KX_QUEUE_FORMAT_XSIZE] = static_cast<uint32_t>(raster_.xsize);
            format.value[KX_QUEUE_FORMAT_YSIZE] = static_cast<uint32_t>(raster_.ysize);
            format.value[KX_QUEUE_FORMAT_STORAGE] = KX_QUEUE_STORAGE_YUV422_8;
            result = kx_queue_videoformat(kx_, queue_, 0, &format);
        }
        void *data = nullptr;
        // Asks for the start of the queue's memory as this program sees it. The buffers allocated
        // below are reported as offsets from that start.
        if (result == KX_OK)
            result = kx_queue_memoryinfo(kx_, queue_, 16, &data, nullptr, nullptr, nullptr, nullptr);
        // Each step runs only while result is still KX_OK, so the first failure skips the rest and
        // is the one reported at the end.
        for (unsigned i = 0; result == KX_OK && i < kPool; ++i) {
            int size = 0, offset = 0;
            Buffer buffer;
            result = kx_queue_malloc(kx_, queue_, static_cast<int>(raster_.frame_bytes()), 0, 0, &size, &offset,
                                     &buffer.address);
            // The pointer is the common start plus this buffer's own offset; buffers_ keeps the
            // order, so the slot number is simply the index.
            buffer.data = static_cast<uint8_t *>(data) + offset;
            buffers_.push_back(buffer);
        }
        return result == KX_OK ? kExitOk : fail(context_, what_, result);
    }

    // Hands the buffer of a slot to the queue as one item of a single whole frame. The cookie must
    // differ from those of the items in flight, because ready() finds the slot by it.
    int queue(unsigned slot, uint32_t cookie, uint32_t timecode)
    {
        const uint32_t addr[] = {static_cast<uint32_t>(buffers_[slot].address)};
        const uint32_t size[] = {static_cast<uint32_t>(raster_.frame_bytes())}, flags[] = {0};
        int result = kx_queue_video(kx_, queue_, cookie, 0, 0, 1, addr, size, flags, timecode, 0, nullptr, nullptr,
                                    nullptr, 0, 0, 0);
        if (result != KX_OK)
            return fail(context_, what_, result);
        // Noted only after the queue has accepted the item. A refused one must not count in
        // in_flight(), or the loops in play() and record() would wait for a frame that never comes
        // back.
        slots_[cookie] = slot;
        return kExitOk;
    }

    // Waits for the next vertical sync; an exit status.
    int wait()
    {
        kx_queue_vsyncinfo info{};
        int result = kx_queue_vsyncwait(kx_, queue_, 1, &info);
        return result == KX_OK ? kExitOk : fail(context_, what_, result);
    }

    // The next finished item and its buffer's slot; false when none is.
    bool ready(kx_queue_readyinfo &info, unsigned &slot)
    {
        // Any result but KX_OK counts as nothing finished yet, which ends the caller's inner loop
        // until the next sync.
        if (kx_queue_ready(kx_, queue_, &info) != KX_OK)
            return false;
        auto it = slots_.find(info.cookie);
        if (it == slots_.end())
            return false;
        slot = it->second;
        // From here on the item no longer counts as in flight and its buffer belongs to the
        // caller, who may refill it and pass the same slot to queue() again.
        slots_.erase(it);
        return true;
    }

    // The queue's statistics into the status line.
    void count(StreamStatus &status) { read_stats(kx_, queue_, status); }

    size_t in_flight() const { return slots_.size(); }
    const Raster &raster_info() const { return raster_; }
    uint8_t *data(unsigned slot) { return buffers_[slot].data; }

private:
    int raster()
    {
        int result = kx_query(kx_, KX_QUERY_RASTER_XSIZE, 0, &raster_.xsize);
        if (result == KX_OK)
            result = kx_query(kx_, KX_QUERY_RASTER_YSIZE, 0, &raster_.ysize);
        if (result == KX_OK)
            result = kx_query(kx_, KX_QUERY_RASTER_FPS, 0, &raster_.fps);
        // A raster without size or rate is turned into a video mode error here, before it can
        // become a zero-sized buffer or a division by zero.
        if (result == KX_OK && (raster_.xsize <= 0 || raster_.ysize <= 0 || raster_.fps <= 0))
            result = KX_ERROR_VIDEOMODE;
        return result;
    }

    Context &context_;
    kx_handle kx_;
    const char *what_ = "queue";
    kx_queue *queue_ = nullptr;
    Raster raster_;
    std::vector<Buffer> buffers_;
    std::map<uint32_t, unsigned> slots_; // cookie of each item in flight -> its buffer
};

// Colour bars with a white bar moving four pixels a frame, as Cb Y Cr Y.
void pattern_frame(uint8_t *data, const Raster &raster, uint64_t index)
{
    // The bars are listed as Y Cb Cr, while the frame is written as Cb Y Cr Y, so the indices
    // below run 1, 0, 2, 0.
    static const uint8_t kBars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                        {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
    // Left edge of the white bar, starting over at the left when it reaches the width: on 1920
    // pixels frame 479 puts it at 1916 and frame 480 back at 0.
    const int moving = static_cast<int>(index * 4 % static_cast<uint64_t>(raster.xsize));
    for (int y = 0; y < raster.ysize; ++y) {
        uint8_t *line = data + static_cast<size_t>(y) * raster.xsize * 2;
        for (int x = 0; x < raster.xsize; x += 2) {
            // Eight equal bars across the width: with 1920 pixels each is 240 wide, so x = 238 is
            // still bar 0, x = 240 is bar 1 and x = 1918 is bar 7.
            const uint8_t *bar = kBars[x * 8 / raster.xsize];
            // The white bar is eight pixels wide and is cut off at the right edge instead of
            // continuing on the left.
            bool white = x >= moving && x < moving + 8;
            line[x * 2 + 0] = white ? 128 : bar[1];
            line[x * 2 + 1] = white ? 235 : bar[0];
            line[x * 2 + 2] = white ? 128 : bar[2];
            line[x * 2 + 3] = white ? 235 : bar[0];
        }
    }
}

// The timecode of the last item the board has finished with.
void show_timecode(StreamStatus &status, const kx_queue_readyinfo &info)
{
    status.has_timecode = true;
    status.timecode = info.timecode;
}

int play(Context &context, kx_handle kx, const StreamOptions &options)
{
    const bool pattern = std::strcmp(options.target, "pattern") == 0;
    File file;
    if (!pattern && !(file = open_file(context, options.target, "rb", "queue play: cannot read")))
        return kExitFailed;
    Stream stream(context, kx);
    if (int exit = stream.open(KX_QUEUE_VIDEOOUTPUT, "queue play"))
        return exit;
    const Raster &raster = stream.raster_info();
    // A negative options.frames means no count was given. The pattern then stops after its
    // default, and a file gets -1, no limit, and plays to its end. A count of 0 queues nothing.
    const long long limit = options.frames >= 0 ? options.frames : pattern ? kPatternFrames : -1;
    uint64_t read = 0;
    int file_exit = kExitOk; // a file that ends inside a frame: what was queued still plays
    // Fills the buffer of `slot` with the next frame and queues it; false at the end.
    auto next = [&](unsigned slot, int &exit) {
        // Ctrl-C only stops the refilling. Frames already queued still play, and the loop below
        // ends when the last one has come back.
        if ((limit >= 0 && read >= static_cast<uint64_t>(limit)) || interrupted())
            return false;
        if (pattern)
            pattern_frame(stream.data(slot), raster, read);
        else if (!read_frame(context, "queue play", options.target, file.get(), stream.data(slot), raster.frame_bytes(),
                             read, file_exit))
            return false;
        // Cookies count from 1 in frame order, so they are unique among the items in flight. The
        // timecode comes from the zero-based frame number and the raster's rate.
        exit = stream.queue(slot, static_cast<uint32_t>(read + 1), frame_timecode(read, raster.fps));
        ++read;
        return exit == kExitOk;
    };
    int exit = kExitOk;
    unsigned filled = 0;
    // Fills the pool before the first wait, frame 0 in slot 0 and so on. A short clip of 5 frames
    // uses just slots 0 to 4.
    while (filled < kPool && next(filled, exit))
        ++filled;
    StatusLine line(stdout, options.json, false, 0); // port 0 plays on jack 0
    StreamStatus status;
    // Runs once per vertical sync. When next() has no more frames, finished items are not replaced
    // and in_flight() falls to zero, which ends the loop.
    while (exit == kExitOk && stream.in_flight() > 0 && (exit = stream.wait()) == kExitOk) {
        kx_queue_readyinfo info;
        unsigned slot;
        // More than one item may have finished since the last sync, so all that are ready are
        // taken and their buffers refilled at once.
        while (stream.ready(info, slot)) {
            show_timecode(status, info);
            next(slot, exit);
        }
        stream.count(status);
        line.update(status);
    }
    line.finish(status);
    // A stream error takes precedence over a problem with the file's last frame.
    return exit == kExitOk ? file_exit : exit;
}

int record(Context &context, kx_handle kx, const StreamOptions &options)
{
    File file = open_file(context, options.target, "wb", "queue record: cannot write");
    if (!file)
        return kExitFailed;
    Stream stream(context, kx);
    if (int exit = stream.open(KX_QUEUE_VIDEOINPUT, "queue record"))
        return exit;
    const uint64_t frames = static_cast<uint64_t>(options.frames >= 0 ? options.frames : kRecordFrames);
    uint64_t requested = 0;
    int exit = kExitOk;
    // Puts up to a pool of empty buffers in the queue for the input to fill. With 100 frames 16
    // are requested here and the other 84 one by one as buffers come back; with 5 frames only 5
    // slots are used.
    for (unsigned slot = 0; slot < kPool && requested < frames && exit == kExitOk; ++slot)
        exit = stream.queue(slot, static_cast<uint32_t>(++requested), 0);
    StatusLine line(stdout, options.json, true, 1); // the input captures jack 1
    StreamStatus status;
    while (exit == kExitOk && stream.in_flight() > 0 && (exit = stream.wait()) == kExitOk) {
        kx_queue_readyinfo info;
        unsigned slot;
        while (exit == kExitOk && stream.ready(info, slot)) {
            // The frame must be in the file before its slot is queued again, because the input may
            // then overwrite the buffer.
            if ((exit = write_frame(context, "queue record", options.target, file.get(), stream.data(slot),
                                    info.size)) != kExitOk)
                break;
            show_timecode(status, info);
            // After Ctrl-C no new frames are requested, but those already in flight are still
            // awaited and written, so the file can grow by up to a pool of frames.
            if (requested < frames && !interrupted())
                exit = stream.queue(slot, static_cast<uint32_t>(++requested), 0);
        }
        stream.count(status);
        line.update(status);
    }
    // The file is finished only if every step before succeeded; otherwise the first error remains
    // the exit status.
    if (exit == kExitOk)
        exit = finish_file(context, "queue record", options.target, file.get());
    line.finish(status);
    return exit;
}

int queue_command(Context &context, int argc, char **argv)
{
    static const StreamCommand command{"queue", "play FILE|pattern, record FILE", "play", play, "record", record};
    return run_stream_command(context, argc, argv, command);
}

const Registration commands{
    {"queue", "play FILE|pattern | record FILE [--frames N] [--json]",
     "play or record 8-bit 4:2:2 video through a queue", queue_command,
     "  play FILE|pattern   play raw frames on jack 0, or 250 frames of moving stripes\n"
     "  record FILE         record jack 1 into raw frames (default 100)\n"
     "  --frames N          the number of frames\n"
     "  --json              one JSON object a line instead of the live line\n"
     "Ctrl-C ends the stream cleanly, prints the final status and exits 0.\n"
     "Files hold raw frames as fifo writes them (kxctl help fifo).\n"},
};

} // namespace

} // namespace kxctl
