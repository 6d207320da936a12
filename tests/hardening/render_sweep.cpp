// Fault-sweep entries of the Render API: each works on a render context of
// the virtual board, with the buffers and the job its call needs.
#include "hardening/optional_outputs.h"
#include "hardening/sweep.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kxsweep::Case;

constexpr uint32_t kRgb8 = 4u << 16; // RGB, 8 bits
constexpr uint32_t kWidth = 16, kHeight = 4;
constexpr int kImageBytes = kWidth * kHeight * 3;
constexpr int kUnset = -7;

// A 2048x1080 three-component codestream: the main header (SIZ, COD, QCD),
// one tile part of eight data bytes, EOC.
constexpr uint8_t kCodestream[] = {
    0xff, 0x4f,                                                       // SOC
    0xff, 0x51, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, // SIZ
    0x00, 0x04, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x04, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x03, 0x0b, 0x01, 0x01, 0x0b, 0x01, 0x01, 0x0b, 0x01, 0x01, 0xff,
    0x52, 0x00, 0x0c, 0x00, 0x04, 0x00, 0x01, 0x00, 0x05, 0x03, 0x03, 0x00, 0x00, // COD
    0xff, 0x5c, 0x00, 0x06, 0x22, 0x48, 0x50, 0x50,                               // QCD
    0xff, 0x90, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00, 0x01,       // SOT
    0xff, 0x93, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,                   // SOD, data
    0xff, 0xd9,                                                                   // EOC
};

// A 1D table inverting each component, pushed for unit 0: the job holds
// it in render memory of its own.
int push_table(kx_handle kx, kx_render_handle render, kx_render_job job)
{
    std::vector<uint32_t> table(4 * 1024);
    for (uint32_t i = 0; i < table.size(); ++i)
        table[i] = 1020 - i % 1024;
    const kx_render_lut lut{table.data(), static_cast<uint32_t>(table.size() * 4), 0, 0};
    return kx_render_push_1dlut(kx, render, job, 1, 0, &lut);
}

// A context made by setup and closed by teardown (closing it ends its jobs
// and frees its buffers), unless end_objects or the call closed it.
class RenderCase : public Case {
public:
    int setup(kx_handle kx) override
    {
        kx_ = kx;
        return kx_render_open(kx, &render_);
    }
    void teardown(kx_handle kx) override
    {
        if (render_)
            kx_render_close(kx, render_);
        render_ = nullptr;
    }
    bool end_objects(kx_handle kx) override
    {
        ended_ = render_;
        teardown(kx);
        return true;
    }

protected:
    // The context to call on: the one setup made, or the closed one.
    kx_render_handle render() const { return render_ ? render_ : ended_; }

    // An RGB image of the sweep's size, its pixels on the board.
    int image(kx_handle kx, kx_render_buffer &buffer)
    {
        kx_render_buffer_desc_v2 desc{kWidth, kHeight, 0, 0, kRgb8, 0};
        int result = kx_render_malloc(kx, render_, &buffer, 2, 0, &desc);
        std::vector<uint8_t> pixels(kImageBytes, 0x5a);
        if (result == KX_OK)
            result = kx_render_dma(kx, render_, KX_DMA_TO_BOARD, buffer, pixels.data(), 0,
                                   kImageBytes, nullptr);
        return result;
    }

    kx_handle kx_ = nullptr;
    kx_render_handle render_ = nullptr;
    kx_render_handle ended_ = nullptr;
};

// A context with a source and a target image.
class ImagesCase : public RenderCase {
public:
    int setup(kx_handle kx) override
    {
        int result = RenderCase::setup(kx);
        if (result == KX_OK)
            result = image(kx, source_);
        if (result == KX_OK)
            result = image(kx, target_);
        return result;
    }

protected:
    kx_render_buffer source_ = nullptr, target_ = nullptr;
};

// A context with its images and a job recording; `pushed` puts the source
// image on the job's stack first. end_objects ends the job: the call must
// refuse it.
class JobCase : public ImagesCase {
public:
    explicit JobCase(bool pushed = true) : pushed_(pushed) {}
    int setup(kx_handle kx) override
    {
        int result = ImagesCase::setup(kx);
        if (result == KX_OK)
            result = kx_render_begin(kx, render_, &job_);
        if (result == KX_OK && pushed_)
            result = kx_render_push_image(kx, render_, job_, source_);
        return result;
    }
    bool end_objects(kx_handle kx) override
    {
        ended_job_ = job_;
        kx_render_end(kx, render_, job_);
        job_ = nullptr;
        return true;
    }

protected:
    kx_render_job job() const { return job_ ? job_ : ended_job_; }

