// Every exported function that takes a byte size or a count, called with a
// negative one: it is refused, nothing reaches the driver, and the caller's
// buffer is neither read past nor written.
#include "support/fault_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

// The caller's buffer: small, and filled with a pattern the call must leave.
using Buffer = std::array<uint8_t, 16>;
// Not zero, so a call that clears the buffer or ends it with a terminator changes it; for the
// functions that take text, the buffer holds no terminator at all.
constexpr uint8_t kPattern = 0x5a;

// What a call is given: the handle, the objects it needs and the size.
struct Call {
    // The test body fills these members by position in a braced list, so a change of their order
    // has to be made there too.
    kx_handle kx;
    kx_fifo *fifo;
    kx_queue *queue;
    uint8_t *buffer;
    int size;
};

struct Case {
    const char *function;
    // A plain function pointer: the entries' lambdas convert to it only because they capture
    // nothing, so whatever varies between runs must come in through Call.
    int (*call)(const Call &);
    int refused;          // the code a negative size gets
    // Compared for equality, so a request too few fails as well as one too many. It stands last
    // with a default so that entries refused without asking the driver can leave it out.
    unsigned queries = 0; // requests made before the size is known to be wrong
};

// A function with two directions or two sized buffers has an entry for each. The text after its
// name keeps the generated test names distinct, which googletest requires.
const Case kCases[] = {
    {"kx_rs422_rw write",
     [](const Call &c) { return kx_rs422_rw(c.kx, 1, 1, c.buffer, c.size, nullptr, 0); },
     KX_ERROR_PARAMETER},
    {"kx_rs422_rw read",
     [](const Call &c) { return kx_rs422_rw(c.kx, 2, 0, c.buffer, c.size, nullptr, 0); },
     KX_ERROR_PARAMETER},
    {"kx_audio_get_samples",
     [](const Call &c) { return kx_audio_get_samples(c.kx, 0x1000, c.size, 2, 1); },
     KX_ERROR_PARAMETER},
    {"kx_audio_put_samples",
     [](const Call &c) { return kx_audio_put_samples(c.kx, 0x1000, c.size, 2, 1); },
     KX_ERROR_PARAMETER},
    {"kx_audio_syncpattern",
     [](const Call &c) {
         return kx_audio_syncpattern(c.kx, c.size, reinterpret_cast<int32_t *>(c.buffer));
     },
     KX_ERROR_PARAMETER},
    {"kx_debugprint",
     [](const Call &c) {
         return kx_debugprint(c.kx, reinterpret_cast<char *>(c.buffer), c.size, nullptr);
     },
     KX_OK}, // reads nothing, as for a size of 0
    {"kx_memory_dma",
     [](const Call &c) { return kx_memory_dma(c.kx, 0, c.buffer, 0, c.size, nullptr); },
     KX_ERROR_PARAMETER},
    {"kx_memory_dmax",
     [](const Call &c) { return kx_memory_dmax(c.kx, 1, c.buffer, 0, 0, c.size, nullptr); },
     KX_ERROR_PARAMETER},
    {"kx_memory_dmarect",
     [](const Call &c) {
         // The size is the only negative argument here; the remaining numbers are zero or small
         // positive values.
         return kx_memory_dmarect(c.kx, 0, c.buffer, c.size, 0, 0, 0, 4, 4, 4, 0, nullptr);
     },
     KX_ERROR_PARAMETER},
    {"kx_memory_dmaex",
     [](const Call &c) {
         return kx_memory_dmaex(c.kx, 0, c.buffer, c.size, 0, 0, 0, 0, 0, 0, 0, nullptr);
     },
     KX_ERROR_PARAMETER},
    // The frame store's description tells first whether the mode takes the
    // caller's size at all.
    {"kx_host2kx",
     [](const Call &c) { return kx_host2kx(c.kx, c.buffer, c.size, 720, 576, 0, 1, 0); },
     KX_ERROR_PARAMETER, 1},
    {"kx_kx2host",
     [](const Call &c) { return kx_kx2host(c.kx, c.buffer, c.size, 720, 576, 0, 1, 0); },
     KX_ERROR_PARAMETER, 1},
    {"kx_capture",
     [](const Call &c) {
         return kx_capture(c.kx, c.buffer, c.size, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           0, nullptr);
     },
     KX_ERROR_PARAMETER},
    {"kx_captureex",
     [](const Call &c) {
         kx_capture_info info{};
         return kx_captureex(c.kx, c.buffer, c.size, &info, 0, 0, nullptr);
     },
     KX_ERROR_PARAMETER},
    {"kx_option_menu",
     [](const Call &c) {
         return kx_option_menu(c.kx, 0, 0, 0, reinterpret_cast<char *>(c.buffer), c.size, nullptr,
                               nullptr, 0);
     },
     KX_ERROR_PARAMETER},
    {"kx_kdmkey_load",
     [](const Call &c) {
         return kx_kdmkey_load(c.kx, 1, reinterpret_cast<char *>(c.buffer), c.size, 0);
     },
     KX_ERROR_PARAMETER},
    {"kx_kdmkey_readback",
     [](const Call &c) { return kx_kdmkey_readback(c.kx, nullptr, c.buffer, c.size); },
     KX_ERROR_PARAMETER},
    {"kx_random", [](const Call &c) { return kx_random(c.kx, c.buffer, c.size); },
     KX_ERROR_PARAMETER},
    {"kx_publickey", [](const Call &c) { return kx_publickey(c.kx, c.buffer, c.size); },
     KX_ERROR_PARAMETER},
    {"kx_raster_status",
     [](const Call &c) { return kx_raster_status(c.kx, 0, c.buffer, c.size, nullptr, 0); },
     KX_ERROR_PARAMETER},
    {"kx_monitorinfo", [](const Call &c) { return kx_monitorinfo(c.kx, 0, c.buffer, c.size); },
     KX_ERROR_BUFFERSIZE},
    {"kx_jp2k_encodeparameters",
     [](const Call &c) {
         return kx_jp2k_encodeparameters(
             c.kx, 0, 0, c.size, reinterpret_cast<const kx_jp2k_encode_parameters *>(c.buffer));
     },
     KX_ERROR_PARAMETER},
    {"kx_version_status",
     [](const Call &c) { return kx_version_status(c.kx, c.buffer, c.size, 0, 0, 0); },
     KX_ERROR_PARAMETER},
    {"kx_version_check_firmware current",
     [](const Call &c) {
         // The other buffer gets its true size, so only the one under test is negative; the next
         // entry swaps the two. As KX_OK is expected, the return code cannot show that nothing was
         // written, and the pattern check has to.
         char recommended[16] = {};
         return kx_version_check_firmware(c.kx, reinterpret_cast<char *>(c.buffer), c.size,
                                          recommended, sizeof recommended);
     },
     KX_OK, 1}, // no text comes back
    {"kx_version_check_firmware recommended",
     [](const Call &c) {
         char current[16] = {};
         return kx_version_check_firmware(c.kx, current, sizeof current,
                                          reinterpret_cast<char *>(c.buffer), c.size);
     },
     KX_OK, 1}, // no text comes back
    {"kx_version_verify",
     [](const Call &c) {
         return kx_version_verify(c.kx, 0, reinterpret_cast<char *>(c.buffer), c.size);
     },
     KX_OK, 2}, // no text comes back
    {"kx_version_certify_csy",
     [](const Call &c) {
         return kx_version_certify_csy(c.kx, reinterpret_cast<char *>(c.buffer), c.size,
                                       KX_CERTIFY_GUARD);
     },
     KX_ERROR_PARAMETER},
    {"kx_version_certify_csu",
     [](const Call &c) {
         return kx_version_certify_csu(c.kx, reinterpret_cast<char *>(c.buffer), c.size,
                                       KX_CERTIFY_GUARD);
     },
     -1}, // its refusal: no checksum
    {"kx_display",
     [](const Call &c) {
         // The buffer travels as an integer address here, so the transfer count matters as much as
         // the pattern check.
         return kx_display(c.kx, reinterpret_cast<uintptr_t>(c.buffer), c.size, 720, 576, 0, 1, 0);
     },
     KX_ERROR_PARAMETER},
    {"kx_record",
     [](const Call &c) {
         return kx_record(c.kx, reinterpret_cast<uintptr_t>(c.buffer), c.size, nullptr, nullptr, 0,
                          1, 0);
     },
     KX_ERROR_PARAMETER, 1},
    {"kx_fifo_ancdata",
     [](const Call &c) { return kx_fifo_ancdata(c.kx, c.fifo, c.buffer, c.size, nullptr); },
     KX_ERROR_PARAMETER},
    {"kx_fifo_anclayout",
     [](const Call &c) {
         return kx_fifo_anclayout(c.kx, c.fifo, reinterpret_cast<char *>(c.buffer), c.size,
                                  nullptr);
     },
     KX_ERROR_BUFFERSIZE, 4}, // the layout is read, then found not to fit
    {"kx_queue_malloc",
     [](const Call &c) {
         uint64_t address = 0;
         return kx_queue_malloc(c.kx, c.queue, c.size, 0, 0, nullptr, nullptr, &address);
     },
     KX_ERROR_PARAMETER},
    {"kx_queue_video",
     [](const Call &c) {
         // The negative number stands where the count of entries in these arrays goes, not a byte
         // size. Each array holds one entry, and the caller's buffer takes no part in this call.
         const uint32_t addr[1] = {0x1000}, size[1] = {16}, flags[1] = {0};
         return kx_queue_video(c.kx, c.queue, 1, 0, 0, c.size, addr, size, flags, 0, 0, nullptr,
                               nullptr, nullptr, 0, 0, 0);
     },
     KX_ERROR_PARAMETER},
    {"kx_queue_audio",
     [](const Call &c) {
         return kx_queue_audio(c.kx, c.queue, 1, 0x1000, 0, c.size, 2, 0, 0, nullptr, nullptr,
                               nullptr);
     },
     KX_ERROR_PARAMETER},
    {"kx_tc2asc",
     [](const Call &c) {
         return kx_tc2asc(c.kx, 0x10000000, reinterpret_cast<char *>(c.buffer), c.size);
     },
     KX_OK}, // formats nothing, as for a size of 0
};

