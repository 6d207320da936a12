// Fault-sweep entries of the FIFO functions: each works on a FIFO of the
// virtual board's jack 0 (an output) or jack 1 (its cabled input).
#include "hardening/sweep_cases.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kxsweep::unoffered;

constexpr int kOutput = 0, kInput = 1;
constexpr int kBuffers = 4;

// A record the call may fill only on success: marked before the call.
template <typename Record>
class Marked {
public:
    Record *mark()
    {
        std::memset(&record_, 0xa5, sizeof record_);
        return &record_;
    }
    void expect_untouched(const char *what) const
    {
        Record untouched;
        std::memset(&untouched, 0xa5, sizeof untouched);
        EXPECT_EQ(std::memcmp(&record_, &untouched, sizeof record_), 0) << what << " written";
    }

private:
    Record record_;
};

// A FIFO made by setup and freed by teardown, unless end_objects or the
// call itself freed it, or its handle was closed (teardown gets NULL).
class FifoCase : public kxsweep::HandleCase {
public:
    explicit FifoCase(int jack = kOutput, int bdma = KX_FIFO_MAPPED, bool started = false)
        : jack_(jack), bdma_(bdma), started_(started)
    {
    }
    int prepare(kx_handle kx) override
    {
        int result = kx_fifo_init(kx, &fifo_, jack_, 0, bdma_, 0, kBuffers);
        if (result == KX_OK && started_)
            result = kx_fifo_start(kx, fifo_);
        return result;
    }
    void teardown(kx_handle kx) override
    {
        if (kx && fifo_)
            kx_fifo_free(kx, fifo_);
        fifo_ = nullptr;
    }
    bool end_objects(kx_handle kx) override
    {
        ended_ = fifo_;
        teardown(kx);
        return true;
    }

protected:
    // The FIFO to call on: the one setup made, or the freed one.
    kx_fifo *fifo() const { return fifo_ ? fifo_ : ended_; }

    int jack_, bdma_;
    bool started_;
    kx_fifo *fifo_ = nullptr;
    kx_fifo *ended_ = nullptr;
};

// A FIFO with one buffer taken, for the calls on a buffer.
class BufferCase : public FifoCase {
public:
    using FifoCase::FifoCase;
    int prepare(kx_handle kx) override
    {
        int result = FifoCase::prepare(kx);
        if (result == KX_OK)
            result = kx_fifo_getbuffer(kx, fifo_, &buffer_, nullptr, 0);
        return result;
    }

protected:
    kx_fifo_buffer *buffer_ = nullptr;
};

// ---- creation and geometry ---------------------------------------------

// The regions of the mapped memory are asked once per handle: asked in
// setup, so that every run of a call that maps makes the same requests.
int query_regions(kx_handle kx) { return kx_mapmem_init(kx, 0, 0, 0); }

class InitCase : public kxsweep::HandleCase {
public:
    int prepare(kx_handle kx) override { return query_regions(kx); }
    int run(kx_handle kx) override
    {
        teardown(kx); // a call repeated on this case makes its FIFO anew
        fifo_ = reinterpret_cast<kx_fifo *>(&sentinel_);
        const int result = kx_fifo_init(kx, &fifo_, kOutput, 0, KX_FIFO_DMA, 0, kBuffers);
        succeeded_ = result == KX_OK;
        return result;
    }
    // A failed init leaves no FIFO: the pointer is NULL, not what it was.
    void check_untouched() override { EXPECT_EQ(fifo_, nullptr); }
    // Some of init's reads have defaults: the direction of jack 0, the
    // options and queries it cannot read, the descriptor parts. A failure
    // of those is forgotten and the FIFO made; any other is returned.
    int expected(int injected) override { return succeeded_ ? KX_OK : injected; }
    void teardown(kx_handle kx) override
    {
        if (kx && succeeded_ && fifo_)
            kx_fifo_free(kx, fifo_);
        fifo_ = nullptr;
        succeeded_ = false;
    }

private:
    int sentinel_ = 0;
    kx_fifo *fifo_ = nullptr;
    bool succeeded_ = false;
};
KX_SWEEP_CASE(kx_fifo_init, kxsweep::kNoObject, InitCase,
              "the direction of jacks 0 and 1, options 208/219, queries 179/0x10000/0x10003 and "
              "the descriptor parts of command 107 have defaults: their failure is forgotten");