    bool pushed_;
    kx_render_job job_ = nullptr;
    kx_render_job ended_job_ = nullptr;
};

// A job with the source pushed and the target popped: ready to issue.
class RecordedCase : public JobCase {
public:
    int setup(kx_handle kx) override
    {
        int result = JobCase::setup(kx);
        if (result == KX_OK)
            result = kx_render_pop_image(kx, render_, job_, target_);
        return result;
    }
};

// ---- contexts -----------------------------------------------------------------

class OpenCase : public RenderCase {
public:
    // A context opened and closed first: the handle asks for the board's
    // memory regions once, so every call makes the same requests.
    int setup(kx_handle kx) override
    {
        int result = RenderCase::setup(kx);
        teardown(kx);
        return result;
    }
    int call(kx_handle kx) override
    {
        kx_render_handle opened = untouched();
        int result = kx_render_open(kx, &opened);
        if (result == KX_OK)
            render_ = opened;
        else
            failed_ = opened;
        return result;
    }
    // A failed open hands back no context: NULL, or nothing written.
    void check_untouched() override
    {
        EXPECT_TRUE(failed_ == nullptr || failed_ == untouched()) << failed_;
    }
    bool end_objects(kx_handle) override { return false; }

private:
    kx_render_handle untouched() { return reinterpret_cast<kx_render_handle>(&failed_); }
    kx_render_handle failed_ = nullptr;
};
KX_SWEEP_CASE(kx_render_open, kxsweep::kNoObject | kxsweep::kNotOnSecondBackend, OpenCase, nullptr);

// A context with a job (holding a table) and a buffer still in it: the
// close ends them too.
class CloseCase : public RenderCase {
public:
    int setup(kx_handle kx) override
    {
        int result = RenderCase::setup(kx);
        kx_render_job job = nullptr;
        kx_render_buffer buffer = nullptr;
        if (result == KX_OK)
            result = kx_render_begin(kx, render_, &job);
        if (result == KX_OK)
            result = push_table(kx, render_, job);
        if (result == KX_OK)
            result = image(kx, buffer);
        return result;
    }
    int call(kx_handle kx) override
    {
        int result = kx_render_close(kx, render());
        // On setup's handle the context is gone whatever the close answered.
        if (kx == kx_)
            render_ = nullptr;
        return result;
    }
};
KX_SWEEP_CASE(kx_render_close, kxsweep::kNotOnSecondBackend, CloseCase,
              "a failed free, close or unmap request still releases the context: the first "
              "error is returned");

// ---- jobs --------------------------------------------------------------------

class BeginCase : public RenderCase {
public:
    int call(kx_handle kx) override
    {
        job_ = untouched();
        int result = kx_render_begin(kx, render(), &job_);
        if (result != KX_OK)
            failed_ = job_;
        return result;
    }
    // A failed begin hands back no job: NULL, or nothing written.
    void check_untouched() override
    {
        EXPECT_TRUE(failed_ == nullptr || failed_ == untouched()) << failed_;
    }

private:
    kx_render_job untouched() { return reinterpret_cast<kx_render_job>(&failed_); }
    kx_render_job job_ = nullptr;
    kx_render_job failed_ = nullptr;
};
KX_SWEEP_CASE(kx_render_begin, kxsweep::kNotOnSecondBackend, BeginCase, nullptr);

// A finished job recorded again.
class ReuseCase : public RecordedCase {
public:
    int setup(kx_handle kx) override
    {
        int result = RecordedCase::setup(kx);
        if (result == KX_OK)
            result = kx_render_issue(kx, render_, job_, nullptr);
        return result;
    }
    int call(kx_handle kx) override { return kx_render_reuse(kx, render(), job()); }
};
KX_SWEEP_CASE(kx_render_reuse, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, ReuseCase,
              nullptr);

// Issued without a record: posted and waited for at once.
class IssueCase : public RecordedCase {
public:
    int call(kx_handle kx) override { return kx_render_issue(kx, render(), job(), nullptr); }
};
KX_SWEEP_CASE(kx_render_issue, kxsweep::kNotOnSecondBackend, IssueCase, nullptr);

