// The statistics record's own logic: tick words that wrap, and a record
// filled field by field as far as the caller's size reaches.
#include "stats/stream_stats.h"
#include "zaqoem/errors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kx::stats::at_or_after;

TEST(StreamStats, TickWordsCompareAcrossTheWrap)
{
    struct Case {
        uint32_t tick, due;
        bool reached;
    };
    // Reading the difference as a signed 32-bit number gives the expected answers: 0x00000002
    // minus 0xfffffffe is 4, so that tick lies past its due tick, while the last case swaps the
    // two and gives -4. A plain comparison of the words would get both wrong.
    const Case cases[] = {
        {10, 10, true},
        {11, 10, true},
        {9, 10, false},
        {0x00000002u, 0xfffffffeu, true}, // wrapped past the due tick
        {0xfffffffeu, 0x00000002u, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(at_or_after(c.tick, c.due), c.reached) << c.tick << " " << c.due;
}

TEST(StreamStats, AStreamKeepsItsCountsUntilRestarted)
{
    kx::stats::Stream stream;
    stream.begin(KX_STREAM_QUEUE, -1, true, 32);
    stream.update([](kx_stream_stats &s) {
        s.frames = 5;
        s.late = 1;
    });
    // Bytes and times add up over the two transfers, 100 + 50 = 150 and 7 + 3 = 10, while
    // last_dma_ns keeps just the second time, 3.
    stream.add_dma(100, 7);
    stream.add_dma(50, 3);
    kx::stats::BoardCounts counts;
    counts.dropped = 4;
    counts.buffered = 2;
    counts.tick = 99;
    kx_stream_stats out{};
    out.size = sizeof out;
    kx_stream_stats whole = stream.report(counts, &out);
    EXPECT_EQ(std::memcmp(&whole, &out, sizeof out), 0);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(KX_STREAM_QUEUE));
    EXPECT_EQ(out.jack, -1);
    EXPECT_EQ(out.input, 1);
    EXPECT_EQ(out.buffers, 32); // a negative count keeps the one it began with
    EXPECT_EQ(out.frames, 5u);
    EXPECT_EQ(out.dma_bytes, 150u);
    EXPECT_EQ(out.dma_ns, 10u);
    EXPECT_EQ(out.last_dma_ns, 3u);
    EXPECT_EQ(out.dropped, 4u);
    EXPECT_EQ(out.tick, 99u);

    stream.restart();
    // No board counts are passed here, so the 4 dropped frames checked below must have been kept
    // from the earlier report.
    kx_stream_stats after = stream.snapshot();
    EXPECT_EQ(after.frames, 0u);
    EXPECT_EQ(after.late, 0u);
    EXPECT_EQ(after.dma_bytes, 0u);
    EXPECT_EQ(after.dropped, 4u); // the board's counts are the board's
}

TEST(StreamStats, RecordsOfOtherBuildsGetTheFieldsTheyHold)
{
    kx::stats::Stream stream;
    stream.begin(KX_STREAM_FIFO, 3, false, 8);
    EXPECT_EQ(kx::stats::check_record(nullptr), KX_ERROR_PARAMETER);
    for (uint32_t size = 0; size < 120; ++size) {
        unsigned char bytes[128];
        // The pattern shows where report stopped writing. The buffer is larger than the biggest
        // size tried, 119, so bytes[filled] stays inside it.
        std::memset(bytes, 0xcc, sizeof bytes);
        auto *record = reinterpret_cast<kx_stream_stats *>(bytes);
        record->size = size;
        if (size < 8) {
            EXPECT_EQ(kx::stats::check_record(record), KX_ERROR_PARAMETER) << size;
            continue;
        }
        ASSERT_EQ(kx::stats::check_record(record), KX_OK) << size;
        stream.report({}, record);
        const uint32_t filled = record->size;
        EXPECT_LE(filled, size);
        EXPECT_LE(filled, sizeof(kx_stream_stats));
        // At most seven bytes may stay unfilled, less than one 8-byte field. With size 15, for
        // example, filled must lie between 8 and 15.
        EXPECT_GT(filled + 8, size < sizeof(kx_stream_stats) ? size : sizeof(kx_stream_stats))
            << size;
        EXPECT_EQ(bytes[filled], 0xcc) << size;
        EXPECT_EQ(record->kind, static_cast<uint32_t>(KX_STREAM_FIFO));
    }
}

} // namespace
