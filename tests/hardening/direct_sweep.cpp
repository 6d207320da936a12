// Fault-sweep entries of the Direct API: each works on a direct record of
// the virtual board's jack 0 (an output: display) or jack 1 (its cabled
// input: record), with host buffers of a frame bound where the call needs.
#include "hardening/optional_outputs.h"
#include "hardening/sweep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using kxsweep::Case;

constexpr int kOutput = 0, kInput = 1;
constexpr size_t kAlignment = 4096;
constexpr int kUnset = -7;

struct AlignedFree {
    void operator()(uint8_t *p) const { std::free(p); }
};
using HostBuffer = std::unique_ptr<uint8_t, AlignedFree>;

HostBuffer aligned(size_t bytes)
{
    const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    return HostBuffer(static_cast<uint8_t *>(std::aligned_alloc(kAlignment, rounded)));
}

void ignore_frame(kx_direct_handle, int, int) {}

// A record made by setup on `jack` and freed by teardown, unless
// end_objects or the call freed it; `bound` binds a frame's host buffer to
// index 0.
class DirectCase : public Case {
public:
    explicit DirectCase(int jack = kOutput, bool bound = false) : jack_(jack), bound_(bound) {}
    int setup(kx_handle kx) override
    {
        kx_ = kx;
        int result = kx_direct_init(kx, &direct_, "ZAQ/VIDEO", jack_, 2, 0);
        kx_storage_info info{};
        if (result == KX_OK)
            result = kx_storage_status(kx, jack_, nullptr, &info, sizeof info, KX_STORAGE_JACK);
        if (result == KX_OK) {
            bytes_ = (info.buffersize + kAlignment - 1) / kAlignment * kAlignment;
            host_ = aligned(bytes_);
            std::fill(host_.get(), host_.get() + bytes_, uint8_t{0x40});
        }
        if (result == KX_OK && bound_)
            result = kx_direct_bind_buffer(kx, direct_, 0, host_.get(), static_cast<int>(bytes_));
        return result;
    }
    void teardown(kx_handle kx) override
    {
        if (direct_)
            kx_direct_free(kx, direct_);
        direct_ = nullptr;
    }
    bool end_objects(kx_handle kx) override
    {
        ended_ = direct_;
        teardown(kx);
        return true;
    }

protected:
    // The record to call on: the one setup made, or the freed one.
    kx_direct_handle direct() const { return direct_ ? direct_ : ended_; }

    int jack_;
    bool bound_;
    kx_handle kx_ = nullptr;
    kx_direct_handle direct_ = nullptr;
    kx_direct_handle ended_ = nullptr;
    HostBuffer host_;
    size_t bytes_ = 0;
};

// ---- records -------------------------------------------------------------------

// kx_direct_init and kx_direct_initex: a record of two buffers on the input.
template <bool Extended>
class InitCase : public DirectCase {
public:
    InitCase() : DirectCase(kInput) {}
    int setup(kx_handle kx) override
    {
        kx_ = kx;
        return KX_OK;
    }
    int call(kx_handle kx) override
    {
        kx_direct_handle made = untouched();
        int result = Extended ? kx_direct_initex(kx, &made, "ZAQ/VIDEO", kInput, 2, 0, 0x55)
                              : kx_direct_init(kx, &made, "ZAQ/VIDEO", kInput, 2, 0);
        if (result == KX_OK)
            direct_ = made;
        else
            failed_ = made;
        result_ = result;
        return result;
    }
    // The jack option and the largest-chunk query may fail without failing
    // the init (which request failed is not told to a case): an init that
    // went on regardless must have made a record that records frames, one
    // that failed must say how.
    int expected(int injected) override
    {
        if (result_ != KX_OK)
            return injected;
        EXPECT_EQ(record_frame(), KX_OK)
            << "an init that went on after a failed request made a record that does not work";
        return KX_OK;
    }
    // A failed init hands back no record: NULL, or nothing written.
    void check_untouched() override
    {
        EXPECT_TRUE(failed_ == nullptr || failed_ == untouched()) << failed_;
    }
    bool end_objects(kx_handle) override { return false; }

private:
    kx_direct_handle untouched() { return reinterpret_cast<kx_direct_handle>(&failed_); }
    // One frame recorded into a buffer of the jack's frame size.
    int record_frame()
    {
        kx_storage_info info{};
        int result = kx_storage_status(kx_, kInput, nullptr, &info, sizeof info, KX_STORAGE_JACK);
        const size_t bytes = (info.buffersize + kAlignment - 1) / kAlignment * kAlignment;
        HostBuffer frame = aligned(bytes);
        if (result == KX_OK)
            result = kx_direct_bind_buffer(kx_, direct_, 0, frame.get(), static_cast<int>(bytes));
        if (result == KX_OK)
            result = kx_direct_record(kx_, direct_, 0, 0, nullptr);
        kx_direct_unbind(kx_, direct_, 0);
        return result;
    }