// Posted on the case's record, the image id handed back at once; teardown
// waits for the job.
class IssueImageIdCase : public kxsweep::OptionalOutputs<RecordedCase> {
public:
    int call(kx_handle kx) override
    {
        imageid_ = 0;
        int result = kx_render_issue_imageid(kx, render(), job(), &record_, out(&imageid_));
        return result == KX_ACTIVE ? KX_OK : result;
    }
    // A request still pending when the call returns fails in the ready.
    int expected_in(kxsweep::Fault fault, int injected) override
    {
        return fault == kxsweep::Fault::pending ? KX_OK : injected;
    }
    void teardown(kx_handle kx) override
    {
        if (job_)
            kx_render_ready(kx, render_, job_, 0, &record_);
        OptionalOutputs::teardown(kx);
    }

private:
    kx_overlapped_record record_{};
    uint32_t imageid_ = 0;
};
KX_SWEEP_CASE(kx_render_issue_imageid, kxsweep::kNotOnSecondBackend, IssueImageIdCase,
              "posted on a record: KX_ACTIVE (counted as the success) while the job runs, so a "
              "request that fails after pending shows in kx_render_ready; the image id is "
              "handed back whatever the issue answered, as the job keeps it");

// A job posted on the case's record by setup; the call waits for it.
class ReadyCase : public RecordedCase {
public:
    int setup(kx_handle kx) override
    {
        int result = RecordedCase::setup(kx);
        if (result == KX_OK)
            result = kx_render_issue(kx, render_, job_, &record_);
        return result == KX_ACTIVE ? KX_OK : result;
    }
    int call(kx_handle kx) override { return kx_render_ready(kx, render(), job(), 0, &record_); }
    void teardown(kx_handle kx) override
    {
        // The posted request completes before the context goes.
        if (job_)
            kx_render_ready(kx, render_, job_, 0, &record_);
        RecordedCase::teardown(kx);
    }
    bool end_objects(kx_handle kx) override
    {
        kx_render_ready(kx, render_, job_, 0, &record_);
        return RecordedCase::end_objects(kx);
    }

private:
    kx_overlapped_record record_{};
};
KX_SWEEP_CASE(kx_render_ready, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, ReadyCase,
              "waits for the request the issue posted; makes none of its own");

// A job holding a table: the end frees its list and the table's memory.
class EndCase : public JobCase {
public:
    EndCase() : JobCase(false) {}
    int setup(kx_handle kx) override
    {
        int result = JobCase::setup(kx);
        if (result == KX_OK)
            result = push_table(kx, render_, job_);
        return result;
    }
    int call(kx_handle kx) override
    {
        int result = kx_render_end(kx, render(), job());
        // On setup's handle the job is gone whatever the end answered.
        if (kx == kx_)
            job_ = nullptr;
        return result;
    }
};
KX_SWEEP_CASE(kx_render_end, kxsweep::kNotOnSecondBackend, EndCase,
              "a failed free request still releases the job and its other memory: the first error "
              "is returned");

// ---- buffers -----------------------------------------------------------------

class MallocCase : public RenderCase {
public:
    int call(kx_handle kx) override
    {
        buffer_ = untouched();
        kx_render_buffer_desc_v2 desc{1920, 1080, 0, 0, kRgb8, 0};
        int result = kx_render_malloc(kx, render(), &buffer_, 2, 0, &desc);
        if (result != KX_OK)
            failed_ = buffer_;
        return result;
    }
    // A failed allocation hands back no buffer: NULL, or nothing written.
    void check_untouched() override
    {
        EXPECT_TRUE(failed_ == nullptr || failed_ == untouched()) << failed_;
    }

private:
    kx_render_buffer untouched() { return reinterpret_cast<kx_render_buffer>(&failed_); }
    kx_render_buffer buffer_ = nullptr;
    kx_render_buffer failed_ = nullptr;
};
KX_SWEEP_CASE(kx_render_malloc, kxsweep::kNotOnSecondBackend, MallocCase, nullptr);

// A buffer allocated with a full description; end_objects frees it.
class BufferCase : public RenderCase {
public:
    int setup(kx_handle kx) override
    {
        int result = RenderCase::setup(kx);
        kx_render_buffer_desc_v3 desc{0, kWidth, kHeight, 0, kRgb8, 0, 0, 0, 0, 0};
        if (result == KX_OK)
            result = kx_render_malloc(kx, render_, &buffer_, 3, 0, &desc);
        return result;
    }
    bool end_objects(kx_handle kx) override
    {
        ended_buffer_ = buffer_;
        kx_render_free(kx, render_, buffer_);
        buffer_ = nullptr;
        return true;
    }

protected:
    kx_render_buffer buffer() const { return buffer_ ? buffer_ : ended_buffer_; }

    kx_render_buffer buffer_ = nullptr;
    kx_render_buffer ended_buffer_ = nullptr;
};

