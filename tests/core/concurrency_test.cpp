// FIFOs, queues, render contexts and Direct-API records created and ended
// at once by several threads of one handle, while a FIFO that lives
// throughout keeps streaming: the mapped memory's use count never loses a
// use (the mapping stays while one is left and goes with the last), the
// per-jack lock slots stay usable, and the board gets back every byte the
// objects took. Under the thread sanitizer (CI runs the suite under it) a
// data race fails the test; a watchdog turns a deadlock into a failure.
#include "support/virtual_board.h"
#include "support/watchdog.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 50;
constexpr auto kWatchdog = std::chrono::seconds(120);
constexpr int kStreamJack = 0, kDirectJack = 1;

struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
};

// The board's account of its allocations.
std::string board_allocations(kx_handle kx)
{
    kxtest::read_log(kx);
    EXPECT_EQ(kx_debugoption(kx, "memory"), KX_OK);
    return kxtest::read_log(kx);
}

// One lifetime of each kind of object; the first failure's text, or "".
using Life = std::function<std::string(kx_handle)>;

std::string failed(const char *what, int result)
{
    return std::string(what) + ": " + kx_geterrortext(result);
}

std::string fifo_life(kx_handle kx, int jack)
{
    kx_fifo *fifo = nullptr;
    if (int r =
            kx_fifo_init(kx, &fifo, jack, 0, jack % 2 == 0 ? KX_FIFO_MAPPED : KX_FIFO_DMA, 0, 4))
        return failed("kx_fifo_init", r);
    std::string error;
    kx_fifo_configinfo config{};
    kx_fifo_buffer *buffer = nullptr;
    if (int r = kx_fifo_configstatus(kx, fifo, &config))
        error = failed("kx_fifo_configstatus", r);
    else if (jack % 2 == 0 && (r = kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0)) != KX_OK)
        error = failed("kx_fifo_getbuffer", r);
    if (buffer) {
        // Handed back with nothing to move: the ring takes it again.
        buffer->flags |= 0x06; // no video, no audio
        if (int r = kx_fifo_putbuffer(kx, fifo, buffer, nullptr); r != KX_OK && error.empty())
            error = failed("kx_fifo_putbuffer", r);
    }
    if (int r = kx_fifo_free(kx, fifo); r != KX_OK && error.empty())
        error = failed("kx_fifo_free", r);
    return error;
}

std::string queue_life(kx_handle kx, int type)
{
    kx_queue *queue = nullptr;
    if (int r = kx_queue_open(kx, &queue, type, KX_QUEUE_FLAG_MALLOC))
        return failed("kx_queue_open", r);
    std::string error;
    int allocated = 0, offset = 0;
    uint64_t address = 0;
    void *data = nullptr;
    int size = 0;
    if (int r = kx_queue_malloc(kx, queue, 65536, 0, 0, &allocated, &offset, &address))
        error = failed("kx_queue_malloc", r);
    else if ((r = kx_queue_memoryinfo(kx, queue, 16, &data, &size, nullptr, nullptr, nullptr)) !=
             KX_OK)
        error = failed("kx_queue_memoryinfo", r);
    else if (data)
        std::memset(static_cast<uint8_t *>(data) + offset, 0x5a, 65536); // the mapping is there
    if (int r = kx_queue_close(kx, queue); r != KX_OK && error.empty())
        error = failed("kx_queue_close", r);
    return error;
}

std::string render_life(kx_handle kx)
{
    kx_render_handle render = nullptr;
    if (int r = kx_render_open(kx, &render))
        return failed("kx_render_open", r);
    std::string error;
    kx_render_buffer_desc_v2 desc{64, 4, 0, 0, 0, 0};
    kx_render_buffer buffer = nullptr;
    std::vector<uint8_t> bytes(512, 0x33), back(512);
    if (int r = kx_render_malloc(kx, render, &buffer, 2, 0, &desc))
        error = failed("kx_render_malloc", r);
    else if ((r = kx_render_dma(kx, render, KX_DMA_TO_BOARD, buffer, bytes.data(), 0, 512,
                                nullptr)) ||
             (r = kx_render_dma(kx, render, KX_DMA_TO_HOST, buffer, back.data(), 0, 512, nullptr)))
        error = failed("kx_render_dma", r);
    else if (back != bytes)
        error = "render DMA: the bytes did not come back";
    if (int r = kx_render_close(kx, render); r != KX_OK && error.empty())
        error = failed("kx_render_close", r);
    return error;
}

std::string direct_life(kx_handle kx, int jack, uint8_t *host, int bytes)
{
    kx_direct_handle direct = nullptr;
    if (int r = kx_direct_init(kx, &direct, "ZAQ/VIDEO", jack, 1, 0))
        return failed("kx_direct_init", r);
    std::string error;
    kx_direct_info info{};
    info.size = sizeof info;
    if (int r = kx_direct_bind_buffer(kx, direct, 0, host, bytes))
        error = failed("kx_direct_bind_buffer", r);
    else if ((r = kx_direct_record(kx, direct, 0, 0, &info)) != KX_OK)
        error = failed("kx_direct_record", r);
    else if ((r = kx_direct_status(kx, direct, &info)) != KX_OK)
        error = failed("kx_direct_status", r);
    if (int r = kx_direct_free(kx, direct); r != KX_OK && error.empty())
        error = failed("kx_direct_free", r);
    return error;
}

class Concurrency : public kxtest::BoardTest {
protected:
    Concurrency() : BoardTest("state=none,clock=fast") {}
};