// A failed free keeps the FIFO: freeing it again must then succeed, after
// whichever of its requests failed.
class FreeCase : public FifoCase {
public:
    int run(kx_handle kx) override
    {
        const int result = kx_fifo_free(kx, fifo());
        if (result == KX_OK)
            fifo_ = nullptr;
        return result;
    }
    void teardown(kx_handle kx) override
    {
        if (kx && fifo_)
            EXPECT_EQ(kx_fifo_free(kx, fifo_), KX_OK) << "a FIFO whose free failed cannot be freed";
        fifo_ = nullptr;
    }
};
KX_SWEEP_CASE(kx_fifo_free, kxsweep::kDefault, FreeCase, nullptr);

class ResetCase : public FifoCase {
public:
    int run(kx_handle kx) override { return kx_fifo_reset(kx, fifo()); }
};
KX_SWEEP_CASE(kx_fifo_reset, kxsweep::kDefault, ResetCase, nullptr);

class ConfigstatusCase : public FifoCase {
public:
    int run(kx_handle kx) override { return kx_fifo_configstatus(kx, fifo(), config_.mark()); }
    void check_untouched() override { config_.expect_untouched("configuration record"); }

private:
    Marked<kx_fifo_configinfo> config_;
};
KX_SWEEP_CASE(kx_fifo_configstatus, kxsweep::kDefault, ConfigstatusCase, nullptr);

KX_SWEEP_CALL(kx_fifo_memorymode, kxsweep::kNoObject | kxsweep::kNotOnSecondBackend,
              [](kx_handle kx) {
                  kx_fifo_memorymode_info mode{0, 0};
                  return kx_fifo_memorymode(kx, &mode);
              });

// ---- buffer exchange ---------------------------------------------------

// The buffer of the field tick 50 ahead: every request's failure is
// returned (an untimed get on an output first asks for the current tick
// and forgets a failure of that).
class GetbufferCase : public FifoCase {
public:
    GetbufferCase() : FifoCase(kOutput, KX_FIFO_DMA) {}
    int prepare(kx_handle kx) override
    {
        int result = FifoCase::prepare(kx);
        if (result == KX_OK)
            result = kx_currenttime(kx, 0, &tick_, nullptr, nullptr);
        return result;
    }
    int run(kx_handle kx) override
    {
        buffer_ = reinterpret_cast<kx_fifo_buffer *>(&sentinel_);
        kx_fifo_bufferinfo info{};
        info.size = KX_FIFO_BUFFERINFO_BYTES;
        info.when = tick_ + 50;
        return kx_fifo_getbuffer(kx, fifo(), &buffer_, &info, KX_FIFO_FLAG_TIMED);
    }
    // A failed get hands out no buffer.
    void check_untouched() override { EXPECT_EQ(buffer_, nullptr); }

private:
    int sentinel_ = 0, tick_ = 0;
    kx_fifo_buffer *buffer_ = nullptr;
};
KX_SWEEP_CASE(kx_fifo_getbuffer, kxsweep::kDefault, GetbufferCase, nullptr);

// An output buffer of a DMA FIFO filled from a host buffer and queued: the
// video and audio go to the board by device writes, then the queue request.
// A failed put leaves the buffer with the application, which may put it
// again.
class PutbufferCase : public BufferCase {
public:
    PutbufferCase() : BufferCase(kOutput, KX_FIFO_DMA) {}
    int prepare(kx_handle kx) override
    {
        int result = BufferCase::prepare(kx);
        kx_fifo_configinfo config{};
        if (result == KX_OK)
            result = kx_fifo_configstatus(kx, fifo_, &config);
        if (result != KX_OK)
            return result;
        host_bytes_ =
            (static_cast<size_t>(config.vbuffersize) + static_cast<size_t>(config.driver1) + 4095) /
            4096 * 4096;
        host_ = static_cast<char *>(std::aligned_alloc(4096, host_bytes_));
        if (!host_)
            return KX_ERROR_MALLOC;
        std::memset(host_, 0x40, host_bytes_);
        // Filled here, not in run: the buffer lies in its FIFO's record,
        // which the runs across kx_close have ended before the call.
        buffer_->dma.addr = host_;
        buffer_->dma.size = static_cast<int32_t>(host_bytes_);
        buffer_->ltc_tc = 0x01020304;
        return KX_OK;
    }
    int run(kx_handle kx) override
    {
        put_ = kx_fifo_putbuffer(kx, fifo(), buffer_, nullptr);
        return put_;
    }
    void teardown(kx_handle kx) override
    {
        if (kx && fifo_ && put_ != KX_OK)
            EXPECT_EQ(kx_fifo_putbuffer(kx, fifo_, buffer_, nullptr), KX_OK)
                << "a buffer whose put failed cannot be put again";
        BufferCase::teardown(kx);
        std::free(host_);
        host_ = nullptr;
    }

private:
    char *host_ = nullptr;
    size_t host_bytes_ = 0;
    int put_ = KX_OK;
};
KX_SWEEP_CASE(kx_fifo_putbuffer, kxsweep::kDefault, PutbufferCase, nullptr);