class ReallocCase : public BufferCase {
public:
    int call(kx_handle kx) override
    {
        kx_render_buffer_desc_v3 desc{0, kWidth / 2, kHeight, 0, kRgb8, 0, 0, 0, 0, 0};
        return kx_render_realloc(kx, render(), buffer(), 3, 0, &desc);
    }
};
KX_SWEEP_CASE(kx_render_realloc, kxsweep::kNotOnSecondBackend, ReallocCase, nullptr);

class FreeCase : public BufferCase {
public:
    int call(kx_handle kx) override
    {
        int result = kx_render_free(kx, render(), buffer());
        // On setup's handle the buffer is gone whatever the free answered.
        if (kx == kx_)
            buffer_ = nullptr;
        return result;
    }
};
KX_SWEEP_CASE(kx_render_free, kxsweep::kNotOnSecondBackend, FreeCase,
              "a failed free request still releases the buffer record: its error is returned");

class MemoryInfoCase : public kxsweep::OptionalOutputs<RenderCase> {
public:
    int call(kx_handle kx) override
    {
        total_ = free_ = kUnset;
        return kx_render_memory_info(kx, render(), out(&total_), out(&free_), nullptr);
    }
    void check_untouched() override
    {
        EXPECT_EQ(total_, kUnset);
        EXPECT_EQ(free_, kUnset);
    }

private:
    int total_ = kUnset, free_ = kUnset;
};
KX_SWEEP_CASE(kx_render_memory_info, kxsweep::kNotOnSecondBackend, MemoryInfoCase,
              "the largest free block is not asked for: each out-value may be NULL");

// The whole buffer written, on the buffer's own record.
class DmaCase : public BufferCase {
public:
    int call(kx_handle kx) override
    {
        return kx_render_dma(kx, render(), KX_DMA_TO_BOARD, buffer(), pixels_.data(), 0,
                             kImageBytes, nullptr);
    }

private:
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kImageBytes, 0x33);
};
KX_SWEEP_CASE(kx_render_dma, kxsweep::kNotOnSecondBackend, DmaCase, nullptr);

// Two bytes of each of four lines read back, from the second line on.
class DmaexCase : public BufferCase {
public:
    int call(kx_handle kx) override
    {
        constexpr int kLine = kWidth * 3;
        return kx_render_dmaex(kx, render(), KX_DMA_TO_HOST, buffer(), lines_.data(), 8, kLine, 3,
                               0, kLine, 2, 2, nullptr);
    }

private:
    std::vector<uint8_t> lines_ = std::vector<uint8_t>(8);
};
KX_SWEEP_CASE(kx_render_dmaex, kxsweep::kNotOnSecondBackend, DmaexCase, nullptr);

class OptionSetCase : public RenderCase {
public:
    int call(kx_handle kx) override { return kx_render_option_set(kx, render(), 7, 99); }
};
KX_SWEEP_CASE(kx_render_option_set, kxsweep::kNotOnSecondBackend, OptionSetCase, nullptr);

class OptionGetCase : public RenderCase {
public:
    int call(kx_handle kx) override
    {
        value_ = kUnset;
        return kx_render_option_get(kx, render(), 7, &value_);
    }
    void check_untouched() override { EXPECT_EQ(value_, kUnset); }

private:
    int value_ = kUnset;
};
KX_SWEEP_CASE(kx_render_option_get, kxsweep::kNotOnSecondBackend, OptionGetCase, nullptr);

// ---- steps ---------------------------------------------------------------------

// A step that writes its records into the job's list and sends nothing.
template <typename Push>
class StepCase : public JobCase {
public:
    explicit StepCase(Push push, bool pushed = true) : JobCase(pushed), push_(push) {}
    int call(kx_handle kx) override { return push_(kx, render(), job(), this); }

    kx_render_buffer source() const { return source_; }
    kx_render_buffer target() const { return target_; }

private:
    Push push_;
};

template <typename Push>
std::unique_ptr<Case> step(Push push, bool pushed = true)
{
    return std::make_unique<StepCase<Push>>(push, pushed);
}

#define KX_SWEEP_STEP(function, flags, note, ...)                                                  \
    static const kxsweep::Registration KX_SWEEP_CAT(sweep_step_, __LINE__)(                        \
        kxsweep::Entry{#function, (flags), [] { return step(__VA_ARGS__); }, (note)})

constexpr const char *kListOnly = "writes its records into the job's list: sends nothing";

KX_SWEEP_STEP(kx_render_push_matrix, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
                  static const double matrix[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
                  return kx_render_push_matrix(kx, render, job, 1, 0, matrix);
              });

KX_SWEEP_STEP(kx_render_push_debayer, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
                  const kx_render_debayer debayer{1, 0, 0};
                  return kx_render_push_debayer(kx, render, job, 1, 0, &debayer);
              });

KX_SWEEP_STEP(kx_render_push_drx, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
                  const double drx[4] = {0.5, 0.25, 0.75, 1.0};
                  return kx_render_push_drx(kx, render, job, 1, 0, drx);
              });

