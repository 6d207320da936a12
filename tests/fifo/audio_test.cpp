/*
 * Checks the audio calls of the API on boards that offer no audio channel. A shared table of valid
 * calls is run against a recording driver; on the default backend they end in "not implemented"
 * and leave one trace line apiece, while on device type 6 they give the same result without a
 * trace. Bad arguments are refused before that point and are not traced, and a null handle is
 * reported ahead of bad arguments. Nothing reaches the driver as a request when the valid calls
 * are run.
 */
#include "support/recording_driver.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kxtest::RecordingDriver;

const std::string kNotImplemented =
    " = KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n";

// The name labels a failed expectation; the line is compared in full once the result text has been
// appended.
struct Call {
    const char *name;
    std::function<int(kx_handle)> call;
    std::string line; // the trace line, without the result
};

// The lambdas keep copies of the pointers and use them when they run, so the caller's variables
// must still exist then. Passing them in lets a test check afterwards that its outputs were left
// alone.
std::vector<Call> valid_calls(int *value, uint64_t *addr, int *size, int *info,
                              const int32_t *pattern)
{
    // The line for option_get shows 0 although the first test's variable holds 77 at that time, so
    // the caller's value is not what is printed. For the sample calls, spc and mc are printed
    // ahead of address and size, unlike the argument order.
    return {
        {"option_set", [](kx_handle kx) { return kx_audio_option_set(kx, 68, -2); },
         "kx_audio_option_set(kx,option=68/KX_OPTION_VIDEOMODE,value=fffffffe/-2)"},
        {"option_get", [=](kx_handle kx) { return kx_audio_option_get(kx, 68, value); },
         "kx_audio_option_get(kx,option=68/KX_OPTION_VIDEOMODE,value=00000000/0)"},
        {"wait", [](kx_handle kx) { return kx_audio_wait(kx, 1); }, "kx_audio_wait(kx,input=1)"},
        {"cancelwait", [](kx_handle kx) { return kx_audio_cancelwait(kx, 0); },
         "kx_audio_cancelwait(kx,input=0)"},
        {"get_samples",
         [](kx_handle kx) { return kx_audio_get_samples(kx, 0x123456789abcULL, 4096, 1024, 2); },
         "kx_audio_get_samples(kx,spc=1024,mc=2,addr=0000123456789abc/4096)"},
        {"put_samples", [](kx_handle kx) { return kx_audio_put_samples(kx, 0x1000, 64, 8, 4); },
         "kx_audio_put_samples(kx,spc=8,mc=4,addr=0000000000001000/64)"},
        {"get_dma_addr",
         [=](kx_handle kx) { return kx_audio_get_dma_addr(kx, addr, size, 8, 2, 5, info); },
         "kx_audio_get_dma_addr(kx,spc=8,mc=2,value=5)"},
        {"release_dma_addr", [](kx_handle kx) { return kx_audio_release_dma_addr(kx, 1); },
         "kx_audio_release_dma_addr(kx,binput=1)"},
        {"syncpattern", [=](kx_handle kx) { return kx_audio_syncpattern(kx, 10, pattern); },
         "kx_audio_syncpattern(kx,count=10)"},
    };
}

TEST(AudioApi, NoAudioChannelAnswersNotImplemented)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_VERSION; // any flag: failures are traced
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // Distinct non-zero start values, so that an output written or cleared by a failing call would
    // be seen.
    int value = 77, size = 78, info = 79;
    uint64_t addr = 80;
    const int32_t pattern[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<std::string> expected;
    for (const Call &c : valid_calls(&value, &addr, &size, &info, pattern)) {
        EXPECT_EQ(c.call(kx), KX_ERROR_NOTIMPLEMENTED) << c.name;
        // Adds nothing to the expected lines: without a handle the call must leave no trace.
        EXPECT_EQ(c.call(nullptr), KX_ERROR_KXNULL) << c.name;
        expected.push_back(c.line + kNotImplemented);
    }
    EXPECT_EQ(driver.trace_lines(), expected);
    EXPECT_TRUE(driver.requests().empty()); // the board's driver never sees them
    EXPECT_EQ(value, 77);
    EXPECT_EQ(addr, 80u);
    EXPECT_EQ(size, 78);
    EXPECT_EQ(info, 79);
    // Called after the trace lines were compared, so this test does not fix whether this call
    // leaves a line of its own.
    EXPECT_EQ(tq_audiodriver_call(kx, 1, nullptr), KX_ERROR_NOTIMPLEMENTED);
    kx_close(kx);
}

