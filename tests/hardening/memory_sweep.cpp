// Fault-sweep entries of frame storage and memory transfer: DMA between
// host buffers and the virtual board's memory, frame timing, the frame
// store, capture and the storage geometry of jack 0's video mode.
#include "hardening/sweep_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using kxsweep::HandleCase;
using kxsweep::kUntouchedInt;

constexpr unsigned kNoObject = kxsweep::kNoObject;
constexpr unsigned kBoardOffset = 0x3000;
constexpr int kBytes = 4096;

// A host buffer aligned for DMA.
class HostBuffer {
public:
    explicit HostBuffer(size_t bytes = kBytes)
        : bytes_((bytes + 4095) / 4096 * 4096),
          data_(static_cast<uint8_t *>(std::aligned_alloc(4096, bytes_)))
    {
        if (data_)
            std::memset(data_, 0x3c, bytes_);
    }
    ~HostBuffer() { std::free(data_); }
    HostBuffer(const HostBuffer &) = delete;
    HostBuffer &operator=(const HostBuffer &) = delete;
    uint8_t *data() const { return data_; }

private:
    size_t bytes_;
    uint8_t *data_;
};

// ---- DMA ------------------------------------------------------------------

class DmaxCase : public HandleCase {
public:
    int run(kx_handle kx) override
    {
        return kx_memory_dmax(kx, KX_DMA_TO_BOARD, host_.data(), 0, kBoardOffset, kBytes, nullptr);
    }

private:
    HostBuffer host_;
};
KX_SWEEP_CASE(kx_memory_dmax, kNoObject, DmaxCase, nullptr);

class DmaCase : public HandleCase {
public:
    int run(kx_handle kx) override
    {
        return kx_memory_dma(kx, KX_DMA_TO_HOST, host_.data(), kBoardOffset, kBytes, nullptr);
    }

private:
    HostBuffer host_;
};
KX_SWEEP_CASE(kx_memory_dma, kNoObject, DmaCase, nullptr);

// A transfer posted on the caller's record and completed by ready: the
// failure of the posted request (also one that completes later) comes back
// through ready.
class DmaReadyCase : public HandleCase {
public:
    int run(kx_handle kx) override
    {
        record_ = {};
        const int posted =
            kx_memory_dma(kx, KX_DMA_TO_BOARD, host_.data(), kBoardOffset, kBytes, &record_);
        return kx_memory_dma_ready(kx, &record_, posted);
    }

private:
    HostBuffer host_;
    kx_overlapped_record record_{};
};
KX_SWEEP_CASE(kx_memory_dma_ready, kNoObject, DmaReadyCase,
              "posts a transfer on the caller's record (kx_memory_dma) and completes it");

// A 4 x 3 rectangle at (2, 1) of a board image of 16 bytes a line.
KX_SWEEP_CALL(kx_memory_dmarect, kNoObject, [](kx_handle kx) {
    alignas(16) uint8_t rect[12] = {};
    return kx_memory_dmarect(kx, KX_DMA_TO_HOST, rect, sizeof rect, 0x8000, 2, 1, 4, 3, 16, 0,
                             nullptr);
});

// Three lines of four bytes, 16 bytes apart on the board.
KX_SWEEP_CALL(kx_memory_dmaex, kNoObject, [](kx_handle kx) {
    alignas(16) uint8_t strided[12] = {};
    return kx_memory_dmaex(kx, KX_DMA_TO_HOST, strided, sizeof strided, 0, 3, 0x8000, 16, 2, 4, 0,
                           nullptr);
});

// Not available on either backend.
KX_SWEEP_CALL(kx_memory_dmalist, kxsweep::kNoRequest | kNoObject, [](kx_handle kx) {
    uint32_t list[8] = {};
    return kxsweep::unoffered(kx_memory_dmalist(kx, KX_DMA_TO_BOARD, list, 2, 0, nullptr));
});

// ---- timing ------------------------------------------------------------------

// The record is filled also after a failed request, but not by misuse;
// it may be NULL.
class VsyncwaitCase : public HandleCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_vsyncwait(kx, KX_VSYNC_OUTPUT, out(info_.as<kx_vsync_info>()));
    }
    void check_untouched() override
    {
        if (misused())
            EXPECT_TRUE(info_.untouched()) << "vsync record written";
    }

