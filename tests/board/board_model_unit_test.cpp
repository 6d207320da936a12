// The virtual board's model shared by every streaming family: board memory,
// the clock, tick engines, the cable, faults and the test pattern.
#include "board/cable.h"
#include "board/clock.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/stream/audio.h"
#include "board/stream/pattern.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kx::board;

// A held card of a private board, as a handler sees it.
struct HeldTestCard {
    explicit HeldTestCard(const char *settings = "state=none", unsigned index = 0)
    {
        std::string error;
        EXPECT_TRUE(parse_config(settings, config, error)) << error;
        EXPECT_EQ(hold_card(config, index, held, error), 0u) << error;
        new (&held.state->faults) FaultState{};
        new (&held.state->memory) MemoryMapState{};
        new (&held.state->cable) CableState{};
        new (&held.state->clock) ClockState{};
    }
    Card card() { return {*held.state, config, held.index, held.board, held.memory}; }
    void lock()
    {
        std::string error;
        ASSERT_TRUE(lock_card(*held.board, held.index, config, error)) << error;
    }

    Config config;
    HeldCard held;
};

TEST(BoardMemory, AllocatesAboveTheGeneralAreaAndFreesByOwner)
{
    HeldTestCard test;
    Card card = test.card();
    uint64_t a, b, c;
    ASSERT_TRUE(board_alloc(card, owner_code(Owner::fifo, 0), 5000, a));
    ASSERT_TRUE(board_alloc(card, owner_code(Owner::fifo, 1), 4096, b));
    EXPECT_EQ(a, kGeneralBytes);
    EXPECT_EQ(b, kGeneralBytes + 8192); // 5000 rounded up to whole pages
    EXPECT_TRUE(board_free(card, a));
    EXPECT_FALSE(board_free(card, a));
    ASSERT_TRUE(board_alloc(card, owner_code(Owner::queue), 4096, c));
    EXPECT_EQ(c, kGeneralBytes); // the gap is used again
    board_free_owner(card, owner_code(Owner::fifo, 1));
    ASSERT_TRUE(board_alloc(card, owner_code(Owner::store), 8192, b));
    EXPECT_EQ(b, kGeneralBytes + 4096); // right behind the queue's page

    EXPECT_FALSE(board_alloc(card, owner_code(Owner::store), kCardMemoryBytes, a));
    EXPECT_FALSE(board_alloc(card, 0, 4096, a));
}

TEST(BoardMemory, BytesAreBoundedAndSharedBetweenCards)
{
    HeldTestCard first("state=none,cards=2", 0);
    HeldTestCard second("state=none,cards=2", 1);
    Card one = first.card(), two = second.card();
    EXPECT_EQ(board_bytes(one, kCardMemoryBytes - 16, 17), nullptr);
    EXPECT_EQ(board_bytes(one, ~uint64_t{0}, 1), nullptr);
    uint8_t *end = board_bytes(one, kCardMemoryBytes - 16, 16);
    ASSERT_NE(end, nullptr);
    std::memset(end, 0xab, 16); // the very last bytes are there
    // Card 1 reaches card 0's memory: a cable between cards copies from it.
    std::memcpy(board_bytes(one, 1 << 20, 4), "card", 4);
    EXPECT_EQ(std::memcmp(card_memory(two, 0) + (1 << 20), "card", 4), 0);
    EXPECT_NE(card_memory(two), card_memory(one));
}

