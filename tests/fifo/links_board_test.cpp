// Every video pair of a FIFO buffer and the tags of its info block cross the
// virtual board's loopback cable: dual- and quad-link rasters, the VTR, film
// and AFD words.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kOutputJack = 0, kInputJack = 1;
// The low byte is free for the frame number, which play() ORs in; the numbers used are 1 to 3.
constexpr int32_t kUserBits = 0x11c0de00;
constexpr int kPairs = 4;

kx_fifo_part *pair_of(kx_fifo_buffer &buffer, int pair)
{
    kx_fifo_part *pairs[kPairs] = {buffer.video, buffer.video2, buffer.video3, buffer.video4};
    return pairs[pair];
}

// Distinct for each frame, pair and field while number stays below 16: frame 2, second pair,
// second field gives 32 + 4 + 1 = 37.
uint8_t pair_byte(int32_t number, int pair, int field)
{
    return static_cast<uint8_t>(number * 16 + pair * 4 + field);
}

class FifoLinks : public kxtest::BoardTest {
protected:
    FifoLinks() : BoardTest("state=none,clock=fast") {}
    void SetUp() override
    {
        BoardTest::SetUp();
        int xsize = 0, ysize = 0;
        ASSERT_EQ(kx_jack_query(kx, kOutputJack, KX_QUERY_RASTER_XSIZE, 0, &xsize), KX_OK);
        ASSERT_EQ(kx_jack_query(kx, kOutputJack, KX_QUERY_RASTER_YSIZE, 0, &ysize), KX_OK);
        // Two bytes a pixel and half the lines: a raster of 720 by 576 would give 720 * 2 * 288 =
        // 414720.
        picture_bytes =
            static_cast<size_t>(xsize) * 2 * static_cast<size_t>(ysize / 2); // 8-bit, a field
    }

    // Queues one frame with its number worked into the picture parts that exist and into the tags.
    // A failed ASSERT leaves just this function, not the test that called it.
    void play(kx_fifo *fifo, int32_t number)
    {
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        for (int pair = 0; pair < kPairs; ++pair)
            for (int field = 0; field < 2; ++field)
                if (kx_fifo_part &part = pair_of(*buffer, pair)[field]; part.addr && part.size > 0)
                    std::memset(part.addr, pair_byte(number, pair, field),
                                static_cast<size_t>(part.size));
        buffer->ltc_tc = number;
        buffer->ltc_ub = kUserBits | number;
        // A different prime factor for each of these words, 3 to 19, makes swapped words show up.
        buffer->vtr_tc = number * 3;
        buffer->vtr_ub = number * 5;
        buffer->vtr_info = number * 7;
        buffer->vtr_info2 = number * 11;
        buffer->vtr_info3 = number * 13;
        buffer->dvitc_ub0 = number * 17;
        buffer->dvitc_ub1 = number * 19;
        for (int field = 0; field < 2; ++field)
            for (int word = 0; word < 2; ++word) {
                // At most 311 for frame 3, so the offsets 1000 to 4000 keep the four tables apart:
                // frame 2, field 1, word 0 gives 210, and 1210 in film.
                const int32_t tag = number * 100 + field * 10 + word;
                buffer->film[field][word] = tag + 1000;
                buffer->film2[field][word] = tag + 2000;
                buffer->afd[field][word] = tag + 3000;
                buffer->afd2[field][word] = tag + 4000;
            }
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    }

    size_t picture_bytes = 0;
};