private:
    kxsweep::Guarded<sizeof(kx_vsync_info)> info_;
};
KX_SWEEP_CASE(kx_vsyncwait, kNoObject, VsyncwaitCase, nullptr);

// The tick and clock words are copied from the answer whatever it was, but
// not on misuse; each may be NULL.
class CurrenttimeCase : public HandleCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_currenttime(kx, 0, out(&tick_), out(&high_), out(&low_));
    }
    void check_untouched() override
    {
        if (!misused())
            return;
        EXPECT_EQ(tick_, kUntouchedInt);
        EXPECT_EQ(high_, uint32_t{kUntouchedInt});
        EXPECT_EQ(low_, uint32_t{kUntouchedInt});
    }

private:
    int tick_ = kUntouchedInt;
    uint32_t high_ = kUntouchedInt, low_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_currenttime, kNoObject, CurrenttimeCase, nullptr);

// Where frame 2's video lies: told only on success; each output may be NULL.
class FrameinfoCase : public HandleCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_memory_frameinfo(kx, 2, KX_FRAMEINFO_VIDEO, out(&addr1_), out(&size1_),
                                   out(&addr2_), out(&size2_));
    }
    void check_untouched() override
    {
        EXPECT_EQ(addr1_, kUntouched);
        EXPECT_EQ(size1_, kUntouched);
        EXPECT_EQ(addr2_, kUntouched);
        EXPECT_EQ(size2_, kUntouched);
    }

private:
    static constexpr uint32_t kUntouched = 0x5a5a5a5a;
    uint32_t addr1_ = kUntouched, size1_ = kUntouched, addr2_ = kUntouched, size2_ = kUntouched;
};
KX_SWEEP_CASE(kx_memory_frameinfo, kNoObject, FrameinfoCase, nullptr);

// ---- frame store ---------------------------------------------------------------

// One whole frame of jack 0's mode in the board's own packing (8 bits, no
// repack), as big as the geometry says.
class FrameCase : public HandleCase {
public:
    int prepare(kx_handle kx) override
    {
        kx_storage_info info{};
        int result = kx_storage_status(kx, 0, nullptr, &info, sizeof info, KX_STORAGE_JACK);
        if (result != KX_OK)
            return result;
        if (info.bitspercomponent != 8)
            return KX_ERROR_WRONGMODE;
        xsize_ = static_cast<int>(info.xsize);
        ysize_ = static_cast<int>(info.ysize);
        bytes_ = xsize_ * ysize_ * 2;
        frame_.reset(new HostBuffer(static_cast<size_t>(bytes_)));
        return frame_->data() ? KX_OK : KX_ERROR_MALLOC;
    }

protected:
    static constexpr int kFrame = 3;
    int xsize_ = 0, ysize_ = 0, bytes_ = 0;
    std::unique_ptr<HostBuffer> frame_;
};

// kx_host2kx or kx_kx2host of frame 3. A failed piece of the transfer
// counts as a piece that moved the wrong byte count: KX_ERROR_PARAMETER.
// The second backend gives KX_ERROR_TRANSFER for a failed piece and does
// not check the byte count of one that moved.
template <int (*Transfer)(kx_handle, void *, int, int, int, int, int, int)>
class FrameTransferCase : public FrameCase {
public:
    int run(kx_handle kx) override
    {
        return Transfer(kx, frame_->data(), bytes_, xsize_, ysize_, kFrame, 1,
                        KX_TYPE_FRAME | KX_DATASIZE_8BIT);
    }
    int expected_transfer() override
    {
        return second_backend() ? KX_ERROR_TRANSFER : KX_ERROR_PARAMETER;
    }
    int expected_short_transfer() override { return second_backend() ? KX_OK : KX_ERROR_PARAMETER; }
};
KX_SWEEP_CASE(kx_host2kx, kNoObject, FrameTransferCase<kx_host2kx>, nullptr);
KX_SWEEP_CASE(kx_kx2host, kNoObject, FrameTransferCase<kx_kx2host>, nullptr);

// ---- capture ---------------------------------------------------------------------