// Googletest builds a new fixture for each table entry, so an entry starts from a reset card with
// its own handle, fifo and queue; the three sizes tried within an entry share them.
class NegativeSize : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        // The final 1 overwrites a value inherited from the environment, so the settings are the
        // same wherever the test runs.
        setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
        kxtest::reset_card();
        kx = driver.open();
        // A failed assertion leaves SetUp at once and the test body is not run, but TearDown still
        // is.
        ASSERT_NE(kx, nullptr);
        // Ports 1 and 2 are the ones the write and read entries of kx_rs422_rw use.
        ASSERT_EQ(kx_rs422_open(kx, 1, 38400, 0), KX_OK);
        ASSERT_EQ(kx_rs422_open(kx, 2, 38400, 0), KX_OK);
        ASSERT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, 0, 4), KX_OK);
        ASSERT_EQ(kx_queue_open(kx, &queue, KX_QUEUE_VIDEOOUTPUT, KX_QUEUE_FLAG_MALLOC), KX_OK);
    }
    // Also runs after a SetUp that stopped halfway, hence the checks for a fifo or queue that was
    // never made. Both are released before the handle they were made with.
    void TearDown() override
    {
        if (queue)
            kx_queue_close(kx, queue);
        if (fifo)
            kx_fifo_free(kx, fifo);
        kx_rs422_close(kx, 1);
        kx_rs422_close(kx, 2);
        kx_close(kx);
    }

    kxtest::FaultDriver driver;
    kx_handle kx = nullptr;
    kx_fifo *fifo = nullptr;
    kx_queue *queue = nullptr;
};