    kx_direct_handle failed_ = nullptr;
    int result_ = KX_OK;
};
constexpr const char *kInitNote =
    "the jack option and the largest-chunk query may fail without failing the init: the "
    "option is kept for the board's sake, the chunk falls back to the DMA alignment";
KX_SWEEP_CASE(kx_direct_init, kxsweep::kNoObject, InitCase<false>, kInitNote);
KX_SWEEP_CASE(kx_direct_initex, kxsweep::kNoObject, InitCase<true>, kInitNote);

class FreeCase : public DirectCase {
public:
    int call(kx_handle kx) override
    {
        int result = kx_direct_free(kx, direct());
        // On setup's handle the record is gone whatever the stop answered.
        if (kx == kx_)
            direct_ = nullptr;
        return result;
    }
};
KX_SWEEP_CASE(kx_direct_free, kxsweep::kDefault, FreeCase,
              "a failed stop request still releases the record: its error is returned");

// ---- bindings --------------------------------------------------------------------

constexpr const char *kBindNote = "binding is kept in the record: sends nothing";

class BindBufferCase : public DirectCase {
public:
    int call(kx_handle kx) override
    {
        return kx_direct_bind_buffer(kx, direct(), 0, host_.get(), static_cast<int>(bytes_));
    }
};
KX_SWEEP_CASE(kx_direct_bind_buffer, kxsweep::kNoRequest, BindBufferCase, kBindNote);

class BindTimecodeCase : public DirectCase {
public:
    BindTimecodeCase() : DirectCase(kInput, true) { timecode_.size = sizeof timecode_; }
    int call(kx_handle kx) override { return kx_direct_bind_timecode(kx, direct(), 0, &timecode_); }

private:
    kx_direct_timecode timecode_{};
};
KX_SWEEP_CASE(kx_direct_bind_timecode, kxsweep::kNoRequest, BindTimecodeCase, kBindNote);

class BindAncCase : public DirectCase {
public:
    BindAncCase() : DirectCase(kInput, true) {}
    int call(kx_handle kx) override
    {
        return kx_direct_bind_anc_callback(kx, direct(), 0, ignore_frame);
    }
};
KX_SWEEP_CASE(kx_direct_bind_anc_callback, kxsweep::kNoRequest, BindAncCase, kBindNote);

class BindAudioCase : public DirectCase {
public:
    BindAudioCase() : DirectCase(kOutput, true) {}
    int call(kx_handle kx) override
    {
        return kx_direct_bind_audio(kx, direct(), 0, audio_.get(), static_cast<int>(kAlignment));
    }

private:
    HostBuffer audio_ = aligned(kAlignment);
};
KX_SWEEP_CASE(kx_direct_bind_audio, kxsweep::kNoRequest, BindAudioCase, kBindNote);

