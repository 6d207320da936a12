// An input's signal as every family of the virtual board reports it: the
// jack status, the FIFO, the Direct API and the queue agree.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kInputJack = 1;

bool status_signal(kx_handle kx, int jack)
{
    kx_jack_status_info status{};
    EXPECT_EQ(kx_jack_status(kx, jack, &status), KX_OK);
    return status.word[2] & KX_JACK_STATUS_SIGNAL;
}

// The result of recording one FIFO buffer on the input, and the signal
// word of its status.
int fifo_record(kx_handle kx, bool &signal)
{
    kx_fifo *fifo = nullptr;
    EXPECT_EQ(kx_fifo_init(kx, &fifo, kInputJack, 0, 0, 0, 4), KX_OK);
    EXPECT_EQ(kx_fifo_start(kx, fifo), KX_OK);
    kx_fifo_buffer *buffer = nullptr;
    const int result = kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0);
    if (buffer)
        EXPECT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    kx_fifo_info info{};
    EXPECT_EQ(kx_fifo_status(kx, fifo, &info), KX_OK);
    signal = info.driver6[3] != 0;
    kx_fifo_stop(kx, fifo, 0);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    return result;
}

int direct_record(kx_handle kx)
{
    kx_direct_handle direct = nullptr;
    EXPECT_EQ(kx_direct_init(kx, &direct, "ZAQ", kInputJack, 1, 0), KX_OK);
    kx_storage_info info{};
    EXPECT_EQ(kx_storage_status(kx, kInputJack, nullptr, &info, sizeof info, KX_STORAGE_JACK),
              KX_OK);
    const size_t bytes = (size_t{info.buffersize} + 4095) / 4096 * 4096;
    std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(4096, bytes), &std::free);
    EXPECT_EQ(kx_direct_bind_buffer(kx, direct, 0, buffer.get(), static_cast<int>(bytes)), KX_OK);
    const int result = kx_direct_record(kx, direct, 0, 0, nullptr);
    EXPECT_EQ(kx_direct_free(kx, direct), KX_OK);
    return result;
}

class JackSignal : public kxtest::BoardTest {
protected:
    JackSignal() : BoardTest("state=none,clock=fast") {}
};

// Cabled to a silent output or unplugged (the pattern generator behind
// it), an input has a signal; the signal_loss fault takes it away, and only
// from the inputs of its mask.
TEST_F(JackSignal, EveryFamilyReportsTheSameSignal)
{
    struct Case {
        const char *config;
        bool signal;
    };
    const Case cases[] = {
        {"state=none,clock=fast", true},
        {"state=none,clock=fast,cable=none", true},
        {"state=none,clock=fast,signal_loss=2", false},
        {"state=none,clock=fast,signal_loss=8", true}, // another input
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        kx_close(kx);
        kx = kxtest::open_reset(c.config);
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(status_signal(kx, kInputJack), c.signal);
        EXPECT_TRUE(status_signal(kx, 0)); // an output carries what it plays
        bool fifo_signal = !c.signal;
        EXPECT_EQ(fifo_record(kx, fifo_signal), c.signal ? KX_OK : KX_ERROR_INPUT_VIDEO_NOSIGNAL);
        EXPECT_EQ(fifo_signal, c.signal);
        EXPECT_EQ(direct_record(kx), c.signal ? KX_OK : KX_ERROR_INPUT_VIDEO_NOSIGNAL);
    }
}

// The status follows the fault as it is set and cleared at run time.
TEST_F(JackSignal, StatusFollowsTheFault)
{
    EXPECT_TRUE(status_signal(kx, kInputJack));
    ASSERT_EQ(kx_debugoption(kx, "signal_loss=2"), KX_OK);
    EXPECT_FALSE(status_signal(kx, kInputJack));
    EXPECT_TRUE(status_signal(kx, 3));
    ASSERT_EQ(kx_debugoption(kx, "signal_loss=0"), KX_OK);
    EXPECT_TRUE(status_signal(kx, kInputJack));
}

} // namespace