// A buffer for one 8-bit 4:2:2 frame of the mode output 0 shows.
class CaptureCase : public FrameCase {
protected:
    static constexpr int kFlags = KX_CAPTURE_FLAG_MATRIX(KX_MATRIXTYPE_601HEAD);
};

// The outputs are copied from the answer whatever it was, but not on
// misuse; each may be NULL.
class CaptureSyncCase : public CaptureCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_capture(kx, frame_->data(), bytes_, 0, out(&xsize_out_), out(&ysize_out_),
                          out(&tick_), out(&high_), out(&low_), kFlags, nullptr);
    }
    void check_untouched() override
    {
        if (!misused())
            return;
        EXPECT_EQ(xsize_out_, kUntouchedInt);
        EXPECT_EQ(ysize_out_, kUntouchedInt);
        EXPECT_EQ(tick_, kUntouchedInt);
        EXPECT_EQ(high_, uint32_t{kUntouchedInt});
        EXPECT_EQ(low_, uint32_t{kUntouchedInt});
    }

private:
    int xsize_out_ = kUntouchedInt, ysize_out_ = kUntouchedInt, tick_ = kUntouchedInt;
    uint32_t high_ = kUntouchedInt, low_ = kUntouchedInt;
};
KX_SWEEP_CASE(kx_capture, kNoObject, CaptureSyncCase, nullptr);

// The record as the outputs of kx_capture; it may be NULL.
class CaptureexCase : public CaptureCase {
public:
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_captureex(kx, frame_->data(), bytes_, out(info_.as<kx_capture_info>()), 5, kFlags,
                            nullptr);
    }
    void check_untouched() override
    {
        if (misused())
            EXPECT_TRUE(info_.untouched()) << "capture record written";
    }

private:
    kxsweep::Guarded<sizeof(kx_capture_info)> info_;
};
KX_SWEEP_CASE(kx_captureex, kNoObject, CaptureexCase, nullptr);

// The results of a capture posted on the caller's record and waited for
// in setup; ready itself only reads the record.
class CaptureReadyCase : public CaptureCase {
public:
    bool null_outputs() override { return null_ = true; }
    int prepare(kx_handle kx) override
    {
        int result = CaptureCase::prepare(kx);
        if (result != KX_OK)
            return result;
        int posted = kx_capture(kx, frame_->data(), bytes_, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr, kFlags, &record_);
        return tq_driver_ready(kx, record_.temp, &record_.overlapped, posted);
    }
    int run(kx_handle kx) override
    {
        return kx_capture_ready(kx, &record_, out(&xsize_out_), out(&ysize_out_), out(&tick_),
                                out(&high_), out(&low_));
    }
    void check_untouched() override
    {
        EXPECT_EQ(xsize_out_, int{kUntouched});
        EXPECT_EQ(ysize_out_, int{kUntouched});
        EXPECT_EQ(tick_, int{kUntouched});
        EXPECT_EQ(high_, kUntouched);
        EXPECT_EQ(low_, kUntouched);
    }

private:
    static constexpr uint32_t kUntouched = 0x5a5a5a5a;
    kx_overlapped_record record_{};
    int xsize_out_ = kUntouched, ysize_out_ = kUntouched, tick_ = kUntouched;
    uint32_t high_ = kUntouched, low_ = kUntouched;
};
KX_SWEEP_CASE(kx_capture_ready, kxsweep::kNoRequest | kNoObject, CaptureReadyCase, nullptr);

// A failed status request still fills the record, with the defaults;
// misuse does not.
class CaptureStatusCase : public HandleCase {
public:
    int run(kx_handle kx) override
    {
        return kx_capture_status(kx, info_.as<kx_capture_status_info>());
    }
    void check_untouched() override
    {
        if (misused())
            EXPECT_TRUE(info_.untouched()) << "capture status written";
    }

private:
    kxsweep::Guarded<sizeof(kx_capture_status_info)> info_;
};
KX_SWEEP_CASE(kx_capture_status, kNoObject, CaptureStatusCase, nullptr);

// ---- storage geometry -----------------------------------------------------------

KX_SWEEP_CALL(kx_storage_status, kNoObject, [](kx_handle kx) {
    kx_storage_info info{};
    return kx_storage_status(kx, 0, nullptr, &info, sizeof info, KX_STORAGE_JACK);
});

} // namespace