KX_SWEEP_STEP(kx_render_push_scaler, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *c) {
                  const kx_render_scaler scale{{kWidth / 2, kHeight / 2, 0, 0, 0, 0}};
                  return kx_render_push_scaler(kx, render, job, c->target(), KX_RENDER_SCALER_SIZE,
                                               0, &scale);
              });

KX_SWEEP_STEP(kx_render_push_wipe, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
                  const kx_render_wipe mix{33, {0, 0, 0}};
                  return kx_render_push_wipe(kx, render, job, 1, 0, &mix);
              });

KX_SWEEP_STEP(
    kx_render_push_image, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
    [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *c) {
        return kx_render_push_image(kx, render, job, c->source());
    },
    false);

KX_SWEEP_STEP(kx_render_push_mask, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *c) {
                  return kx_render_push_mask(kx, render, job, c->target());
              });

KX_SWEEP_STEP(kx_render_pop_image, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *c) {
                  return kx_render_pop_image(kx, render, job, c->target());
              });

KX_SWEEP_STEP(kx_render_push_render, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend, kListOnly,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *c) {
                  return kx_render_push_render(kx, render, job, c->target());
              });

// The tables and codestreams go to render memory the step allocates.
KX_SWEEP_STEP(kx_render_push_1dlut, kxsweep::kNotOnSecondBackend, nullptr,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
                  return push_table(kx, render, job);
              });

KX_SWEEP_STEP(
    kx_render_push_3dlut, kxsweep::kNotOnSecondBackend, nullptr,
    [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
        constexpr uint32_t kPoints = 17;
        std::vector<uint16_t> lattice(size_t{kPoints} * kPoints * kPoints * 4);
        for (size_t i = 0; i < lattice.size(); ++i)
            lattice[i] = static_cast<uint16_t>(i * 4099);
        const kx_render_lut lut{lattice.data(), static_cast<uint32_t>(lattice.size() * 2), 0, 0};
        return kx_render_push_3dlut(kx, render, job, 1, 0, &lut);
    });

KX_SWEEP_STEP(
    kx_render_push_jpeg2000_decode, kxsweep::kNotOnSecondBackend, nullptr,
    [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
        const kx_render_jpeg2000_decode decode{kCodestream, sizeof kCodestream, 0, {}, {}, {}};
        return kx_render_push_jpeg2000_decode(kx, render, job, 1, 0, &decode);
    },
    false);

KX_SWEEP_STEP(kx_render_push_jpeg2000_encode, kxsweep::kNotOnSecondBackend, nullptr,
              [](kx_handle kx, kx_render_handle render, kx_render_job job, auto *) {
                  const kx_render_jpeg2000_encode encode{4096, 250000, 5, 3, 0, {}};
                  return kx_render_push_jpeg2000_encode(kx, render, job, 1, 0, &encode);
              });

// An encode job that has run: the call reads its codestream back.
class EncodedCase : public kxsweep::OptionalOutputs<JobCase> {
public:
    int setup(kx_handle kx) override
    {
        int result = OptionalOutputs::setup(kx);
        const kx_render_jpeg2000_encode encode{4096, 250000, 5, 3, 0, {}};
        if (result == KX_OK)
            result = kx_render_push_jpeg2000_encode(kx, render_, job_, 1, 0, &encode);
        if (result == KX_OK)
            result = kx_render_issue(kx, render_, job_, nullptr);
        return result;
    }
    int call(kx_handle kx) override
    {
        encoded_ = kUnset;
        // Without a buffer only the length is read back; without either, nothing.
        return kx_render_reply_jpeg2000_encoded(kx, render(), job(), out(stream_.data()),
                                                static_cast<int>(stream_.size()), out(&encoded_));
    }

private:
    std::vector<uint8_t> stream_ = std::vector<uint8_t>(4096);
    int encoded_ = kUnset;
};
KX_SWEEP_CASE(kx_render_reply_jpeg2000_encoded, kxsweep::kNoRequest | kxsweep::kNotOnSecondBackend,
              EncodedCase,
              "reads the finished job's codestream from mapped render memory: sends nothing");

} // namespace