TEST(BoardMemory, HostCopiesRefuseBadAddresses)
{
    HeldTestCard test;
    Card card = test.card();
    uint8_t *board = board_bytes(card, 0, 64);
    std::vector<uint8_t> host(64, 7);
    EXPECT_TRUE(host_copy(false, reinterpret_cast<uintptr_t>(host.data()), board, 64));
    EXPECT_EQ(board[63], 7);
    EXPECT_FALSE(host_copy(true, 16, board, 64));
    EXPECT_FALSE(host_copy(false, 0, board, 64));

    // Large transfers too: a hole in the middle of the host buffer, or a
    // target that may only be read, fails the copy.
    const size_t bytes = 4 << 20;
    uint8_t *large = board_bytes(card, 0, bytes);
    auto *host_memory = static_cast<uint8_t *>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(host_memory, MAP_FAILED);
    const auto address = reinterpret_cast<uintptr_t>(host_memory);
    std::memset(host_memory, 9, bytes);
    EXPECT_TRUE(host_copy(false, address, large, bytes));
    EXPECT_EQ(large[bytes - 1], 9);
    EXPECT_TRUE(host_copy(true, address + 1, large, bytes - 1));
    ASSERT_EQ(mprotect(host_memory, bytes, PROT_READ), 0);
    EXPECT_FALSE(host_copy(true, address, large, bytes));
    EXPECT_TRUE(host_copy(false, address, large, bytes));
    ASSERT_EQ(munmap(host_memory + (2 << 20), 4096), 0);
    EXPECT_FALSE(host_copy(false, address, large, bytes));
    munmap(host_memory, bytes);
}

// Black pixels in both packings: only the pixels asked for, luma and their
// chroma sample, and in ten bits only their own bits of a shared word.
TEST(BoardPattern, BlackPixelsInEitherPacking)
{
    std::vector<uint8_t> eight(12, 0xff);
    black_pixels(eight.data(), Packing::yuv422_8, 1, 2);
    EXPECT_EQ(eight, (std::vector<uint8_t>{0xff, 0xff, 128, 16, 128, 16, 0xff, 0xff, 0xff, 0xff,
                                           0xff, 0xff}));

    std::vector<uint8_t> ten(16, 0xff);                 // 6 pixels: 12 components, three a word
    black_pixels(ten.data(), Packing::yuv422_10, 1, 2); // components 2 to 5
    uint32_t words[4];
    std::memcpy(words, ten.data(), sizeof words);
    EXPECT_EQ(words[0], (0xffffffffu & ~(0x3ffu << 20)) | 512u << 20);
    EXPECT_EQ(words[1], 0xc0000000u | 64u << 20 | 512u << 10 | 64u);
    EXPECT_EQ(words[2], 0xffffffffu);
    EXPECT_EQ(words[3], 0xffffffffu);
}

TEST(BoardClock, TicksCountFieldsOfTheCurrentMode)
{
    struct Case {
        uint32_t index;
        uint64_t period_ns;
    } cases[] = {
        {0, 20000000},      // PAL: 50 fields a second
        {45, 40000000},     // 1080p25
        {30, 16683333 + 1}, // 1080i 29.97: 59.94 fields, rounded up
        {58, 16666666 + 1}, // 1080p60
    };
    for (const Case &c : cases) {
        const RasterInfo *raster = nullptr;
        for (unsigned i = 0; (raster = raster_at(i)); ++i)
            if (raster->index == c.index)
                break;
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(field_period_ns(*raster), c.period_ns) << raster->name;
    }
}

TEST(BoardClock, FastClockJumpsToTheTickWaitedFor)
{
    HeldTestCard test("state=none,clock=fast");
    Card card = test.card();
    test.lock();
    uint64_t start = current_tick(card);
    EXPECT_EQ(current_tick(card), start); // time stands still until a wait
    EXPECT_EQ(wait_for_tick(card, start + 50), start + 50);
    EXPECT_EQ(current_tick(card), start + 50);
    EXPECT_EQ(tick_clock_us(card, start + 50), tick_time_ns(card, start + 50) / 1000);
    EXPECT_EQ(wait_for_tick(card, start + 10), start + 50); // never back
    pass_time(card, field_period_ns(card));
    EXPECT_EQ(current_tick(card), start + 51);
    unlock_card(*card.board, card.index);
}