class UnbindCase : public DirectCase {
public:
    UnbindCase() : DirectCase(kOutput, true) {}
    int call(kx_handle kx) override { return kx_direct_unbind(kx, direct(), 0); }
};
KX_SWEEP_CASE(kx_direct_unbind, kxsweep::kNoRequest, UnbindCase, kBindNote);

// ---- frames --------------------------------------------------------------------------

// One frame displayed on the output or recorded from the input, into the
// buffer bound to index 0; the record asks for the frame's tick.
class FrameCase : public kxsweep::OptionalOutputs<DirectCase> {
public:
    explicit FrameCase(bool record)
        : OptionalOutputs(record ? kInput : kOutput, true), record_(record)
    {
        timecode_.size = sizeof timecode_;
    }
    // Recorded frames also fill a timecode record; displayed ones carry
    // audio as well.
    int setup(kx_handle kx) override
    {
        int result = OptionalOutputs::setup(kx);
        if (result == KX_OK && record_)
            result = kx_direct_bind_timecode(kx, direct_, 0, &timecode_);
        if (result == KX_OK && !record_)
            result =
                kx_direct_bind_audio(kx, direct_, 0, audio_.get(), static_cast<int>(kAlignment));
        return result;
    }
    int call(kx_handle kx) override
    {
        info_ = {};
        info_.size = sizeof info_;
        return record_ ? kx_direct_record(kx, direct(), 0, 0, out(&info_))
                       : kx_direct_display(kx, direct(), 0, 0, nullptr);
    }

private:
    bool record_;
    kx_direct_info info_{};
    kx_direct_timecode timecode_{};
    HostBuffer audio_ = aligned(kAlignment);
};

class RecordCase : public FrameCase {
public:
    RecordCase() : FrameCase(true) {}
};
class DisplayCase : public FrameCase {
public:
    DisplayCase() : FrameCase(false) {}
};
constexpr const char *kFrameNote =
    "the frame's tick and clock are handed back once the frame request has run, whatever the "
    "transfers after it answered";
KX_SWEEP_CASE(kx_direct_record, kxsweep::kDefault, RecordCase, kFrameNote);
KX_SWEEP_CASE(kx_direct_display, kxsweep::kDefault, DisplayCase, kFrameNote);

// Host-memory records have nothing to synchronise: the call's one answer
// on a good record is KX_ERROR_DIRECT_BUFFER_SYNC.
class SyncCase : public DirectCase {
public:
    SyncCase() : DirectCase(kOutput, true) {}
    int call(kx_handle kx) override
    {
        int result = kx_direct_sync(kx, direct(), 0, KX_DIRECT_SYNC_WAIT);
        return result == KX_ERROR_DIRECT_BUFFER_SYNC ? KX_OK : result;
    }
};
KX_SWEEP_CASE(kx_direct_sync, kxsweep::kNoRequest, SyncCase,
              "a host-memory record has nothing to synchronise: its answer on a good record is "
              "KX_ERROR_DIRECT_BUFFER_SYNC, counted as the success here; sends nothing");

class StatusCase : public DirectCase {
public:
    int setup(kx_handle kx) override
    {
        int result = DirectCase::setup(kx);
        if (result == KX_OK)
            result = kx_direct_bind_buffer(kx, direct_, 0, host_.get(), static_cast<int>(bytes_));
        if (result == KX_OK)
            result = kx_direct_display(kx, direct_, 0, 0, nullptr);
        return result;
    }
    int call(kx_handle kx) override
    {
        fill(info_, kUnset);
        return kx_direct_status(kx, direct(), &info_);
    }
    // A failed status leaves the record's words as they were.
    void check_untouched() override
    {
        kx_direct_info unset;
        fill(unset, kUnset);
        EXPECT_EQ(info_.dropped, unset.dropped);
        EXPECT_EQ(info_.available, unset.available);
        EXPECT_EQ(info_.tick, unset.tick);
        EXPECT_EQ(info_.frames, unset.frames);
        EXPECT_EQ(info_.reserved5, unset.reserved5);
    }

private:
    static void fill(kx_direct_info &info, int32_t value)
    {
        info = {};
        info.size = sizeof info;
        info.dropped = info.available = info.tick = info.frames = info.reserved5 = value;
    }
    kx_direct_info info_{};
};
KX_SWEEP_CASE(kx_direct_status, kxsweep::kDefault, StatusCase, nullptr);