TEST_P(NegativeSize, IsRefusedAndMovesNothing)
{
    const Case &c = GetParam();
    // -1 turns into 4294967295 if taken as a 32-bit unsigned number. -16 is the buffer's length
    // negated and divides evenly by 4, so a check for whole words alone would let it pass. INT_MIN
    // has no positive counterpart in an int, so negating it overflows.
    for (int size : {-1, -16, INT_MIN}) {
        SCOPED_TRACE(size);
        Buffer buffer;
        buffer.fill(kPattern);
        // Leaves out the requests made by SetUp and by the previous size: an entry with 2 queries
        // expects 2 for each size, not 2, 4 and 6.
        driver.count_from_now();
        EXPECT_EQ(c.call({kx, fifo, queue, buffer.data(), size}), c.refused);
        EXPECT_EQ(driver.requests(), c.queries);
        // Zero for every entry, including those that are allowed requests: asking the driver is
        // accepted, moving data is not.
        EXPECT_EQ(driver.transfers(), 0u);
        // The assertion ends the test at the first changed byte, so one overwrite gives one
        // message instead of up to 16, and the sizes left are not tried.
        for (uint8_t byte : buffer)
            ASSERT_EQ(byte, kPattern);
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, NegativeSize, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name = info.param.function;
                             // Googletest takes only letters, digits and underscores in a
                             // parameter name: "kx_rs422_rw write" becomes "kx_rs422_rw_write".
                             // The cast is needed because isalnum is undefined for a negative
                             // char.
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