// ---- run control and status ---------------------------------------------

class StartCase : public FifoCase {
public:
    int run(kx_handle kx) override { return kx_fifo_start(kx, fifo()); }
};
KX_SWEEP_CASE(kx_fifo_start, kxsweep::kDefault, StartCase, nullptr);

// The start and stop ticks go out only with a started or stopping FIFO;
// every pointer may be NULL.
class RunExCase : public FifoCase {
public:
    using FifoCase::FifoCase;
    bool null_outputs() override { return null_ = true; }
    void check_untouched() override
    {
        EXPECT_EQ(when_, kUntouched);
        EXPECT_EQ(high_, kUntouched);
        EXPECT_EQ(low_, kUntouched);
        EXPECT_EQ(spare_, kUntouched);
    }

protected:
    void mark() { when_ = high_ = low_ = spare_ = kUntouched; }
    static constexpr int kUntouched = 0x5a5a5a5a;
    int when_ = kUntouched, high_ = kUntouched, low_ = kUntouched, spare_ = kUntouched;
};

class StartexCase : public RunExCase {
public:
    int run(kx_handle kx) override
    {
        mark();
        return kx_fifo_startex(kx, fifo(), out(&when_), out(&high_), out(&low_), out(&spare_));
    }
};
KX_SWEEP_CASE(kx_fifo_startex, kxsweep::kDefault, StartexCase, nullptr);

class StopCase : public FifoCase {
public:
    StopCase() : FifoCase(kOutput, KX_FIFO_MAPPED, true) {}
    int run(kx_handle kx) override { return kx_fifo_stop(kx, fifo(), 0); }
};
KX_SWEEP_CASE(kx_fifo_stop, kxsweep::kDefault, StopCase, nullptr);

class StopexCase : public RunExCase {
public:
    StopexCase() : RunExCase(kOutput, KX_FIFO_MAPPED, true) {}
    int run(kx_handle kx) override
    {
        mark();
        return kx_fifo_stopex(kx, fifo(), 0, out(&when_), out(&high_), out(&low_), out(&spare_));
    }
};
KX_SWEEP_CASE(kx_fifo_stopex, kxsweep::kDefault, StopexCase, nullptr);

// A started output with nothing queued: the wait ends at once.
class WaitCase : public FifoCase {
public:
    WaitCase() : FifoCase(kOutput, KX_FIFO_MAPPED, true) {}
    int run(kx_handle kx) override { return kx_fifo_wait(kx, fifo()); }
};
KX_SWEEP_CASE(kx_fifo_wait, kxsweep::kDefault, WaitCase, nullptr);

class VsyncwaitCase : public FifoCase {
public:
    VsyncwaitCase() : FifoCase(kOutput, KX_FIFO_MAPPED, true) {}
    int run(kx_handle kx) override { return kx_fifo_vsyncwait(kx, fifo()); }
};
KX_SWEEP_CASE(kx_fifo_vsyncwait, kxsweep::kDefault, VsyncwaitCase, nullptr);

class SanitycheckCase : public FifoCase {
public:
    int run(kx_handle kx) override { return kx_fifo_sanitycheck(kx, fifo()); }
};
KX_SWEEP_CASE(kx_fifo_sanitycheck, kxsweep::kDefault, SanitycheckCase, nullptr);

class SanitylevelCase : public FifoCase {
public:
    int run(kx_handle kx) override { return kx_fifo_sanitylevel(kx, fifo(), 2, 1); }
};
KX_SWEEP_CASE(kx_fifo_sanitylevel, kxsweep::kDefault, SanitylevelCase, nullptr);

class StatusCase : public FifoCase {
public:
    int run(kx_handle kx) override { return kx_fifo_status(kx, fifo(), info_.mark()); }
    void check_untouched() override { info_.expect_untouched("status record"); }

private:
    Marked<kx_fifo_info> info_;
};
KX_SWEEP_CASE(kx_fifo_status, kxsweep::kDefault, StatusCase, nullptr);