TEST_F(Concurrency, ObjectsCreatedAndEndedAtOnceShareTheMapping)
{
    kxtest::Watchdog watchdog(kWatchdog, "creating and ending objects at once");
    const std::string allocations_before = board_allocations(kx);
    kx_storage_info storage{};
    ASSERT_EQ(kx_storage_status(kx, kDirectJack, nullptr, &storage, sizeof storage,
                                KX_STORAGE_JACK),
              KX_OK);
    std::unique_ptr<uint8_t, Free> direct_host(static_cast<uint8_t *>(
        std::aligned_alloc(4096, (storage.buffersize + 4095) / 4096 * 4096)));

    // A stream that lives throughout holds a use of the mapping.
    kx_fifo *output = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &output, kStreamJack, 0, KX_FIFO_MAPPED, 0, 4), KX_OK);
    ASSERT_EQ(kx_fifo_start(kx, output), KX_OK);

    const std::vector<Life> lives = {
        [](kx_handle h) { return fifo_life(h, 2); },
        [](kx_handle h) { return fifo_life(h, 3); },
        [](kx_handle h) { return queue_life(h, KX_QUEUE_VIDEOOUTPUT); },
        [](kx_handle h) { return queue_life(h, KX_QUEUE_VIDEOINPUT); },
        [](kx_handle h) { return render_life(h); },
        [](kx_handle h) { return render_life(h); },
        [&](kx_handle h) {
            return direct_life(h, kDirectJack, direct_host.get(),
                               static_cast<int>(storage.buffersize));
        },
    };
    std::vector<std::string> errors(lives.size());
    std::atomic<int> running{static_cast<int>(lives.size())};
    std::atomic<int> stream_error{KX_OK}, mapping_error{KX_OK};
    std::atomic<unsigned> frames{0}, lived{0};

    std::vector<std::thread> threads;
    for (size_t i = 0; i < lives.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds && errors[i].empty(); ++round) {
                errors[i] = lives[i](kx);
                ++lived;
            }
            --running;
        });
    // The stream plays a frame each time an object has lived (the Direct-API
    // record takes it in): frames go on for as long as uses come and go,
    // and the mapping its buffers lie in must stay valid all along. (A
    // stream without pause would spend the test copying audio.)
    threads.emplace_back([&] {
        while (running.load() > 0) {
            if (frames.load() >= lived.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            kx_fifo_buffer *buffer = nullptr;
            int r = kx_fifo_getbuffer(kx, output, &buffer, nullptr, 0);
            if (r == KX_OK) {
                std::memset(buffer->video[0].addr, static_cast<int>(frames.load() & 0xff), 4096);
                r = kx_fifo_putbuffer(kx, output, buffer, nullptr);
            }
            if (r != KX_OK) {
                stream_error = r;
                return;
            }
            void *header = nullptr;
            if ((r = kx_mapmem_headeroffset(kx, 4096, &header)) != KX_OK || !header) {
                mapping_error = r != KX_OK ? r : KX_ERROR_PROGRAM;
                return;
            }
            ++frames;
        }
    });
    // Status polls run beside them (kx_status's VTR part lets the fast
    // clock move on, as a poll of the VTR does).
    std::atomic<int> poll_error{KX_OK};
    threads.emplace_back([&] {
        while (running.load() > 0) {
            kx_status_info status{};
            kx_fifo_info info{};
            if (int r = kx_status(kx, &status); r != KX_OK)
                poll_error = r;
            if (int r = kx_fifo_status(kx, output, &info); r != KX_OK)
                poll_error = r;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(poll_error.load(), KX_OK);

    for (size_t i = 0; i < lives.size(); ++i)
        EXPECT_EQ(errors[i], "") << "object thread " << i;
    EXPECT_EQ(stream_error.load(), KX_OK) << kx_geterrortext(stream_error.load());
    EXPECT_EQ(mapping_error.load(), KX_OK);
    EXPECT_GT(frames.load(), 0u);

    // The lock slots of the jacks used at once still serve a new FIFO.
    for (int jack : {2, 3})
        EXPECT_EQ(fifo_life(kx, jack), "") << "jack " << jack;
    EXPECT_EQ(kx_fifo_free(kx, output), KX_OK);
    // The last use gone, the mapping is gone; a new use maps it again.
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, nullptr), KX_ERROR_PROGRAM);
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, nullptr), KX_OK);
    EXPECT_EQ(kx_mapmem_exit(kx, 0, 0, 1), KX_OK);
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, nullptr), KX_ERROR_PROGRAM);
    EXPECT_EQ(board_allocations(kx), allocations_before);
}

// Calls racing a kx_close of their handle either run before it or are
// refused: the handle is not freed while a call still holds it.
TEST(HandleRegistry, CallsRacingTheCloseNeverUseAFreedHandle)
{
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
    kxtest::Watchdog watchdog(kWatchdog, "a call racing kx_close");
    for (int round = 0; round < kRounds; ++round) {
        kx_handle kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        std::atomic<bool> closed{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&] {
                for (int refused = 0; refused < 3;) {
                    const bool after = closed.load();
                    const int result = kx_black(kx);
                    if (result == KX_ERROR_KXMAGIC)
                        ++refused;
                    else if (result != KX_OK || after)
                        ++wrong;
                }
            });
        std::this_thread::yield();
        EXPECT_EQ(kx_close(kx), KX_OK);
        closed = true;
        for (std::thread &caller : callers)
            caller.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

} // namespace
