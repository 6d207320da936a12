// Fault-sweep entries of the queue functions: each works on a queue of the
// virtual board opened by setup and closed by teardown.
#include "hardening/sweep_cases.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kxsweep::Case;

constexpr uint32_t kWidth = 64, kHeight = 4;
constexpr uint32_t kFrameBytes = kWidth * 2 * kHeight; // 8-bit 4:2:2
constexpr int kAudioChannels = 2, kAudioSamples = 1920;
constexpr int kAudioBytes = kAudioChannels * kAudioSamples * 4;
constexpr uint32_t kCookie = 7;

// A queue of `type` with transfer memory of `bytes` (none for 0) and, for
// video, the format of port 0.
class QueueCase : public kxsweep::HandleCase {
public:
    explicit QueueCase(int type = KX_QUEUE_VIDEOOUTPUT, int bytes = 0) : type_(type), bytes_(bytes)
    {
    }
    int prepare(kx_handle kx) override
    {
        int result = kx_queue_open(kx, &queue_, type_, KX_QUEUE_FLAG_MALLOC);
        if (result == KX_OK && bytes_ > 0) {
            int size = 0, offset = 0;
            result = kx_queue_malloc(kx, queue_, bytes_, 0, 0, &size, &offset, &address_);
        }
        if (result == KX_OK && (type_ == KX_QUEUE_VIDEOOUTPUT || type_ == KX_QUEUE_VIDEOINPUT)) {
            kx_queue_format format{};
            format.value[KX_QUEUE_FORMAT_XSIZE] = kWidth;
            format.value[KX_QUEUE_FORMAT_YSIZE] = kHeight;
            format.value[KX_QUEUE_FORMAT_STORAGE] = KX_QUEUE_STORAGE_YUV422_8;
            result = kx_queue_videoformat(kx, queue_, 0, &format);
        }
        return result;
    }
    // Closing the queue frees its transfer memory; closing its handle (teardown
    // gets NULL) the queue.
    void teardown(kx_handle kx) override
    {
        if (kx && queue_)
            kx_queue_close(kx, queue_);
        queue_ = nullptr;
    }
    bool end_objects(kx_handle kx) override
    {
        ended_ = queue_;
        teardown(kx);
        return true;
    }

protected:
    kx_queue *queue() const { return queue_ ? queue_ : ended_; }
    // A call refused before any request: on a handle that is none, or on
    // the queue ended before it. It writes no out-value.
    bool refused() const { return misused() || ended_; }
    // A frame on port 0 of the queue's transfer memory, playing far ahead so
    // it stays queued.
    int queue_frame(kx_handle kx, uint32_t cookie)
    {
        int tick = 0;
        int result = kx_currenttime(kx, 0, &tick, nullptr, nullptr);
        const uint32_t addr[] = {static_cast<uint32_t>(address_)}, size[] = {kFrameBytes},
                       flags[] = {0};
        if (result == KX_OK)
            result = kx_queue_video(kx, queue(), cookie, KX_QUEUE_VIDEO_AT_TICK, cookie, 1, addr,
                                    size, flags, 0, 0, nullptr, nullptr, nullptr, 0, 0,
                                    static_cast<uint64_t>(tick) + 100000);
        return result;
    }

    int type_, bytes_;
    kx_queue *queue_ = nullptr;
    kx_queue *ended_ = nullptr;
    uint64_t address_ = 0;
};

class OpenCase : public kxsweep::HandleCase {
public:
    // The regions of the mapped memory are asked once per handle: asked
    // here, so that every run of the open makes the same requests.
    int prepare(kx_handle kx) override { return kx_mapmem_init(kx, 0, 0, 0); }
    int run(kx_handle kx) override
    {
        teardown(kx); // a call repeated on this case opens its queue anew
        queue_ = reinterpret_cast<kx_queue *>(&sentinel_);
        const int result = kx_queue_open(kx, &queue_, KX_QUEUE_VIDEOOUTPUT, KX_QUEUE_FLAG_MALLOC);
        opened_ = result == KX_OK;
        return result;
    }
    // A failed open leaves no queue: the pointer is NULL.
    void check_untouched() override { EXPECT_EQ(queue_, nullptr); }
    void teardown(kx_handle kx) override
    {
        if (kx && opened_ && queue_)
            kx_queue_close(kx, queue_);
        queue_ = nullptr;
        opened_ = false;
    }

private:
    int sentinel_ = 0;
    kx_queue *queue_ = nullptr;
    bool opened_ = false;
};
KX_SWEEP_CASE(kx_queue_open, kxsweep::kNoObject | kxsweep::kDirectHandlesOnly, OpenCase, nullptr);