class DmarectangleCase : public FifoCase {
public:
    DmarectangleCase() : FifoCase(kOutput, KX_FIFO_DMA) {}
    int run(kx_handle kx) override { return kx_fifo_dmarectangle(kx, fifo(), 8, 2, 64, 16, 1440); }
};
KX_SWEEP_CASE(kx_fifo_dmarectangle, kxsweep::kNoRequest, DmarectangleCase, nullptr);

// ---- ancillary data ------------------------------------------------------

// A packet appended to the ANC list of an output buffer (host memory).
class AncCase : public BufferCase {
public:
    int run(kx_handle kx) override
    {
        kx_fifo_ancpacket packet{};
        packet.linenr = 9;
        packet.did = 0x41;
        packet.sdid = 0x05;
        packet.datacount = 4;
        packet.field = 1;
        std::memcpy(packet.data, "\x01\x02\x03\x04", 4);
        return kx_fifo_anc(kx, fifo(), buffer_ ? buffer_ : &spare_, &packet);
    }

private:
    kx_fifo_buffer spare_{};
};
KX_SWEEP_CASE(kx_fifo_anc, kxsweep::kNoRequest, AncCase, nullptr);

class AncdataCase : public BufferCase {
public:
    int run(kx_handle kx) override
    {
        const char block[16] = "raw ANC block";
        return kx_fifo_ancdata(kx, fifo(), const_cast<char *>(block), sizeof block, nullptr);
    }
};
KX_SWEEP_CASE(kx_fifo_ancdata, kxsweep::kNoRequest, AncdataCase, nullptr);

// A failed layout request ends the text early but the length is still
// told: `required` is an out-parameter of every outcome but misuse. It may
// be NULL.
class AnclayoutCase : public FifoCase {
public:
    AnclayoutCase() : FifoCase(kInput) {}
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        return kx_fifo_anclayout(kx, fifo(), text_, sizeof text_, out(&required_));
    }
    void check_untouched() override
    {
        if (misused())
            EXPECT_EQ(required_, kxsweep::kUntouchedInt);
    }

private:
    char text_[4096];
    int required_ = kxsweep::kUntouchedInt;
};
KX_SWEEP_CASE(kx_fifo_anclayout, kxsweep::kDefault, AnclayoutCase, nullptr);

// The per-buffer matrix, LUT, bypass and link encryption are not offered:
// on a good handle and FIFO they answer KX_ERROR_NOTIMPLEMENTED. The second
// backend answers so before any check: there the answer stays a failure,
// so the sweep treats them as not offered.
class UnofferedCase : public BufferCase {
protected:
    int answer(int result) const { return second_backend() ? result : unoffered(result); }
    kx_fifo_buffer *buffer() { return buffer_ ? buffer_ : &spare_; }
    const int32_t values_[16] = {};

private:
    kx_fifo_buffer spare_{};
};

class MatrixCase : public UnofferedCase {
public:
    int run(kx_handle kx) override
    {
        return answer(kx_fifo_matrix(kx, fifo(), buffer(), values_, sizeof values_));
    }
};
KX_SWEEP_CASE(kx_fifo_matrix, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, MatrixCase,
              "not offered: KX_ERROR_NOTIMPLEMENTED after the handle and FIFO checks");

class LutCase : public UnofferedCase {
public:
    int run(kx_handle kx) override
    {
        return answer(kx_fifo_lut(kx, fifo(), buffer(), values_, sizeof values_));
    }
};
KX_SWEEP_CASE(kx_fifo_lut, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, LutCase,
              "not offered: KX_ERROR_NOTIMPLEMENTED after the handle and FIFO checks");

class BypassCase : public UnofferedCase {
public:
    int run(kx_handle kx) override { return answer(kx_fifo_bypass(kx, fifo(), buffer(), 1)); }
};
KX_SWEEP_CASE(kx_fifo_bypass, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, BypassCase,
              "not offered: KX_ERROR_NOTIMPLEMENTED after the handle and FIFO checks");

class LinkencryptCase : public UnofferedCase {
public:
    int run(kx_handle kx) override
    {
        return answer(kx_fifo_linkencrypt(kx, fifo(), buffer(), values_, sizeof values_));
    }
};
KX_SWEEP_CASE(kx_fifo_linkencrypt, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend,
              LinkencryptCase,
              "not offered: KX_ERROR_NOTIMPLEMENTED after the handle and FIFO checks");

} // namespace