TEST(AudioApi, ArgumentChecksComeFirstAndAreNotTraced)
{
    RecordingDriver driver;
    driver.trace_flags = 0xffff;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    uint64_t addr = 0;
    int size = 0;
    // Eleven entries, so that a count of 11 is refused for the count itself; the table of valid
    // calls shows that 10 is accepted.
    const int32_t pattern[11] = {};
    // One argument is wrong per call and the rest are usable, so a refusal can be tied to that
    // argument. The null info pointer in the get_dma_addr calls is not the reason, as the accepted
    // call at the end shows.
    const std::function<int(kx_handle)> refused[] = {
        [](kx_handle k) { return kx_audio_get_samples(k, 0, 64, 8, 2); },
        [](kx_handle k) { return kx_audio_get_samples(k, 0x1000, 0, 8, 2); },
        [](kx_handle k) { return kx_audio_get_samples(k, 0x1000, 64, 0, 2); },
        [](kx_handle k) { return kx_audio_put_samples(k, 0x1000, 64, 8, 0); },
        [&](kx_handle k) { return kx_audio_get_dma_addr(k, nullptr, &size, 8, 2, 0, nullptr); },
        [&](kx_handle k) { return kx_audio_get_dma_addr(k, &addr, nullptr, 8, 2, 0, nullptr); },
        [&](kx_handle k) { return kx_audio_get_dma_addr(k, &addr, &size, 0, 2, 0, nullptr); },
        [&](kx_handle k) { return kx_audio_get_dma_addr(k, &addr, &size, 8, 0, 0, nullptr); },
        [&](kx_handle k) { return kx_audio_syncpattern(k, 11, pattern); },
        [&](kx_handle k) { return kx_audio_syncpattern(k, 0, pattern); },
        [&](kx_handle k) { return kx_audio_syncpattern(k, 1, nullptr); },
    };
    for (const auto &call : refused) {
        EXPECT_EQ(call(kx), KX_ERROR_PARAMETER);
        EXPECT_EQ(call(nullptr), KX_ERROR_KXNULL); // the handle before the arguments
    }
    EXPECT_TRUE(driver.trace_lines().empty());
    // Passes the argument checks with a null info pointer and so reaches the not-implemented
    // answer. It stands behind the trace check because a call that gets this far is traced.
    EXPECT_EQ(kx_audio_get_dma_addr(kx, &addr, &size, 8, 2, 0, nullptr), KX_ERROR_NOTIMPLEMENTED);
    kx_close(kx);
}

TEST(AudioApi, SecondBackendHasNoAudioApi)
{
    RecordingDriver driver;
    // Set before the handle is opened, like the trace flags, so that the handle is opened on the
    // other backend.
    driver.device_type = 6;
    driver.trace_flags = 0xffff;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    int value = 0, size = 0, info = 0;
    uint64_t addr = 0;
    const int32_t pattern[10] = {};
    for (const Call &c : valid_calls(&value, &addr, &size, &info, pattern))
        EXPECT_EQ(c.call(kx), KX_ERROR_NOTIMPLEMENTED) << c.name;
    // The argument checks hold on this backend as well: 11 entries give the parameter error, not
    // the not-implemented one.
    EXPECT_EQ(kx_audio_syncpattern(kx, 11, pattern), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.trace_lines().empty());
    EXPECT_TRUE(driver.requests().empty());
    kx_close(kx);
}

} // namespace