// Host memory to board memory in chunks, each waited for.
class DmaCase : public kxsweep::OptionalOutputs<DirectCase> {
public:
    int call(kx_handle kx) override
    {
        chunks_ = kUnset;
        return kx_direct_dma(kx, direct(), 0, host_.get(), 0, static_cast<int>(bytes_), nullptr,
                             nullptr, out(&chunks_));
    }

private:
    int chunks_ = kUnset;
};
KX_SWEEP_CASE(kx_direct_dma, kxsweep::kDefault, DmaCase,
              "the number of chunks is handed back whatever they answered; the chunks' results "
              "are not asked for");

// ---- bindings this platform does not offer --------------------------------------------

// GPU objects and physical memory cannot be bound and there is no marker:
// the one answer is KX_ERROR_NOTSUPPORTED, whatever the arguments, counted
// as the success here.
int unsupported(int result) { return result == KX_ERROR_NOTSUPPORTED ? KX_OK : result; }

class UnsupportedCase : public DirectCase {
public:
    using Bind = int (*)(kx_handle, kx_direct_handle);
    explicit UnsupportedCase(Bind bind) : bind_(bind) {}
    int call(kx_handle kx) override { return unsupported(bind_(kx, direct())); }
    bool end_objects(kx_handle) override { return false; }

private:
    Bind bind_;
};

constexpr unsigned kUnsupportedFlags =
    kxsweep::kNoRequest | kxsweep::kHandleOptional | kxsweep::kNoObject;
constexpr const char *kUnsupportedNote =
    "not supported on this platform: answers KX_ERROR_NOTSUPPORTED (counted as the success) "
    "without looking at the handle, the record or the arguments";

#define KX_SWEEP_UNSUPPORTED(function, ...)                                                        \
    static const kxsweep::Registration KX_SWEEP_CAT(sweep_unsupported_, __LINE__)(                 \
        kxsweep::Entry{#function, kUnsupportedFlags,                                               \
                       [] {                                                                        \
                           return std::unique_ptr<Case>(new UnsupportedCase(                       \
                               [](kx_handle kx, kx_direct_handle d) { return __VA_ARGS__; }));     \
                       },                                                                          \
                       kUnsupportedNote})

KX_SWEEP_UNSUPPORTED(kx_direct_bind_opengl, kx_direct_bind_opengl(kx, d, 0, 1));
KX_SWEEP_UNSUPPORTED(kx_direct_bind_cuda_devptr,
                     kx_direct_bind_cuda_devptr(kx, d, 0, 0x1000, 4096));
KX_SWEEP_UNSUPPORTED(kx_direct_bind_cuda_array, kx_direct_bind_cuda_array(kx, d, 0, &kx));
KX_SWEEP_UNSUPPORTED(kx_direct_bind_d3d9surface, kx_direct_bind_d3d9surface(kx, d, 0, &kx));
KX_SWEEP_UNSUPPORTED(kx_direct_bind_d3d10resource, kx_direct_bind_d3d10resource(kx, d, 0, &kx));
KX_SWEEP_UNSUPPORTED(kx_direct_bind_d3d11resource, kx_direct_bind_d3d11resource(kx, d, 0, &kx));
KX_SWEEP_UNSUPPORTED(kx_direct_bind_physical, kx_direct_bind_physical(kx, d, 0, 0x100000, 4096));
KX_SWEEP_UNSUPPORTED(kx_direct_write_marker, kx_direct_write_marker(kx, d, 0, 1));

} // namespace