TEST(BoardClock, RealClockSleepsUntilTheTick)
{
    HeldTestCard test("state=none");
    Card card = test.card();
    test.lock();
    uint64_t start = current_tick(card);
    EXPECT_GE(wait_for_tick(card, start + 2), start + 2);
    EXPECT_GE(board_time_ns(card), tick_time_ns(card, start + 2));
    unlock_card(*card.board, card.index);
}

std::vector<uint64_t> g_engine_ticks;
const TickEngineRegistration g_test_engine{kPhaseLast, [](Card &, uint64_t tick) {
                                               g_engine_ticks.push_back(tick);
                                           }};

TEST(TickEngines, RunOncePerTickAndCatchUpOnlyTheRecentTicks)
{
    HeldTestCard test("state=none,clock=fast");
    Card card = test.card();
    test.lock();
    run_tick_engines(card); // the first contact starts the engines
    g_engine_ticks.clear();
    uint64_t start = current_tick(card);
    wait_for_tick(card, start + 3);
    EXPECT_EQ(g_engine_ticks, (std::vector<uint64_t>{start + 1, start + 2, start + 3}));
    g_engine_ticks.clear();
    run_tick_engines(card);
    EXPECT_TRUE(g_engine_ticks.empty());
    wait_for_tick(card, start + 3 + 1000);
    ASSERT_EQ(g_engine_ticks.size(), kMaxCatchUpTicks);
    EXPECT_EQ(g_engine_ticks.back(), start + 1003);
    unlock_card(*card.board, card.index);
}

CableFrame frame_at(uint64_t tick, const Card &card, uint32_t timecode)
{
    CableFrame frame{};
    frame.tick = tick;
    frame.time_ns = tick_time_ns(card, tick);
    frame.tags[kSlotLtc] = timecode;
    return frame;
}

TEST(Cable, AFramePlayedArrivesOneTickLater)
{
    HeldTestCard test("state=none,clock=fast");
    Card card = test.card();
    CableFrame seen{};
    EXPECT_EQ(cable_receive(card, 1, 100, seen), CableSignal::pattern); // nothing played yet
    cable_publish(card, 0, frame_at(100, card, 0x100));
    EXPECT_EQ(cable_receive(card, 1, 100, seen), CableSignal::pattern); // not yet
    ASSERT_EQ(cable_receive(card, 1, 101, seen), CableSignal::frame);
    EXPECT_EQ(seen.tags[kSlotLtc], 0x100u);
    EXPECT_EQ(seen.card, 0u);
    cable_publish(card, 0, frame_at(101, card, 0x101));
    ASSERT_EQ(cable_receive(card, 1, 102, seen), CableSignal::frame);
    EXPECT_EQ(seen.tags[kSlotLtc], 0x101u);
    EXPECT_EQ(cable_receive(card, 1, 200, seen), CableSignal::pattern); // long gone
    EXPECT_EQ(cable_receive(card, 3, 102, seen), CableSignal::pattern); // jack 2 plays nothing
    EXPECT_EQ(cable_receive(card, 0, 102, seen), CableSignal::pattern); // an output has no feed
}

TEST(Cable, ReconfiguredAcrossCards)
{
    HeldTestCard first("state=none,cards=2,cable=0:0>1:1", 0);
    HeldTestCard second("state=none,cards=2,cable=0:0>1:1", 1);
    Card one = first.card(), two = second.card();
    cable_publish(one, 0, frame_at(10, one, 0x42));
    CableFrame seen{};
    EXPECT_EQ(cable_receive(one, 1, 11, seen), CableSignal::pattern); // not cabled any more
    ASSERT_EQ(cable_receive(two, 1, 11, seen), CableSignal::frame);
    EXPECT_EQ(seen.tags[kSlotLtc], 0x42u);
    EXPECT_EQ(seen.card, 0u); // its offsets address card 0's memory
}

