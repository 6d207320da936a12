// Fault-sweep entries of the audio API. The library has no audio channel:
// after its argument and handle checks every function answers
// KX_ERROR_NOTIMPLEMENTED and sends nothing, so the sweep checks what they
// refuse and that they write no out-parameter.
#include "hardening/sweep_cases.h"

#include <gtest/gtest.h>

namespace {

using kxsweep::unoffered;

// Shared by each entry below, with the handle as the only argument that comes from the sweep: the
// lambdas and cases fix all the others.
constexpr unsigned kAudioFlags = kxsweep::kNoRequest | kxsweep::kNoObject;
constexpr const char *kNoChannel = "no audio channel: KX_ERROR_NOTIMPLEMENTED after the checks";

// For functions without an out-parameter: it has no check_untouched of its own, so a call that
// could write a result needs its own class, as OptionGetCase and GetDmaAddrCase are.
class AudioCase : public kxsweep::HandleCase {
public:
    explicit AudioCase(std::function<int(kx_handle)> fn) : fn_(std::move(fn)) {}
    int run(kx_handle kx) override { return unoffered(fn_(kx)); }

private:
    std::function<int(kx_handle)> fn_;
};

// The callable is taken as variadic arguments because the commas in a lambda's braces, such as
// those of the syncpattern table, would otherwise split it. __LINE__ makes the registration's
// name, so two entries cannot share a line.
#define KX_AUDIO_ENTRY(function, ...)                                                              \
    static const kxsweep::Registration KX_SWEEP_CAT(audio_entry_, __LINE__)(kxsweep::Entry{        \
        #function, kAudioFlags,                                                                    \
        [] { return std::unique_ptr<kxsweep::Case>(new AudioCase(__VA_ARGS__)); }, kNoChannel})

KX_AUDIO_ENTRY(kx_audio_option_set, [](kx_handle kx) { return kx_audio_option_set(kx, 1, 48000); });
KX_AUDIO_ENTRY(kx_audio_wait, [](kx_handle kx) { return kx_audio_wait(kx, 1); });
KX_AUDIO_ENTRY(kx_audio_cancelwait, [](kx_handle kx) { return kx_audio_cancelwait(kx, 1); });
KX_AUDIO_ENTRY(kx_audio_release_dma_addr,
               [](kx_handle kx) { return kx_audio_release_dma_addr(kx, 1); });

// Samples moved through a host buffer of two channels of 1920 samples.
int32_t samples[2 * 1920];

// The size is in bytes and covers the whole array: 2 * 1920 samples of 4 bytes are 15360, matching
// the 1920 samples and 2 channels passed after it.
KX_AUDIO_ENTRY(kx_audio_get_samples, [](kx_handle kx) {
    return kx_audio_get_samples(kx, reinterpret_cast<uintptr_t>(samples), sizeof samples, 1920, 2);
});
KX_AUDIO_ENTRY(kx_audio_put_samples, [](kx_handle kx) {
    return kx_audio_put_samples(kx, reinterpret_cast<uintptr_t>(samples), sizeof samples, 1920, 2);
});
KX_AUDIO_ENTRY(kx_audio_syncpattern, [](kx_handle kx) {
    const int32_t pattern[5] = {1602, 1601, 1602, 1601, 1602};
    return kx_audio_syncpattern(kx, 5, pattern);
});

// Nonzero, so that an out-parameter cleared to 0 is noticed as well as one that got a value.
constexpr int kUntouched = 0x5a5a5a5a;

class OptionGetCase : public kxsweep::HandleCase {
public:
    int run(kx_handle kx) override { return unoffered(kx_audio_option_get(kx, 1, &value_)); }
    void check_untouched() override { EXPECT_EQ(value_, kUntouched); }

private:
    int value_ = kUntouched;
};
KX_SWEEP_CASE(kx_audio_option_get, kAudioFlags, OptionGetCase, kNoChannel);

class GetDmaAddrCase : public kxsweep::HandleCase {
public:
    int run(kx_handle kx) override
    {
        return unoffered(kx_audio_get_dma_addr(kx, &addr_, &size_, 1920, 2, 0, &info_));
    }
    void check_untouched() override
    {
        // The braces compile because the constant is positive and fits; a negative marker would be
        // a narrowing error here.
        EXPECT_EQ(addr_, uint64_t{kUntouched});
        EXPECT_EQ(size_, kUntouched);
        EXPECT_EQ(info_, kUntouched);
    }

private:
    uint64_t addr_ = kUntouched;
    int size_ = kUntouched, info_ = kUntouched;
};
KX_SWEEP_CASE(kx_audio_get_dma_addr, kAudioFlags, GetDmaAddrCase, kNoChannel);

} // namespace