TEST_F(FifoLinks, EveryPairAndTagReachesTheInput)
{
    struct Case {
        const char *name;
        int output_flagbase, input_flagbase;
    };
    const int dual = KX_FIFO_FLAG_VIDEO2, quad = KX_FIFO_FLAG_VIDEO2 | KX_FIFO_FLAG_VIDEO34;
    const Case cases[] = {
        {"dual link", dual, dual},
        {"quad link", quad, quad},
        {"third pair alone", KX_FIFO_FLAG_VIDEO34, KX_FIFO_FLAG_VIDEO34},
        {"single link into a dual-link input", 0, dual},
        {"dual link into a quad-link input", dual, quad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kx_fifo *output = nullptr, *input = nullptr;
        ASSERT_EQ(kx_fifo_init(kx, &output, kOutputJack, 0, 0, c.output_flagbase, 4), KX_OK);
        ASSERT_EQ(kx_fifo_init(kx, &input, kInputJack, 0, 0, c.input_flagbase, 4), KX_OK);
        // Queued before either FIFO starts, so the output has pictures ready when it begins.
        for (int32_t number = 1; number <= 3; ++number)
            play(output, number);
        ASSERT_EQ(kx_fifo_start(kx, output), KX_OK);
        ASSERT_EQ(kx_fifo_start(kx, input), KX_OK);

        kx_fifo_buffer *buffer = nullptr;
        // The input may record something else before a played frame. Such buffers go straight
        // back, and buffer is cleared so that null after the loop means none of the eight matched.
        // A match stays held until its checks are done.
        for (int records = 0; records < 8; ++records) {
            ASSERT_EQ(kx_fifo_getbuffer(kx, input, &buffer, nullptr, 0), KX_OK);
            // Holds just when user bits and timecode carry the same frame number.
            if (buffer->ltc_ub == (kUserBits | buffer->ltc_tc))
                break;
            ASSERT_EQ(kx_fifo_putbuffer(kx, input, buffer, nullptr), KX_OK);
            buffer = nullptr;
        }
        ASSERT_NE(buffer, nullptr) << "no played frame arrived";
        // Whichever of the three frames is met first will do, since the expected values are
        // computed from its own number.
        const int32_t number = buffer->ltc_tc;
        EXPECT_EQ(buffer->vtr_tc, number * 3);
        EXPECT_EQ(buffer->vtr_ub, number * 5);
        EXPECT_EQ(buffer->vtr_info, number * 7);
        EXPECT_EQ(buffer->vtr_info2, number * 11);
        EXPECT_EQ(buffer->vtr_info3, number * 13);
        EXPECT_EQ(buffer->dvitc_ub0, number * 17);
        EXPECT_EQ(buffer->dvitc_ub1, number * 19);
        for (int field = 0; field < 2; ++field)
            for (int word = 0; word < 2; ++word) {
                const int32_t tag = number * 100 + field * 10 + word;
                EXPECT_EQ(buffer->film[field][word], tag + 1000) << field << "/" << word;
                EXPECT_EQ(buffer->film2[field][word], tag + 2000) << field << "/" << word;
                EXPECT_EQ(buffer->afd[field][word], tag + 3000) << field << "/" << word;
                EXPECT_EQ(buffer->afd2[field][word], tag + 4000) << field << "/" << word;
            }

        // A pair the output played arrives on the input's pair of its
        // link; a pair the input has and the output did not shows the
        // pattern.
        const auto has = [](int flagbase, int pair) {
            // The first pair needs no flag and the fourth needs both: KX_FIFO_FLAG_VIDEO34 alone
            // gives the first and third.
            const bool second = flagbase & KX_FIFO_FLAG_VIDEO2,
                       third = flagbase & KX_FIFO_FLAG_VIDEO34;
            const bool present[kPairs] = {true, second, third, second && third};
            return present[pair];
        };
        for (int pair = 0; pair < kPairs; ++pair)
            for (int field = 0; field < 2; ++field) {
                const kx_fifo_part &part = pair_of(*buffer, pair)[field];
                // Presence follows the input's flags, whatever the output played.
                ASSERT_EQ(part.addr != nullptr && part.size > 0, has(c.input_flagbase, pair))
                    << pair;
                if (!part.addr)
                    continue;
                ASSERT_GE(static_cast<size_t>(part.size), picture_bytes);
                std::vector<uint8_t> played(picture_bytes, pair_byte(number, pair, field));
                // The bytes must match where the output had the pair and must differ where it had
                // not: with a single link into a dual-link input, the second pair exists but may
                // not hold the played value.
                EXPECT_EQ(std::memcmp(part.addr, played.data(), picture_bytes) == 0,
                          has(c.output_flagbase, pair))
                    << "pair " << pair + 1 << ", field " << field + 1;
            }
        ASSERT_EQ(kx_fifo_putbuffer(kx, input, buffer, nullptr), KX_OK);
        // Both FIFOs are stopped and freed before the next case opens the same jacks with other
        // flags.
        kx_fifo_stop(kx, output, 0);
        kx_fifo_stop(kx, input, 0);
        ASSERT_EQ(kx_fifo_free(kx, output), KX_OK);
        ASSERT_EQ(kx_fifo_free(kx, input), KX_OK);
    }
}

} // namespace