// An input that catches up after its player ran on past the read window
// may have copied bytes the player's application refilled: the copy is not
// trusted. One in step with its player is.
TEST(Cable, ACopyTakenAfterThePlayerRanOnIsNotTrusted)
{
    HeldTestCard first("state=none,cards=2,cable=0:0>1:1", 0);
    HeldTestCard second("state=none,cards=2,cable=0:0>1:1", 1);
    Card one = first.card(), two = second.card();
    cable_publish(one, 0, frame_at(10, one, 0x42));
    CableFrame seen{};
    ASSERT_EQ(cable_receive(two, 1, 11, seen), CableSignal::frame);
    for (uint64_t player = 10; player <= 10 + kCableReadTicks; ++player) {
        first.held.board->cards[0].clock.engines_tick = player;
        EXPECT_TRUE(cable_still_held(two, seen)) << player;
    }
    first.held.board->cards[0].clock.engines_tick = 11 + kCableReadTicks;
    EXPECT_FALSE(cable_still_held(two, seen));
}

TEST(Cable, Unplugged)
{
    CableFrame seen{};
    HeldTestCard unplugged("state=none,cable=none");
    Card card = unplugged.card();
    cable_publish(card, 0, frame_at(10, card, 1));
    EXPECT_EQ(cable_receive(card, 1, 11, seen), CableSignal::pattern);
}

TEST(Cable, SignalLossIsReported)
{
    HeldTestCard test("state=none,signal_loss=2");
    Card card = test.card();
    test.held.state->faults.value[static_cast<unsigned>(Fault::signal_loss)] = 2;
    cable_publish(card, 0, frame_at(10, card, 1));
    CableFrame seen{};
    EXPECT_EQ(cable_receive(card, 1, 11, seen), CableSignal::no_signal);
}

// A sample word that names its step and channel.
uint32_t sample_word(uint32_t step, unsigned channel) { return 0xa5000000u | step << 8 | channel; }

uint32_t word_at(const uint8_t *bytes, size_t index)
{
    uint32_t word;
    std::memcpy(&word, bytes + 4 * index, 4);
    return word;
}

// The cable carries audio as one plane a channel, the streams as one block
// of interleaved steps: publishing splits the block, taking joins the
// planes again, sample for sample, across runs of any length.
TEST(CableAudio, PlanesAndStepsHoldTheSameSamples)
{
    HeldTestCard test("state=none,clock=fast");
    Card card = test.card();
    constexpr uint32_t kSamples = 300, kPlaneSamples = 290; // more than a plane holds
    constexpr uint32_t kPlaneBytes = kPlaneSamples * kSampleBytes;
    std::vector<uint8_t> block(size_t{kSamples} * kStepBytes);
    for (uint32_t s = 0; s < kSamples; ++s)
        for (unsigned c = 0; c < kStreamChannels; ++c) {
            const uint32_t word = sample_word(s, c);
            std::memcpy(&block[(size_t{s} * kStreamChannels + c) * 4], &word, 4);
        }
    uint64_t planes = 0;
    constexpr uint64_t kPlanesBytes = uint64_t{kPlaneBytes} * kStreamChannels;
    ASSERT_TRUE(board_alloc(card, owner_code(Owner::fifo, 0), kPlanesBytes, planes));
    CableFrame frame{};
    publish_audio(card, frame, block.data(), kSamples, planes, kPlaneBytes);
    ASSERT_EQ(frame.audio_samples[0], kPlaneSamples);
    ASSERT_EQ(frame.audio_channels, kStreamChannels);
    const uint8_t *memory = board_bytes(card, planes, kPlanesBytes);
    ASSERT_NE(memory, nullptr);
    for (unsigned c = 0; c < kStreamChannels; ++c) {
        ASSERT_EQ(frame.audio_offset[0][c], planes + uint64_t{c} * kPlaneBytes);
        for (uint32_t s = 0; s < kPlaneSamples; ++s)
            ASSERT_EQ(word_at(memory + c * kPlaneBytes, s), sample_word(s, c))
                << "channel " << c << " sample " << s;
    }

    // Field 2 from sample 10 of the same planes; five channels carried, the
    // rest silent; the capacity cuts field 2 short.
    struct Case {
        unsigned channels;
        uint32_t field2, capacity;
    };
    for (const Case &k : {Case{kStreamChannels, 200, kPlaneSamples + 200},
                          Case{5, 200, kPlaneSamples + 133}, Case{0, 0, 4096}}) {
        SCOPED_TRACE(k.channels);
        frame.audio_channels = k.channels;
        frame.audio_samples[1] = k.field2;
        for (unsigned c = 0; c < kStreamChannels; ++c)
            frame.audio_offset[1][c] = frame.audio_offset[0][c] + 10 * kSampleBytes;
        std::vector<uint8_t> taken(size_t{4096} * kStepBytes, 0xee);
        const uint32_t expected_samples = std::min(kPlaneSamples + k.field2, k.capacity);
        ASSERT_EQ(take_cable_audio(card, frame, taken.data(), k.capacity), expected_samples);
        for (uint32_t s = 0; s < expected_samples; ++s)
            for (unsigned c = 0; c < kStreamChannels; ++c) {
                const uint32_t from_plane = s < kPlaneSamples ? s : s - kPlaneSamples + 10;
                const uint32_t expected = c < k.channels ? sample_word(from_plane, c) : 0;
                ASSERT_EQ(word_at(taken.data(), size_t{s} * kStreamChannels + c), expected)
                    << "channel " << c << " step " << s;
            }
        EXPECT_EQ(taken[size_t{expected_samples} * kStepBytes], 0xee); // nothing beyond
    }
}