// A failed close keeps the queue: closing it again must then succeed, after
// whichever of its requests failed.
class CloseCase : public QueueCase {
public:
    int run(kx_handle kx) override
    {
        const int result = kx_queue_close(kx, queue());
        if (result == KX_OK)
            queue_ = nullptr;
        return result;
    }
    void teardown(kx_handle kx) override
    {
        if (kx && queue_)
            EXPECT_EQ(kx_queue_close(kx, queue_), KX_OK)
                << "a queue whose close failed cannot be closed";
        queue_ = nullptr;
    }
};
KX_SWEEP_CASE(kx_queue_close, kxsweep::kDirectHandlesOnly, CloseCase, nullptr);

class FlushCase : public QueueCase {
public:
    FlushCase() : QueueCase(KX_QUEUE_VIDEOOUTPUT, kFrameBytes) {}
    int prepare(kx_handle kx) override
    {
        int result = QueueCase::prepare(kx);
        return result == KX_OK ? queue_frame(kx, kCookie) : result;
    }
    int run(kx_handle kx) override { return kx_queue_flush(kx, queue()); }
};
KX_SWEEP_CASE(kx_queue_flush, kxsweep::kDirectHandlesOnly, FlushCase, nullptr);

class CancelCase : public FlushCase {
public:
    int run(kx_handle kx) override { return kx_queue_cancel(kx, queue(), kCookie); }
};
KX_SWEEP_CASE(kx_queue_cancel, kxsweep::kDirectHandlesOnly, CancelCase, nullptr);

using kxsweep::kUntouchedInt;
constexpr int kUntouched = kUntouchedInt;

// The sizes and address are told only on success; the sizes may be NULL.
class MallocCase : public QueueCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        size_ = offset_ = kUntouched;
        address_out_ = kUntouched;
        return kx_queue_malloc(kx, queue(), int{kFrameBytes}, 0, 0, out(&size_), out(&offset_),
                               &address_out_);
    }
    void check_untouched() override
    {
        EXPECT_EQ(size_, kUntouched);
        EXPECT_EQ(offset_, kUntouched);
        EXPECT_EQ(address_out_, uint64_t{kUntouched});
    }

private:
    int size_ = kUntouched, offset_ = kUntouched;
    uint64_t address_out_ = kUntouched;
};
KX_SWEEP_CASE(kx_queue_malloc, kxsweep::kDirectHandlesOnly, MallocCase, nullptr);

class FreeCase : public QueueCase {
public:
    FreeCase() : QueueCase(KX_QUEUE_VIDEOOUTPUT, kFrameBytes) {}
    int run(kx_handle kx) override { return kx_queue_free(kx, queue(), address_); }
};
KX_SWEEP_CASE(kx_queue_free, kxsweep::kDirectHandlesOnly, FreeCase, nullptr);

// Told only on success; each may be NULL.
class AvailableCase : public QueueCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        free_ = queued_ = kUntouched;
        return kx_queue_available(kx, queue(), 0, out(&free_), out(&queued_));
    }
    void check_untouched() override
    {
        EXPECT_EQ(free_, kUntouched);
        EXPECT_EQ(queued_, kUntouched);
    }

private:
    int free_ = kUntouched, queued_ = kUntouched;
};
KX_SWEEP_CASE(kx_queue_available, kxsweep::kDirectHandlesOnly, AvailableCase, nullptr);

// The region the queue maps: read from the handle, no request. Each output
// may be NULL.
class MemoryinfoCase : public QueueCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        addr_ = &sentinel_;
        size_ = kUntouched;
        return kx_queue_memoryinfo(kx, queue(), 16, out(&addr_), out(&size_), nullptr, nullptr,
                                   nullptr);
    }
    void check_untouched() override
    {
        EXPECT_EQ(addr_, &sentinel_);
        EXPECT_EQ(size_, kUntouched);
    }

private:
    int sentinel_ = 0;
    void *addr_ = nullptr;
    int size_ = kUntouched;
};
KX_SWEEP_CASE(kx_queue_memoryinfo, kxsweep::kNoRequest | kxsweep::kDirectHandlesOnly,
              MemoryinfoCase, nullptr);

class VideoformatCase : public QueueCase {
public:
    int run(kx_handle kx) override
    {
        kx_queue_format format{};
        format.value[KX_QUEUE_FORMAT_XSIZE] = kWidth;
        format.value[KX_QUEUE_FORMAT_YSIZE] = kHeight;
        format.value[KX_QUEUE_FORMAT_STORAGE] = KX_QUEUE_STORAGE_YUV422_10;
        return kx_queue_videoformat(kx, queue(), 3, &format);
    }
};
KX_SWEEP_CASE(kx_queue_videoformat, kxsweep::kNoRequest | kxsweep::kDirectHandlesOnly,
              VideoformatCase, nullptr);

