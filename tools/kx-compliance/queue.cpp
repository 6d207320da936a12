// Queues: transfer memory, video items played on the output queue arriving
// on the input queue through the loopback, every item reported ready.
#include "compliance.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace compliance {

namespace {

// The report texts in queue_loopback spell out 8 and 10 as literals, so a change to either count
// has to be made there too.
constexpr uint32_t kPlayed = 8, kCaptured = 10;
// Bounds the polling in queue_loopback: each round waits for one vsync, so a board that stops
// finishing items fails the check after 200 rounds instead of hanging it.
constexpr int kMostWaits = 200;
constexpr uint32_t kMagic = 0x5158434b; // "KCXQ"
// The ranges, 100 to 107 and 200 to 209, do not overlap, so a cookie names both the queue and the
// buffer: 203 is captured[3].
constexpr uint32_t kOutputCookie = 100, kInputCookie = 200;

// Two views of one transfer buffer: address is what the queue call is given, data is where this
// process writes and reads the same memory. It owns nothing and frees nothing.
struct Buffer {
    uint64_t address = 0;
    uint8_t *data = nullptr;
};

// Owns the queue handle and closes it on destruction, while the board handle is only borrowed and
// must outlive it. Call open first, since allocate needs the base address that open obtains.
class Queue {
public:
    explicit Queue(kx_handle kx) : kx_(kx) {}
    ~Queue()
    {
        if (queue_)
            kx_queue_close(kx_, queue_);
    }
    int open(int type, int xsize, int ysize)
    {
        int result = kx_queue_open(kx_, &queue_, type, KX_QUEUE_FLAG_MALLOC);
        if (result != KX_OK)
            return result;
        kx_queue_format format{};
        format.value[KX_QUEUE_FORMAT_XSIZE] = static_cast<uint32_t>(xsize);
        format.value[KX_QUEUE_FORMAT_YSIZE] = static_cast<uint32_t>(ysize);
        format.value[KX_QUEUE_FORMAT_STORAGE] = KX_QUEUE_STORAGE_YUV422_8;
        result = kx_queue_videoformat(kx_, queue_, 0, &format);
        // Buffers come back from kx_queue_malloc as offsets, so without this base address there is
        // no pointer through which to fill or read them.
        if (result == KX_OK)
            result = kx_queue_memoryinfo(kx_, queue_, 16, &base_, nullptr, nullptr, nullptr, nullptr);
        return result;
    }
    int allocate(int size, Buffer &buffer)
    {
        int allocated = 0, offset = 0;
        int result = kx_queue_malloc(kx_, queue_, size, 0, 0, &allocated, &offset, &buffer.address);
        // A call that succeeds but grants less than asked, or a queue with no mapped base, counts
        // as an allocation failure. Callers use data only after KX_OK.
        if (result == KX_OK && (allocated < size || !base_))
            result = KX_ERROR_MALLOC;
        buffer.data = static_cast<uint8_t *>(base_) + offset;
        return result;
    }
    // Submits the buffer as a single address and size pair. The cookie returns in the ready
    // information, which is how queue_loopback ties a finished item to its buffer.
    int queue(const Buffer &buffer, uint32_t size, uint32_t cookie)
    {
        const uint32_t addr[] = {static_cast<uint32_t>(buffer.address)}, sizes[] = {size}, flags[] = {0};
        return kx_queue_video(kx_, queue_, cookie, 0, cookie, 1, addr, sizes, flags, 0, 0, nullptr, nullptr, nullptr, 0,
                              0, 0);
    }
    // The items finished now; false with the error of a failed call.
    int drain(std::vector<kx_queue_readyinfo> &items)
    {
        kx_queue_readyinfo info{};
        int result;
        // Finished items are appended to those of earlier calls, so the caller can compare the
        // vector's size with the total it expects.
        while ((result = kx_queue_ready(kx_, queue_, &info)) == KX_OK)
            items.push_back(info);
        // Not ready only means that nothing more has finished yet, so it ends the loop as success;
        // other codes go back to the caller as errors.
        return result == KX_ERROR_NOTREADY ? KX_OK : result;
    }
    kx_queue *get() const { return queue_; }

private:
    kx_handle kx_;
    kx_queue *queue_ = nullptr;
    void *base_ = nullptr;
};

const char *status_name(uint32_t status)
{
    switch (status) {
    case KX_QUEUE_DONE: return "done";
    case KX_QUEUE_DROPPED: return "dropped";
    case KX_QUEUE_CANCELLED: return "cancelled";
    case KX_QUEUE_FLUSHED: return "flushed";
    case KX_QUEUE_NOSIGNAL: return "no signal";
    }
    return "unknown";
}

// Writes the magic and number into the first 8 bytes and the inverted number into the last 4, so
// number_in can tell a whole frame from a partial one. Number 3 ends with 0xfffffffc. The frame
// needs at least 12 bytes to keep the two apart.
void mark(uint8_t *frame, uint32_t bytes, uint32_t number)
{
    const uint32_t head[2] = {kMagic, number}, tail = ~number;
    std::memcpy(frame, head, sizeof head);
    std::memcpy(frame + bytes - 4, &tail, 4);
}

// The number a captured frame carries, or -1.
long long number_in(const uint8_t *frame, uint32_t bytes)
{
    uint32_t head[2], tail;
    std::memcpy(head, frame, sizeof head);
    std::memcpy(&tail, frame + bytes - 4, 4);
    // Widening to long long keeps every 32-bit number apart from -1. A zeroed buffer fails on the
    // magic.
    return head[0] == kMagic && tail == ~head[1] ? static_cast<long long>(head[1]) : -1;
}

Outcome queue_loopback(Board &board)
{
    int xsize = 0, ysize = 0;
    kx_query(board.kx, KX_QUERY_RASTER_XSIZE, 0, &xsize);
    kx_query(board.kx, KX_QUERY_RASTER_YSIZE, 0, &ysize);
    // 8-bit YUV 4:2:2 takes two bytes a pixel, so 1920 by 1080 gives 4147200. Sizes left at their
    // initial 0 give 0 and end at the next test.
    const uint32_t bytes = static_cast<uint32_t>(xsize) * 2 * static_cast<uint32_t>(ysize);
    if (bytes < 16)
        return fail("no raster to queue frames of");
    // As locals, both queues are closed on every return below, the input first.
    Queue output(board.kx), input(board.kx);
    int result = output.open(KX_QUEUE_VIDEOOUTPUT, xsize, ysize);
    if (result != KX_OK)
        return first_call_failed("kx_queue_open(video output)", result);
    if ((result = input.open(KX_QUEUE_VIDEOINPUT, xsize, ysize)) != KX_OK)
        return fail(failed("kx_queue_open(video input)", result));
    std::vector<Buffer> played(kPlayed), captured(kCaptured);
    for (uint32_t i = 0; i < kPlayed && result == KX_OK; ++i)
        if ((result = output.allocate(static_cast<int>(bytes), played[i])) == KX_OK) {
            // The mark goes in before the buffer is queued, because the board may read the frame
            // from then on.
            mark(played[i].data, bytes, i);
            result = output.queue(played[i], bytes, kOutputCookie + i);
        }
    if (result != KX_OK)
        return fail(failed("queueing the output's frames", result));
    for (uint32_t i = 0; i < kCaptured && result == KX_OK; ++i)
        if ((result = input.allocate(static_cast<int>(bytes), captured[i])) == KX_OK) {
            // Clearing first keeps marks left in this memory from an earlier use from passing for
            // frames that arrived now.
            std::memset(captured[i].data, 0, bytes);
            result = input.queue(captured[i], bytes, kInputCookie + i);
        }
    if (result != KX_OK)
        return fail(failed("queueing the input's captures", result));

    std::vector<kx_queue_readyinfo> out, in;
    for (int wait = 0; wait < kMostWaits && (out.size() < kPlayed || in.size() < kCaptured); ++wait) {
        kx_queue_vsyncinfo info{};
        if ((result = kx_queue_vsyncwait(board.kx, output.get(), 1, &info)) != KX_OK)
            return fail(failed("kx_queue_vsyncwait", result));
        // Both queues are drained in each round, though the wait is on the output alone, and the
        // loop goes on until both totals are reached.
        if ((result = output.drain(out)) != KX_OK || (result = input.drain(in)) != KX_OK)
            return fail(failed("kx_queue_ready", result));
    }
    if (out.size() < kPlayed || in.size() < kCaptured)
        return fail(text("%lld of 8 played and %lld of 10 captures reported ready", static_cast<long long>(out.size()),
                         static_cast<long long>(in.size())));
    // Items must finish in the order they were queued, so position i has to carry cookie 100 + i.
    // The size test above makes these indexes valid.
    for (uint32_t i = 0; i < kPlayed; ++i) {
        if (out[i].cookie != kOutputCookie + i)
            return fail(text("output item %lld reported as cookie %lld", kOutputCookie + i, out[i].cookie));
        if (out[i].status != KX_QUEUE_DONE)
            return fail(text("output item %lld ended ", kOutputCookie + i) + status_name(out[i].status) +
                        ", not played");
    }
    std::vector<long long> arrived;
    for (const kx_queue_readyinfo &item : in) {
        if (item.status != KX_QUEUE_DONE)
            return fail(text("capture %lld ended ", item.cookie) + status_name(item.status) + ", not captured");
        // Must come before the subtraction below, which turns the cookie into an index into
        // captured.
        if (item.cookie < kInputCookie || item.cookie >= kInputCookie + kCaptured)
            return fail(text("capture reported with unknown cookie %lld", item.cookie));
        const long long number = number_in(captured[item.cookie - kInputCookie].data, bytes);
        // Captures without a mark are skipped and repeats collapse into one entry: readings of -1,
        // 0, 1, 2, 2 leave 0, 1, 2.
        if (number >= 0 && (arrived.empty() || arrived.back() != number)) // the last frame may show on
            arrived.push_back(number);
    }
    // Only gaps and reversals fail here. The sequence may begin after frame 0, so 2, 3, 4, 5
    // passes.
    for (size_t i = 1; i < arrived.size(); ++i)
        if (arrived[i] != arrived[i - 1] + 1)
            return fail(text("frame %lld arrived after frame %lld", arrived[i], arrived[i - 1]));
    // At least 4 distinct frames are required, which also ensures that front and back below have
    // an element to read.
    if (arrived.size() < kPlayed / 2)
        return fail(text("only %lld of the 8 played frames arrived", static_cast<long long>(arrived.size())));
    if (out.back().dropped != 0 || in.back().dropped != 0)
        return fail(
            text("dropped frames: %lld on the output, %lld on the input", out.back().dropped, in.back().dropped));
    return pass(text("8 frames played, frames %lld to %lld captured in order", arrived.front(), arrived.back()));
}

} // namespace

void add_queue_checks(std::vector<Check> &checks) { checks.insert(checks.end(), {{"queue.loopback", queue_loopback}}); }

} // namespace compliance