TEST(Faults, NamesValuesAndCounts)
{
    HeldTestCard test;
    Card card = test.card();
    CardState &state = *test.held.state;
    EXPECT_TRUE(set_fault(state, "drop_output=3"));
    EXPECT_FALSE(set_fault(state, "drop_output=-1"));
    EXPECT_FALSE(set_fault(state, "drop_output="));
    EXPECT_FALSE(set_fault(state, "no_such_fault=1"));
    EXPECT_FALSE(fault_every(card, Fault::drop_output, 2));
    EXPECT_TRUE(fault_every(card, Fault::drop_output, 3));
    EXPECT_TRUE(fault_every(card, Fault::drop_output, 6));

    EXPECT_TRUE(set_fault(state, "fail_dma=2"));
    EXPECT_FALSE(fault_dma(card));
    EXPECT_TRUE(fault_dma(card));
    EXPECT_FALSE(fault_dma(card)); // once
    EXPECT_TRUE(set_fault(state, "fail_dma_every=2"));
    EXPECT_FALSE(fault_dma(card));
    EXPECT_TRUE(fault_dma(card));
    EXPECT_FALSE(fault_dma(card));
    EXPECT_TRUE(fault_dma(card));
}

TEST(Faults, ConfigurationKeys)
{
    Config config;
    std::string error;
    ASSERT_TRUE(parse_config("cards=2,drop_output=5,delay_us=100,clock=fast", config, error))
        << error;
    EXPECT_TRUE(config.fast_clock);
    ASSERT_EQ(config.fault_count, 2u);
    EXPECT_EQ(config.faults[0].fault, static_cast<unsigned>(Fault::drop_output));
    EXPECT_EQ(config.faults[0].value, 5u);
    for (const char *bad :
         {"drop_output=x", "clock=slow", "cable=0:0", "cable=9:0>0:1", "cable=0:0>0:16"}) {
        EXPECT_FALSE(parse_config(bad, config, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// A refused setting is named in the message, but a huge one only by a
// short prefix of it.
TEST(Faults, AnErrorShowsAShortPrefixOfAHugeValue)
{
    const std::string huge(1 << 20, '7');
    for (const std::string &bad : {"cards=" + huge, "delay_us=" + huge, huge + "=1", huge}) {
        Config config;
        std::string error;
        EXPECT_FALSE(parse_config(bad.c_str(), config, error));
        EXPECT_NE(error.find("7777"), std::string::npos) << error.substr(0, 100);
        EXPECT_LT(error.size(), 200u);
    }
}

TEST(Pattern, BarsMoveAndEveryChannelHasATone)
{
    const uint32_t width = 720, height = 4;
    const size_t pitch = line_bytes(Packing::yuv422_8, width);
    std::vector<uint8_t> still(pitch * height), moved(pitch * height), later(pitch * height);
    pattern_video(still.data(), still.size(), Packing::yuv422_8, width, height, pitch, 0, false);
    pattern_video(moved.data(), moved.size(), Packing::yuv422_8, width, height, pitch, 0);
    pattern_video(later.data(), later.size(), Packing::yuv422_8, width, height, pitch, 10);
    EXPECT_EQ(still[1], 721 >> 2);        // white bar first, Y of the first pixel
    EXPECT_EQ(still[pitch - 1], 64 >> 2); // black bar last
    EXPECT_NE(moved, still);
    EXPECT_NE(later, moved);
    EXPECT_EQ(std::memcmp(moved.data(), moved.data() + pitch, pitch), 0);

    // 10-bit: six pixels in 16 bytes, lines never written past the buffer.
    EXPECT_EQ(line_bytes(Packing::yuv422_10, 1920), 5120u);
    std::vector<uint8_t> ten(5120 + 100, 0xee);
    pattern_video(ten.data(), 5120, Packing::yuv422_10, 1920, 2, 5120, 0, false);
    EXPECT_EQ(ten[5120], 0xee);
    uint32_t word;
    std::memcpy(&word, ten.data(), 4);
    EXPECT_EQ(word, 512u | 721u << 10 | 512u << 20);

    for (unsigned channel = 0; channel < 16; ++channel) {
        int32_t samples[480];
        pattern_audio(samples, 480, channel, 0);
        int32_t peak = 0;
        for (int32_t sample : samples)
            peak = std::max(peak, sample);
        EXPECT_GT(peak, 200000000) << channel;
        EXPECT_EQ(samples[7] & 0xff, 0);
    }
    const RasterInfo *pal = raster_at(0);
    EXPECT_EQ(pattern_timecode(*pal, 2 * (25 * 3661 + 7)), 0x01010107u);
}

// The running timecode at the rates whose counting is not one number a frame.
TEST(Pattern, TimecodeCountsDropFramesAndFramePairs)
{
    struct Case {
        uint32_t mode;
        uint64_t frame;
        uint32_t timecode;
    };
    const Case cases[] = {
        {1, 1799, 0x00005969},  // 29.97: 00:00:59;29, drop-frame bit 0x40
        {1, 1800, 0x00010042},  // 00:01:00;02: frames 0 and 1 left out
        {1, 17981, 0x00095969}, // the last frame of a ten-minute block
        {1, 17982, 0x00100040}, // 00:10:00;00 keeps frame 0
        {1, 17984, 0x00100042},
        {1, 6 * 17982, 0x01000040},      // one hour is 107892 frames
        {1, 24 * 6 * 17982, 0x00000040}, // the day wraps
        {17, 99, 0x000001a4},            // 50p: pairs, 00:00:01:24, second of its pair (0x80)
        {17, 100, 0x00000200},
        {38, 2 * 1800, 0x00010042}, // 59.94: drop-frame counting of frame pairs
        {38, 2 * 1800 + 1, 0x000100c2},
        {16, 99, 0x00000324}, // 25p: one number a frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", frame " << c.frame);
        const RasterInfo *raster = raster_of_mode(c.mode);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(pattern_timecode(*raster, c.frame * fields_per_frame(*raster)), c.timecode);
    }
}

} // namespace
