// Two hosts simulated by two processes, each with a virtual board of its
// own (its own state file): this test's process records on an input jack
// what a child process (this test program again) plays out of an output
// jack over UDP to 127.0.0.1; the frames arrive whole and in order.
#include "board/net/net_fixture.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kxtest::net;

constexpr uint32_t kFrames = 40;
const Mode &kMode = kPal25p10;

std::string state_file(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/zaqoem-net-" + std::to_string(getpid()) + "-" + name + ".state";
}

// The child's part: plays frames 1..kFrames, runs when the parent starts it.
TEST(NetTwoProcess, Player)
{
    if (!std::getenv("ZAQOEM_NET_PLAYER"))
        GTEST_SKIP() << "the player of NetTwoProcess.RecordsWhatAnotherProcessPlays";
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, kMode.word), KX_OK);
    kx_fifo *fifo = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, 0, 8), KX_OK);
    bool started = false;
    for (uint32_t number = 1; number <= kFrames; ++number) {
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        fill_buffer(kMode, *buffer, number);
        buffer->ltc_tc = int32_t(number);
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
        if (number == 4 && !started) {
            ASSERT_EQ(kx_fifo_start(kx, fifo), KX_OK);
            started = true;
        }
    }
    // The board plays as requests bring it up to the tick: ask until the
    // last frame has gone, and a little longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int after = 0; after < 40 && std::chrono::steady_clock::now() < end;) {
        kx_fifo_info info{};
        ASSERT_EQ(kx_fifo_status(kx, fifo, &info), KX_OK);
        int32_t words[16];
        std::memcpy(words, &info, sizeof words);
        after += uint32_t(words[7]) >= kFrames; // frames played
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kx_fifo_free(kx, fifo);
    kx_close(kx);
}

TEST(NetTwoProcess, RecordsWhatAnotherProcessPlays)
{
    if (std::getenv("ZAQOEM_NET_PLAYER"))
        GTEST_SKIP();
    const uint16_t port = free_port();
    const std::string player_state = state_file("player"), recorder_state = state_file("recorder");
    kx_handle kx = kxtest::open_reset("state=" + recorder_state + ",net_recv=0:1<127.0.0.1>127.0.0.1:" +
                                      std::to_string(port));
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, kMode.word), KX_OK);
    kx_fifo *fifo = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 1, 0, 0, 0, 32), KX_OK);
    ASSERT_EQ(kx_fifo_start(kx, fifo), KX_OK);

    // The player: this program again, its own board.
    std::string exe(4096, '\0');
    exe.resize(size_t(readlink("/proc/self/exe", exe.data(), exe.size())));
    std::string filter = "--gtest_filter=NetTwoProcess.Player";
    std::vector<char *> argv{exe.data(), filter.data(), nullptr};
    std::vector<std::string> env{"ZAQOEM_NET_PLAYER=1", "ZAQ_VIRTUAL=state=" + player_state +
                                                            ",net_send=0:0>127.0.0.1:" + std::to_string(port)};
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ZAQ_VIRTUAL=", 12) && std::strncmp(*e, "ZAQOEM_NET_PLAYER=", 18))
            env.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t player = -1;
    ASSERT_EQ(posix_spawn(&player, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    std::vector<uint32_t> numbers;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && (numbers.empty() || numbers.back() != kFrames)) {
        kx_fifo_buffer *buffer = nullptr;
        const int result = kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0);
        if (result == KX_ERROR_INPUT_VIDEO_NOSIGNAL) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ASSERT_EQ(result, KX_OK);
        if (const uint32_t number = buffer_number(kMode, *buffer, kFrames))
            numbers.push_back(number);
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    }
    int status = -1;
    waitpid(player, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    kx_fifo_free(kx, fifo);
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    std::remove(player_state.c_str());
    std::remove(recorder_state.c_str());

    // Every frame whole, in order; a frame the recorder's process missed
    // while not scheduled at most now and then.
    std::vector<uint32_t> distinct;
    for (uint32_t n : numbers) {
        ASSERT_TRUE(distinct.empty() || n >= distinct.back()) << testing::PrintToString(numbers);
        if (distinct.empty() || n != distinct.back())
            distinct.push_back(n);
    }
    if (kRealTime)
        EXPECT_GE(distinct.size(), kFrames - 3) << testing::PrintToString(numbers);
    ASSERT_FALSE(distinct.empty());
    if (kRealTime)
        EXPECT_EQ(distinct.back(), kFrames);
}

} // namespace