class VideocroppingCase : public QueueCase {
public:
    int run(kx_handle kx) override { return kx_queue_videocropping(kx, queue(), 0, 2, 0, 60, 4); }
};
KX_SWEEP_CASE(kx_queue_videocropping, kxsweep::kNoRequest | kxsweep::kDirectHandlesOnly,
              VideocroppingCase, nullptr);

class VideorenderCase : public QueueCase {
public:
    int run(kx_handle kx) override
    {
        return kx_queue_videorender(kx, queue(), 0x100000, int{kFrameBytes},
                                    KX_QUEUE_STORAGE_YUV422_8, int{kWidth}, int{kHeight}, 0, 0);
    }
};
KX_SWEEP_CASE(kx_queue_videorender, kxsweep::kNoRequest | kxsweep::kDirectHandlesOnly,
              VideorenderCase, nullptr);

// The out-values of a queued item: written also after a failed request
// (the driver's answer words as they came back), not by a refused call;
// each may be NULL.
class ItemCase : public QueueCase {
public:
    using QueueCase::QueueCase;
    bool null_outputs() override { return null_ = true; }
    void check_untouched() override
    {
        if (!refused())
            return;
        EXPECT_EQ(queued_, kUntouched);
        EXPECT_EQ(tick_, uint64_t{kUntouched});
        EXPECT_EQ(sequence_, uint64_t{kUntouched});
    }

protected:
    int queued_ = kUntouched;
    uint64_t tick_ = kUntouched, sequence_ = kUntouched;
};

class VideoCase : public ItemCase {
public:
    VideoCase() : ItemCase(KX_QUEUE_VIDEOOUTPUT, kFrameBytes) {}
    int run(kx_handle kx) override
    {
        const uint32_t addr[] = {static_cast<uint32_t>(address_)}, size[] = {kFrameBytes},
                       flags[] = {0};
        return kx_queue_video(kx, queue(), kCookie, 0, 0x1234, 1, addr, size, flags, 0x10000000, 0,
                              out(&queued_), out(&tick_), out(&sequence_), 0, 0, 0);
    }
};
KX_SWEEP_CASE(kx_queue_video, kxsweep::kDirectHandlesOnly, VideoCase, nullptr);

class AudioCase : public ItemCase {
public:
    AudioCase() : ItemCase(KX_QUEUE_AUDIOOUTPUT, kAudioBytes) {}
    int run(kx_handle kx) override
    {
        return kx_queue_audio(kx, queue(), kCookie, static_cast<uint32_t>(address_), 0x1234,
                              kAudioBytes, kAudioChannels, 0, 0, out(&queued_), out(&tick_),
                              out(&sequence_));
    }
};
KX_SWEEP_CASE(kx_queue_audio, kxsweep::kDirectHandlesOnly, AudioCase, nullptr);

// A flushed item waits to be collected. The record is filled also after a
// failed request, not by a refused call.
class ReadyCase : public FlushCase {
public:
    int prepare(kx_handle kx) override
    {
        int result = FlushCase::prepare(kx);
        return result == KX_OK ? kx_queue_flush(kx, queue_) : result;
    }
    int run(kx_handle kx) override
    {
        return kx_queue_ready(kx, queue(), info_.as<kx_queue_readyinfo>());
    }
    void check_untouched() override
    {
        if (refused())
            EXPECT_TRUE(info_.untouched()) << "ready record written";
    }

private:
    kxsweep::Guarded<sizeof(kx_queue_readyinfo)> info_;
};
KX_SWEEP_CASE(kx_queue_ready, kxsweep::kDirectHandlesOnly, ReadyCase, nullptr);

class VsyncwaitCase : public QueueCase {
public:
    int run(kx_handle kx) override
    {
        return kx_queue_vsyncwait(kx, queue(), 1, info_.as<kx_queue_vsyncinfo>());
    }
    void check_untouched() override
    {
        if (refused())
            EXPECT_TRUE(info_.untouched()) << "vsync record written";
    }

private:
    kxsweep::Guarded<sizeof(kx_queue_vsyncinfo)> info_;
};
KX_SWEEP_CASE(kx_queue_vsyncwait, kxsweep::kDirectHandlesOnly, VsyncwaitCase, nullptr);

} // namespace
