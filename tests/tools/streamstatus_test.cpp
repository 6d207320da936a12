// kxctl's live line takes a stream's statistics as the statistics call
// reports them: on the same streams, every member of its JSON object and of
// its text is the call's value.
#include "streamstatus.h"
#include "support/fifo_stream.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace {

// The numeric members of a flat JSON object.
std::map<std::string, uint64_t> numbers_of(const std::string &json)
{
    std::map<std::string, uint64_t> out;
    // Matches only unsigned numbers after lower-case names. Strings, booleans and negative values
    // are left out of the map, so a negative count would show up as a missing member.
    static const std::regex member("\"([a-z_]+)\":([0-9]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), member);
         it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = std::stoull((*it)[2]);
    return out;
}

// The drop_input key provides the input drops that the end of the test looks for.
class LiveLineStats : public kxtest::BoardTest {
protected:
    LiveLineStats() : BoardTest("state=none,clock=fast,drop_input=3") {}
};

TEST_F(LiveLineStats, JsonAndTextCarryTheStatsCallsValues)
{
    kxtest::FifoStream stream(kx, 0, 1, 1, 8);
    ASSERT_TRUE(stream.ready());
    // Serves as both counter and argument: frames 1 to 4 are queued before the start, and the loop
    // then plays 5 to 16, one for each frame recorded.
    uint32_t played = 0;
    for (; played < 4; ++played)
        ASSERT_EQ(stream.play(played + 1), KX_OK);
    ASSERT_EQ(stream.start(), KX_OK);
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(stream.record().result, KX_OK);
        ASSERT_EQ(stream.play(++played), KX_OK);
    }
    for (kx_fifo *fifo : {stream.output(), stream.input()}) {
        SCOPED_TRACE(fifo == stream.output() ? "output" : "input");
        kxctl::StreamStatus status;
        ASSERT_EQ(kxctl::read_stats(kx, fifo, status), KX_OK);
        kx_stream_stats call{};
        call.size = sizeof call;
        ASSERT_EQ(kx_fifo_stats(kx, fifo, &call), KX_OK);
        auto json = numbers_of(kxctl::status_json(status));
        // The maps are compared whole, so a numeric member missing from the JSON or added to it
        // fails the test just as a wrong value does. A new numeric member needs a row here.
        const std::map<std::string, uint64_t> expected = {
            {"frames", call.frames},
            {"dropped", call.dropped},
            {"repeated", call.repeated},
            {"late", call.late},
            {"buffered", static_cast<uint64_t>(call.buffered)},
            {"buffers", static_cast<uint64_t>(call.buffers)},
            {"dma_bytes", call.dma_bytes},
            {"dma_ns", call.dma_ns},
            {"last_dma_ns", call.last_dma_ns},
            {"tick", call.tick},
        };
        EXPECT_EQ(json, expected);
        // Keeps the comparison from passing on a stream that never moved, where zeros would equal
        // zeros.
        EXPECT_GT(call.frames, 0u);
        EXPECT_GT(call.dma_bytes, 0u);
        const std::string text = kxctl::status_text(status);
        // The two spaces between fields are part of the expected text. They are also the gaps at
        // which the next test expects a long line to be cut.
        EXPECT_NE(text.find("frames " + std::to_string(call.frames) + "  drop " +
                            std::to_string(call.dropped) + "  rep " +
                            std::to_string(call.repeated) + "  late " + std::to_string(call.late) +
                            "  buf " + std::to_string(call.buffered) + "/" +
                            std::to_string(call.buffers)),
                  std::string::npos)
            << text;
    }
    kx_stream_stats in{};
    in.size = sizeof in;
    ASSERT_EQ(kx_fifo_stats(kx, stream.input(), &in), KX_OK);
    EXPECT_GT(in.dropped, 0u); // the fault shows in both
}

// The live line of the largest counts, a timecode and no signal fits 80
// columns; a line cut to fit ends at a gap between fields.
TEST(StreamStatus, LiveLineFitsEightyColumns)
{
    kxctl::StreamStatus status;
    status.stats.frames = status.stats.dropped = status.stats.repeated = status.stats.late =
        999999999;
    status.stats.buffered = status.stats.buffers = 32;
    status.stats.dma_bytes = status.stats.dma_ns = status.stats.frames = 999999999;
    status.has_timecode = true;
    status.timecode = 0x23595924;
    status.signal = false;
    const std::string text = kxctl::status_text(status);
    // The limit is 79, one column short of the full 80.
    const std::string fitted = kxctl::fit_line(text, 79);
    EXPECT_LE(fitted.size(), 79u);
    // The fitted line must be an unchanged start of the text, and the text must go on with a gap
    // right after it. This also requires the full text to be longer than the fitted one; if
    // nothing had been cut, the gap comparison would fail.
    EXPECT_EQ(text.compare(0, fitted.size(), fitted), 0);
    EXPECT_EQ(text.compare(fitted.size(), 2, "  "), 0) << fitted;
    EXPECT_EQ(kxctl::fit_line("frames 1  drop 0", 79), "frames 1  drop 0");
    // With a seven-digit frame count, no drops and a signal present, the line must fit without any
    // cutting, even with the timecode still shown.
    status.stats.frames = 1000000;
    status.stats.dropped = status.stats.repeated = status.stats.late = 0;
    status.signal = true;
    EXPECT_LE(kxctl::status_text(status).size(), 79u) << kxctl::status_text(status);
}

} // namespace
