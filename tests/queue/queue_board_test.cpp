// Queues end to end on the virtual board in fast-clock mode: frames queued
// on an output play on the board clock, cross the cable and arrive in the
// items of the cabled input's queue.
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// A 64 x 4 raster at two bytes a pixel gives 128 bytes a line and 512 bytes a frame, small enough
// to compare byte by byte in each capture.
constexpr uint32_t kWidth = 64, kHeight = 4;
constexpr uint32_t kFrameBytes = kWidth * 2 * kHeight; // 8-bit 4:2:2
constexpr uint32_t kChannels = 2;
constexpr uint32_t kSamples = 1920; // one PAL frame at 48 kHz
// 2 channels of 1920 four-byte samples make 15360 bytes. The channels are not interleaved: channel
// 1 starts 7680 bytes in.
constexpr int kAudioBytes = kChannels * kSamples * 4;

// A buffer of transfer memory: its board address and where the application
// reaches it through the queue's mapping.
struct Buffer {
    // Kept at 64 bits as kx_queue_malloc returns it and as kx_queue_free takes it; the calls that
    // queue items take 32 bits, so the helpers narrow it there.
    uint64_t address = 0;
    // Stays null when kx_queue_memoryinfo gives no mapping, so a test that writes through it
    // should check it first.
    uint8_t *data = nullptr;
};

// Wraps the queue calls on the handle `kx` that the base fixture supplies. Setup calls check their
// result here, while the calls that queue an item return theirs, so that a test can expect a
// refusal. With the fast clock a test decides when time passes: what it queues between two waits
// is in place before the board moves on.
class QueueBoard : public kxtest::BoardTest {
protected:
    QueueBoard() : BoardTest("state=none,clock=fast") {}

    // Opens a queue and, for video, sets the test raster; audio queues take no format. The format
    // fields not named here stay zero, the pitch among them. A failed open is recorded but does
    // not stop the test, and the pointer is returned as it stands.
    kx_queue *open(int type)
    {
        kx_queue *queue = nullptr;
        EXPECT_EQ(kx_queue_open(kx, &queue, type, KX_QUEUE_FLAG_MALLOC), KX_OK);
        if (type == KX_QUEUE_VIDEOOUTPUT || type == KX_QUEUE_VIDEOINPUT) {
            kx_queue_format format{};
            format.value[KX_QUEUE_FORMAT_XSIZE] = kWidth;
            format.value[KX_QUEUE_FORMAT_YSIZE] = kHeight;
            format.value[KX_QUEUE_FORMAT_STORAGE] = KX_QUEUE_STORAGE_YUV422_8;
            EXPECT_EQ(kx_queue_videoformat(kx, queue, 0, &format), KX_OK);
        }
        return queue;
    }

    // Allocates from the queue's own memory and works out both views of it. kx_queue_malloc gives
    // the board address and an offset; the offset counts from the start of the mapping that
    // kx_queue_memoryinfo returns, so the application's pointer is the mapping plus the offset.
    Buffer allocate(kx_queue *queue, int size)
    {
        int allocated = 0, offset = 0;
        Buffer buffer;
        EXPECT_EQ(kx_queue_malloc(kx, queue, size, 0, 0, &allocated, &offset, &buffer.address),
                  KX_OK);
        // The allocation may be larger than the request, so just the lower bound is checked.
        EXPECT_GE(allocated, size);
        void *data = nullptr;
        int data_size = 0;
        EXPECT_EQ(kx_queue_memoryinfo(kx, queue, 16, &data, &data_size, nullptr, nullptr, nullptr),
                  KX_OK);
        if (data)
            buffer.data = static_cast<uint8_t *>(data) + offset;
        return buffer;
    }

    // Queues one buffer on port 0. The user data is ten times the cookie, so a test can tell that
    // both came back from the same item: cookie 0x1000 carries 40960. `tick` is the due tick when
    // `flags` holds KX_QUEUE_VIDEO_AT_TICK. The result is returned unchecked because several tests
    // expect an error.
    int queue_video(kx_queue *queue, const Buffer &buffer, uint32_t cookie, uint32_t timecode = 0,
                    int flags = 0, uint64_t tick = 0)
    {
        // The call takes arrays with one entry per port; these have a single entry to match the
        // port count of 1 below.
        const uint32_t addr[] = {static_cast<uint32_t>(buffer.address)}, size[] = {kFrameBytes},
                       portflags[] = {0};
        return kx_queue_video(kx, queue, cookie, flags, cookie * 10ull, 1, addr, size, portflags,
                              timecode, 0, nullptr, nullptr, nullptr, 0, 0, tick);
    }

    // Queues both channels as one block of kAudioBytes. The ready record later gives the size in
    // samples per channel, 1920, and not the 15360 bytes passed here.
    int queue_audio(kx_queue *queue, const Buffer &buffer, uint32_t cookie)
    {
        return kx_queue_audio(kx, queue, cookie, static_cast<uint32_t>(buffer.address), 0,
                              kAudioBytes, kChannels, 0, 0, nullptr, nullptr, nullptr);
    }

    // Moves the board on by `ticks` fields and returns its state there. Zero ticks reads the state
    // without moving the clock. The clock belongs to the board, so a wait on one queue also lets
    // the items of the others play or capture.
    kx_queue_vsyncinfo wait(kx_queue *queue, int ticks = 1)
    {
        kx_queue_vsyncinfo info{};
        EXPECT_EQ(kx_queue_vsyncwait(kx, queue, ticks, &info), KX_OK);
        return info;
    }

    // Collects the finished items in the order the board reports them. Collecting removes them, so
    // a second call returns just what finished since. The loop has to end with KX_ERROR_NOTREADY;
    // another error also ends it but fails the test.
    std::vector<kx_queue_readyinfo> drain(kx_queue *queue)
    {
        std::vector<kx_queue_readyinfo> items;
        kx_queue_readyinfo info;
        int result;
        while ((result = kx_queue_ready(kx, queue, &info)) == KX_OK)
            items.push_back(info);
        EXPECT_EQ(result, KX_ERROR_NOTREADY);
        return items;
    }
};

// Fills a frame with a pattern that depends on its number and position, then puts the number
// itself over the first four bytes. For frame 5, byte 4 is 5 * 7 + 4 = 39, and the sum wraps at
// 256, so byte 221 is 0. frame_in() reads this back; change the two together.
void mark_frame(uint8_t *data, uint32_t frame)
{
    for (uint32_t i = 0; i < kFrameBytes; ++i)
        data[i] = static_cast<uint8_t>(frame * 7 + i);
    std::memcpy(data, &frame, sizeof frame);
}

// Packs the origin of a sample into its value: the frame from bit 16 up, the channel from bit 12,
// the index in the low 12 bits. Frame 3, channel 1, index 5 gives 0x00031005. Indexes run to 1919,
// below 4096, so no two samples of a frame share a value.
int32_t sample_mark(uint32_t frame, uint32_t channel, uint32_t index)
{
    return static_cast<int32_t>(frame << 16 | channel << 12 | index % 4096);
}

// Writes the channels one after the other, the layout that audio_frame_in() expects: sample 0 of
// channel 1 goes to byte 1920 * 4 = 7680.
void mark_audio(uint8_t *data, uint32_t frame)
{
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        for (uint32_t i = 0; i < kSamples; ++i) {
            int32_t value = sample_mark(frame, channel, i);
            std::memcpy(data + (channel * kSamples + i) * 4, &value, 4);
        }
}

// The frame a captured video buffer holds; -1 for anything that is not a
// whole played frame.
int64_t frame_in(const uint8_t *data)
{
    // The number comes from the first four bytes and the rest must match the pattern for that
    // number, so a frame mixed from two fails. A zeroed buffer also gives -1: it reads as frame 0,
    // whose byte 4 would be 4. Tests rely on this when they clear a buffer before a capture.
    uint32_t frame;
    std::memcpy(&frame, data, sizeof frame);
    for (uint32_t i = sizeof frame; i < kFrameBytes; ++i)
        if (data[i] != static_cast<uint8_t>(frame * 7 + i))
            return -1;
    return frame;
}

// Takes the frame number from the upper half of the first sample, then requires each sample of
// both channels to be the mark for that frame, channel and index. One that is shifted, swapped or
// from another frame gives -1, and so does silence, since sample 1 of frame 0 would be 1.
int64_t audio_frame_in(const uint8_t *data)
{
    int32_t first;
    std::memcpy(&first, data, 4);
    uint32_t frame = static_cast<uint32_t>(first) >> 16;
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        for (uint32_t i = 0; i < kSamples; ++i) {
            int32_t value;
            std::memcpy(&value, data + (channel * kSamples + i) * 4, 4);
            if (value != sample_mark(frame, channel, i))
                return -1;
        }
    return frame;
}

// Streams 100 frames through six buffers per queue. Finished output slots are refilled with the
// next frame and finished captures are read and queued again, until the input has seen the last
// frame. Matching cookies tie the video and audio items of a frame together.
TEST_F(QueueBoard, FramesAndAudioPlayInOrderAndArriveOnTheCabledInput)
{
    constexpr uint32_t kFrames = 100, kPool = 6, kCookie = 0x1000;
    kx_queue *video_out = open(KX_QUEUE_VIDEOOUTPUT);
    kx_queue *audio_out = open(KX_QUEUE_AUDIOOUTPUT);
    kx_queue *video_in = open(KX_QUEUE_VIDEOINPUT);
    kx_queue *audio_in = open(KX_QUEUE_AUDIOINPUT);

    std::vector<Buffer> video_buffers, audio_buffers, video_captures, audio_captures;
    for (uint32_t i = 0; i < kPool; ++i) {
        video_buffers.push_back(allocate(video_out, kFrameBytes));
        audio_buffers.push_back(allocate(audio_out, kAudioBytes));
        video_captures.push_back(allocate(video_in, kFrameBytes));
        audio_captures.push_back(allocate(audio_in, kAudioBytes));
        // Marking writes through this pointer, so the test stops here if there is no mapping.
        ASSERT_NE(video_buffers.back().data, nullptr);
    }

    uint32_t queued = 0;
    // Marks and queues one frame of video and audio in `slot`. The buffers are written before the
    // items are queued, since from then on the board may read them. `queued` is both the frame
    // number and the cookie's offset, and it moves on once both items are accepted. An ASSERT here
    // leaves the lambda, not the test.
    auto queue_frame = [&](uint32_t slot) {
        mark_frame(video_buffers[slot].data, queued);
        mark_audio(audio_buffers[slot].data, queued);
        ASSERT_EQ(queue_video(video_out, video_buffers[slot], kCookie + queued,
                              0x10000000 + queued),
                  KX_OK);
        ASSERT_EQ(queue_audio(audio_out, audio_buffers[slot], kCookie + queued), KX_OK);
        ++queued;
    };
    uint32_t capture_cookie = 1;
    // Capture cookies rise from 1 and say nothing about the buffer, so this map leads from a
    // finished item back to the slot it filled.
    std::map<uint32_t, uint32_t> capture_slot;
    auto queue_capture = [&](uint32_t slot) {
        capture_slot[capture_cookie] = slot;
        ASSERT_EQ(queue_video(video_in, video_captures[slot], capture_cookie), KX_OK);
        ASSERT_EQ(queue_audio(audio_in, audio_captures[slot], capture_cookie), KX_OK);
        ++capture_cookie;
    };
    // No wait comes before the loop below, so six frames and six captures are in place before the
    // board moves.
    for (uint32_t slot = 0; slot < kPool; ++slot) {
        queue_frame(slot);
        queue_capture(slot);
    }

    std::vector<uint32_t> video_ready, audio_ready;
    std::vector<int64_t> captured_video, captured_audio;
    // The output reporting all its items is not enough: the last frame must also have reached a
    // capture, or the final comparison would miss the end of the run.
    auto done = [&] {
        return video_ready.size() == kFrames && audio_ready.size() == kFrames &&
               !captured_video.empty() && captured_video.back() == kFrames - 1;
    };
    // At two ticks a frame, 100 frames take some 200 ticks; the limit of 1000 just ends a run that
    // has got stuck.
    for (int ticks = 0; !done() && ticks < 1000; ++ticks) {
        wait(video_out);
        for (const kx_queue_readyinfo &item : drain(video_out)) {
            EXPECT_EQ(item.status, KX_QUEUE_DONE);
            EXPECT_EQ(item.userdata, item.cookie * 10ull);
            EXPECT_EQ(item.size, kFrameBytes);
            video_ready.push_back(item.cookie);
        }
        // A finished audio item triggers the refill of both buffers of its slot. Items end in
        // order, so the slot repeats every six frames: cookie 0x1000 frees slot 0 for frame 6, and
        // cookie 0x1006 frees it again for frame 12.
        for (const kx_queue_readyinfo &item : drain(audio_out)) {
            EXPECT_EQ(item.size, kSamples);
            audio_ready.push_back(item.cookie);
            if (queued < kFrames)
                queue_frame((item.cookie - kCookie) % kPool);
        }
        auto video_items = drain(video_in);
        auto audio_items = drain(audio_in);
        // Video and audio captures are paired by position below, so both inputs must have finished
        // the same number of items in the same tick.
        ASSERT_EQ(video_items.size(), audio_items.size());
        for (size_t i = 0; i < video_items.size(); ++i) {
            ASSERT_EQ(video_items[i].cookie, audio_items[i].cookie);
            uint32_t slot = capture_slot.at(video_items[i].cookie);
            captured_video.push_back(frame_in(video_captures[slot].data));
            captured_audio.push_back(audio_frame_in(audio_captures[slot].data));
            // Captures that ended before the output's first frame hold something other than a
            // marked frame, and their timecode is not ours to check.
            if (captured_video.back() >= 0)
                EXPECT_EQ(video_items[i].timecode, 0x10000000 + captured_video.back());
            // Queued again after both buffers have been read, since the board may then overwrite
            // them. The slot gets a fresh cookie and map entry.
            queue_capture(slot);
        }
    }

    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < kFrames; ++i)
        expected.push_back(kCookie + i);
    EXPECT_EQ(video_ready, expected); // each cookie once, in order
    EXPECT_EQ(audio_ready, expected);

    // The input sees each played frame once, in order, with its own audio.
    std::vector<int64_t> frames;
    // Drops the captures without a played frame but keeps the shared index, so that each remaining
    // frame is compared with the audio captured beside it.
    for (size_t i = 0; i < captured_video.size(); ++i) {
        if (captured_video[i] < 0)
            continue;
        EXPECT_EQ(captured_audio[i], captured_video[i]);
        frames.push_back(captured_video[i]);
    }
    ASSERT_FALSE(frames.empty());
    // Frame i at position i, together with the count of 100 below, rules out a lost, repeated or
    // swapped frame.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], static_cast<int64_t>(i)) << i;
    EXPECT_EQ(frames.size(), kFrames);

    for (kx_queue *queue : {video_out, audio_out, video_in, audio_in})
        EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Checks which items cancel and flush can still remove and in what order they are then reported.
// The items share one buffer because their contents do not matter here.
TEST_F(QueueBoard, CancelAndFlushReportTheirItems)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Buffer buffer = allocate(queue, kFrameBytes);
    // Fast time stands still until someone waits: these stay queued.
    for (uint32_t cookie = 1; cookie <= 5; ++cookie)
        ASSERT_EQ(queue_video(queue, buffer, cookie), KX_OK);
    int free_slots = 0, pending = 0;
    ASSERT_EQ(kx_queue_available(kx, queue, 0, &free_slots, &pending), KX_OK);
    EXPECT_EQ(pending, 5);

    // Item 3 is taken out of the middle of the queue, so a second cancel finds no such cookie and
    // fails just as the unknown cookie 77 does.
    EXPECT_EQ(kx_queue_cancel(kx, queue, 3), KX_OK);
    EXPECT_EQ(kx_queue_cancel(kx, queue, 3), KX_ERROR_PARAMETER); // no longer queued
    EXPECT_EQ(kx_queue_cancel(kx, queue, 77), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_flush(kx, queue), KX_OK);
    struct Expected {
        uint32_t cookie, status;
    };
    // Items are reported in the order they ended: the cancelled one came first, then the flush
    // ended the others in the order they were queued.
    const Expected expected[] = {{3, KX_QUEUE_CANCELLED},
                                 {1, KX_QUEUE_FLUSHED},
                                 {2, KX_QUEUE_FLUSHED},
                                 {4, KX_QUEUE_FLUSHED},
                                 {5, KX_QUEUE_FLUSHED}};
    auto items = drain(queue);
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].cookie, expected[i].cookie) << i;
        EXPECT_EQ(items[i].status, expected[i].status) << i;
    }
    ASSERT_EQ(kx_queue_available(kx, queue, 0, &free_slots, &pending), KX_OK);
    EXPECT_EQ(pending, 0);

    // An item that began playing cannot be cancelled; a flush lets it finish.
    ASSERT_EQ(queue_video(queue, buffer, 6), KX_OK);
    ASSERT_EQ(queue_video(queue, buffer, 7), KX_OK);
    // Two ticks make one frame, enough for item 6 to start while item 7 still waits behind it.
    wait(queue, 2);
    EXPECT_EQ(kx_queue_cancel(kx, queue, 6), KX_ERROR_WRONGMODE);
    EXPECT_EQ(kx_queue_flush(kx, queue), KX_OK);
    wait(queue, 4);
    // Item 7 comes first although it was queued later: the flush ended it at once, while item 6
    // ended after its frame had played.
    items = drain(queue);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].cookie, 7u);
    EXPECT_EQ(items[0].status, KX_QUEUE_FLUSHED);
    EXPECT_EQ(items[1].cookie, 6u);
    EXPECT_EQ(items[1].status, KX_QUEUE_DONE);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Frame ticks in (from, to] of a raster with two fields per frame.
uint32_t frame_ticks(uint64_t from, uint64_t to)
{
    // Counts the even ticks, on which a frame starts. From 15 to 22 it is 11 - 7 = 4, for ticks
    // 16, 18, 20 and 22; the start is left out and the end counts.
    return static_cast<uint32_t>(to / 2 - from / 2);
}

// Follows the underrun count through the states of an output: not yet started, playing, dry, and
// stopped by a flush.
TEST_F(QueueBoard, UnderrunsCountFrameTicksWithNothingQueued)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Buffer buffer = allocate(queue, kFrameBytes);
    kx_queue_vsyncinfo idle = wait(queue, 10);
    EXPECT_EQ(idle.underruns, 0u); // nothing played yet: not running
    ASSERT_EQ(queue_video(queue, buffer, 1, 0x01020304), KX_OK);
    kx_queue_vsyncinfo playing = wait(queue, 2);
    EXPECT_EQ(playing.cookie[0], 1u);
    EXPECT_EQ(playing.timecode[0], 0x01020304u);
    EXPECT_EQ(playing.portstate[0], static_cast<uint32_t>(KX_QUEUE_PORT_ACTIVE));

    // By now the single item has played and the output is dry. The count is compared between two
    // records, not with a fixed number, because seven ticks hold three or four frame ticks
    // depending on whether the first is even or odd.
    kx_queue_vsyncinfo first = wait(queue, 3);
    kx_queue_vsyncinfo later = wait(queue, 7);
    EXPECT_EQ(later.underruns - first.underruns, frame_ticks(first.tick, later.tick));
    EXPECT_GT(later.underruns, 0u);
    EXPECT_EQ(later.portstate[0], 0u);
    EXPECT_EQ(later.cookie[0], 0u);
    auto items = drain(queue);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].underruns, 0u); // the counts as the item ended
    // With nothing to collect the call still fills in the counters, so an application can read
    // them along with KX_ERROR_NOTREADY.
    kx_queue_readyinfo none{};
    EXPECT_EQ(kx_queue_ready(kx, queue, &none), KX_ERROR_NOTREADY);
    EXPECT_EQ(none.underruns, later.underruns); // the counts now

    // A flush stops the count until the next item plays.
    ASSERT_EQ(kx_queue_flush(kx, queue), KX_OK);
    // Eight ticks hold four frame ticks, so a count that still ran would show here.
    kx_queue_vsyncinfo stopped = wait(queue, 8);
    EXPECT_EQ(stopped.underruns, later.underruns);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Uses an audio input with nothing queued: the tick and clock come from the board, whatever the
// queue is doing.
TEST_F(QueueBoard, VsyncRecordsCarryTickAndClock)
{
    kx_queue *queue = open(KX_QUEUE_AUDIOINPUT);
    kx_queue_vsyncinfo now{};
    ASSERT_EQ(kx_queue_vsyncwait(kx, queue, 0, &now), KX_OK);
    uint64_t previous = now.tick;
    // Repeated single steps, an odd step and a longer one show that a wait advances by exactly the
    // ticks asked for, from either field.
    for (int ticks : {1, 1, 3, 25}) {
        kx_queue_vsyncinfo info = wait(queue, ticks);
        EXPECT_EQ(info.tick, previous + ticks);
        EXPECT_EQ(info.field, info.tick % 2); // PAL: two fields per frame
        // The clock arrives as two 32-bit halves; the upper one is widened before the shift so
        // that its bits are not lost. At 20000 microseconds a field, tick 30 reads 600000.
        uint64_t clock = uint64_t{info.clock_high} << 32 | info.clock_low;
        EXPECT_EQ(clock, info.tick * 20000); // 50 fields a second, in microseconds
        previous = info.tick;
    }
    kx_queue_vsyncinfo info{};
    EXPECT_EQ(kx_queue_vsyncwait(kx, queue, 1001, &info), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_vsyncwait(kx, queue, -1, &info), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Looks 10 and 15 ticks after the start, when the item must still be waiting, and again after 25,
// when it must have played.
TEST_F(QueueBoard, AnItemWaitsForItsTick)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Buffer buffer = allocate(queue, kFrameBytes);
    kx_queue_vsyncinfo now = wait(queue, 1);
    const uint64_t due = now.tick + 20;
    ASSERT_EQ(queue_video(queue, buffer, 1, 0, KX_QUEUE_VIDEO_AT_TICK, due), KX_OK);
    wait(queue, 10);
    EXPECT_TRUE(drain(queue).empty());
    kx_queue_vsyncinfo before = wait(queue, 5);
    EXPECT_EQ(before.underruns, 0u); // waiting for its tick is no underrun
    wait(queue, 10);
    auto items = drain(queue);
    ASSERT_EQ(items.size(), 1u);
    // Frames start on even ticks, so an item due on an odd tick begins one later: due at 31, it
    // plays at 32.
    EXPECT_GE(items[0].tick, due);
    EXPECT_LE(items[0].tick, due + 1);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// An item asked for a tick the board has passed is late; the statistics
// refuse what every queue function refuses.
TEST_F(QueueBoard, LateItemsAndRefusedStatistics)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Buffer buffer = allocate(queue, kFrameBytes);
    // Four ticks must pass first: ticks are unsigned, and `now.tick - 2` would otherwise wrap to a
    // huge tick in the future.
    kx_queue_vsyncinfo now = wait(queue, 4);
    ASSERT_EQ(queue_video(queue, buffer, 1, 0, KX_QUEUE_VIDEO_AT_TICK, now.tick + 10), KX_OK);
    // Two ticks behind the board, this item counts as late as soon as it is queued: the statistics
    // below are read without a wait in between. Both items still count as frames and as buffered.
    ASSERT_EQ(queue_video(queue, buffer, 2, 0, KX_QUEUE_VIDEO_AT_TICK, now.tick - 2), KX_OK);
    kx_stream_stats stats{};
    // The caller states the size of its structure; the call refuses a size of zero, as checked
    // below.
    stats.size = sizeof stats;
    ASSERT_EQ(kx_queue_stats(kx, queue, &stats), KX_OK);
    EXPECT_EQ(stats.frames, 2u);
    EXPECT_EQ(stats.late, 1u);
    EXPECT_EQ(stats.buffered, 2);
    EXPECT_EQ(stats.tick, now.tick);

    EXPECT_EQ(kx_queue_stats(kx, queue, nullptr), KX_ERROR_PARAMETER);
    stats.size = 0;
    EXPECT_EQ(kx_queue_stats(kx, queue, &stats), KX_ERROR_PARAMETER);
    stats.size = sizeof stats;
    EXPECT_EQ(kx_queue_stats(nullptr, queue, &stats), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_queue_stats(kx, nullptr, &stats), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
    EXPECT_EQ(kx_queue_stats(kx, queue, &stats), KX_ERROR_PARAMETER); // closed
}

// Goes through refusals one after another on the same two queues. The order matters: item 9 stays
// queued from here on and holds the buffer, and later steps count on the refused items having left
// nothing behind.
TEST_F(QueueBoard, BadRequestsAreRefused)
{
    kx_queue *output = open(KX_QUEUE_VIDEOOUTPUT);
    kx_queue *input = open(KX_QUEUE_VIDEOINPUT);
    Buffer buffer = allocate(output, kFrameBytes);
    Buffer other = allocate(input, kFrameBytes);

    kx_queue *again = nullptr;
    // A second open of the same type fails while the first is open, and the pointer passed in
    // stays null.
    EXPECT_EQ(kx_queue_open(kx, &again, KX_QUEUE_VIDEOOUTPUT, 0), KX_ERROR_ALREADY_OPENED);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(kx_queue_open(kx, &again, 4, 0), KX_ERROR_PARAMETER);

    // Cookies are unique among the items the board holds.
    ASSERT_EQ(queue_video(output, buffer, 9), KX_OK);
    EXPECT_EQ(queue_video(output, buffer, 9), KX_ERROR_PARAMETER);

    // Memory: freed once, by its own queue, when no item uses it.
    EXPECT_EQ(kx_queue_free(kx, output, other.address), KX_ERROR_PARAMETER);
    // The buffer does belong to this queue, but item 9 still uses it; hence the wrong mode error
    // and not the parameter error of the line above.
    EXPECT_EQ(kx_queue_free(kx, output, buffer.address), KX_ERROR_WRONGMODE);
    EXPECT_EQ(kx_queue_free(kx, input, other.address), KX_OK);
    EXPECT_EQ(kx_queue_free(kx, input, other.address), KX_ERROR_PARAMETER);
    int size, offset;
    uint64_t address;
    EXPECT_EQ(kx_queue_malloc(kx, input, 0, 0, 0, &size, &offset, &address), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_malloc(kx, input, -5, 0, 0, &size, &offset, &address), KX_ERROR_PARAMETER);

    // Ports and memory the item names.
    const uint32_t addr[] = {static_cast<uint32_t>(buffer.address),
                             static_cast<uint32_t>(buffer.address)};
    const uint32_t sizes[] = {kFrameBytes, kFrameBytes}, flags[] = {0, 0};
    // Two ports are one too many for an input; the buffers and sizes are otherwise those of an
    // acceptable item.
    EXPECT_EQ(kx_queue_video(kx, input, 20, 0, 0, 2, addr, sizes, flags, 0, 0, nullptr, nullptr,
                             nullptr, 0, 0, 0),
              KX_ERROR_PARAMETER);
    // The range starts at 0x7ffff000 and would end at 0x80001000, outside the memory that the
    // queue's items may use.
    const uint32_t outside[] = {0x7ffff000}, huge[] = {0x2000};
    EXPECT_EQ(kx_queue_video(kx, output, 21, 0, 0, 1, outside, huge, flags, 0, 0, nullptr, nullptr,
                             nullptr, 0, 0, 0),
              KX_ERROR_PARAMETER);
    const uint32_t empty[] = {0};
    EXPECT_EQ(kx_queue_video(kx, output, 22, 0, 0, 1, addr, empty, flags, 0, 0, nullptr, nullptr,
                             nullptr, 0, 0, 0),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_queue_audio(kx, output, 23, static_cast<uint32_t>(buffer.address), 0, 64, 2, 0, 0,
                             nullptr, nullptr, nullptr),
              KX_ERROR_PARAMETER); // audio on a video queue
    // Formats the board cannot play: x size, y size, packing, pitch.
    const uint32_t bad_formats[][4] = {
        {0, 4, 0, 0},  {8193, 4, 0, 0}, {64, 4321, 0, 0},
        {64, 4, 7, 0}, {64, 4, 0, 127}, {64, 4, 0, 257},
    };
    // The first four values are x size, y size, packing and pitch. A line of 64 pixels takes 128
    // bytes in the 8-bit packing, so a pitch of 127 is too short; 257 is refused as well, while
    // 256 is accepted further down.
    kx_queue_format format{};
    for (const auto &bad : bad_formats) {
        SCOPED_TRACE(testing::Message()
                     << bad[0] << "x" << bad[1] << " storage " << bad[2] << " pitch " << bad[3]);
        for (unsigned i = 0; i < 4; ++i)
            format.value[i] = bad[i];
        // Setting the format succeeds even for these values. They are judged when an item is
        // queued, which is why the error appears there.
        ASSERT_EQ(kx_queue_videoformat(kx, output, 0, &format), KX_OK);
        EXPECT_EQ(queue_video(output, buffer, 24), KX_ERROR_PARAMETER);
        EXPECT_EQ(queue_video(output, buffer, 24),
                  KX_ERROR_PARAMETER); // the refused format is still pending
    }
    // A refused format stays in force until another replaces it, so an acceptable one must be set
    // before cookie 24 can be queued. That it is then accepted also shows that the refused
    // attempts did not use up the cookie.
    const uint32_t good[4] = {64, 4, KX_QUEUE_STORAGE_YUV422_8, 256};
    std::memcpy(format.value, good, sizeof good);
    ASSERT_EQ(kx_queue_videoformat(kx, output, 0, &format), KX_OK);
    EXPECT_EQ(queue_video(output, buffer, 24), KX_OK);

    // A full queue: items held by the board, collected or not, share its depth.
    int free_slots = 0;
    // Asked after items 9 and 24 are queued, so the loop fills exactly the room left. Its cookies
    // start at 100 to stay clear of those two, and the 99 that follows is also unused: its refusal
    // is about room, not a duplicate.
    ASSERT_EQ(kx_queue_available(kx, output, 0, &free_slots, nullptr), KX_OK);
    for (int i = 0; i < free_slots; ++i)
        ASSERT_EQ(queue_video(output, buffer, 100 + i), KX_OK);
    EXPECT_EQ(queue_video(output, buffer, 99), KX_ERROR_RESOURCENOTAVAILABLE);
    // Nothing ready yet.
    kx_queue_readyinfo info;
    EXPECT_EQ(kx_queue_ready(kx, input, &info), KX_ERROR_NOTREADY);
    EXPECT_EQ(kx_queue_close(kx, output), KX_OK);
    EXPECT_EQ(kx_queue_close(kx, input), KX_OK);
}

// Plays `frames` marked frames on the output and captures into `captures`
// items on the cabled input; returns the output's ready items and what each
// capture holds (its frame, or -1).
struct Loopback {
    // `captured` and `contents` run in step: entry i of one is the item whose picture is entry i
    // of the other.
    std::vector<kx_queue_readyinfo> played, captured;
    std::vector<int64_t> contents;
};

// Adds a complete play and capture run whose results and final counters the tests can examine
// after both queues are closed.
class QueueLoopback : public QueueBoard {
protected:
    // Gives each item a buffer of its own and queues them all before the first wait, so both
    // counts must fit the queue depth. Output cookies start at 100 and input cookies at 200. The
    // run ends when both sides have reported their items, or after 200 ticks.
    Loopback run(uint32_t frames, uint32_t captures)
    {
        kx_queue *output = open(KX_QUEUE_VIDEOOUTPUT);
        kx_queue *input = open(KX_QUEUE_VIDEOINPUT);
        std::vector<Buffer> played, captured;
        for (uint32_t i = 0; i < frames; ++i) {
            played.push_back(allocate(output, kFrameBytes));
            mark_frame(played.back().data, i);
            EXPECT_EQ(queue_video(output, played.back(), 100 + i), KX_OK);
        }
        for (uint32_t i = 0; i < captures; ++i) {
            captured.push_back(allocate(input, kFrameBytes));
            // Cleared so that a capture the board does not write reads as -1 and not as a frame
            // left in memory.
            std::memset(captured.back().data, 0, kFrameBytes);
            EXPECT_EQ(queue_video(input, captured.back(), 200 + i), KX_OK);
        }
        Loopback result;
        for (int tick = 0;
             tick < 200 && (result.played.size() < frames || result.captured.size() < captures);
             ++tick) {
            wait(output);
            for (const kx_queue_readyinfo &item : drain(output))
                result.played.push_back(item);
            // The cookie less 200 is the index of the buffer: item 203 filled the fourth. at()
            // throws on a cookie that was not queued here.
            for (const kx_queue_readyinfo &item : drain(input)) {
                result.captured.push_back(item);
                result.contents.push_back(frame_in(captured.at(item.cookie - 200).data));
            }
        }
        // Zero ticks leaves the clock where it is, so these two records and the statistics below
        // describe the same moment and can be compared with one another. They must be taken before
        // the queues close.
        last_input = wait(input, 0);
        last_output = wait(output, 0);
        for (auto [queue, stats] :
             {std::pair{output, &output_stats}, std::pair{input, &input_stats}}) {
            stats->size = sizeof *stats;
            EXPECT_EQ(kx_queue_stats(kx, queue, stats), KX_OK);
        }
        EXPECT_EQ(kx_queue_close(kx, output), KX_OK);
        EXPECT_EQ(kx_queue_close(kx, input), KX_OK);
        return result;
    }

    // The frames that arrived, each once (a repeated frame counts once).
    static std::vector<int64_t> arrived(const Loopback &loopback)
    {
        // Merges neighbouring repeats and skips captures without a frame: -1, 0, 0, 1, 3 becomes
        // 0, 1, 3. A frame that came back after a different one would be kept and so fail the
        // comparison.
        std::vector<int64_t> frames;
        for (int64_t frame : loopback.contents)
            if (frame >= 0 && (frames.empty() || frames.back() != frame))
                frames.push_back(frame);
        return frames;
    }

    kx_queue_vsyncinfo last_input{}, last_output{};
    kx_stream_stats output_stats{}, input_stats{}; // as the run ended
};

// The statistics count what the queues did: frames put on the output and
// captured on the input, the board's drops under the faults, and the
// frame ticks the output ran dry (shown again) once its items had played.
// A port's cropping cuts its edges from the frames it plays: what lies
// outside the rectangle arrives black, the rest as played, and the item's
// own memory is left as the application wrote it.
TEST_F(QueueBoard, CroppingBlacksTheCutEdgesOfThePlayedFrames)
{
    constexpr uint32_t kLeft = 2, kTop = 1, kRight = 4, kBottom = 1;
    kx_queue *output = open(KX_QUEUE_VIDEOOUTPUT);
    kx_queue *input = open(KX_QUEUE_VIDEOINPUT);
    ASSERT_EQ(kx_queue_videocropping(kx, output, 0, kLeft, kTop, kRight, kBottom), KX_OK);
    Buffer played = allocate(output, kFrameBytes), captured = allocate(input, kFrameBytes);
    mark_frame(played.data, 5);
    // Copied before anything plays, as the reference for both the visible part and the check that
    // the item's memory is unchanged.
    const std::vector<uint8_t> written(played.data, played.data + kFrameBytes);
    std::vector<uint8_t> expected = written;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (y < kTop || y >= kHeight - kBottom || x < kLeft || x >= kWidth - kRight) {
                // A pixel is two bytes, chroma first and then luma; 128 and 16 are black in 8-bit
                // head range.
                expected[(y * kWidth + x) * 2] = 128; // chroma
                expected[(y * kWidth + x) * 2 + 1] = 16;
            }
    // The input captures the frame after the one the output starts with.
    ASSERT_EQ(queue_video(output, played, 100), KX_OK);
    // Both items play the same buffer, so the capture holds the same picture whichever of the two
    // it meets.
    ASSERT_EQ(queue_video(output, played, 101), KX_OK);
    wait(output, 2);
    std::memset(captured.data, 0, kFrameBytes);
    ASSERT_EQ(queue_video(input, captured, 200), KX_OK);
    wait(output, 4);
    ASSERT_EQ(drain(input).size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(captured.data, captured.data + kFrameBytes), expected);
    EXPECT_EQ(std::vector<uint8_t>(played.data, played.data + kFrameBytes), written);
    EXPECT_EQ(kx_queue_close(kx, output), KX_OK);
    EXPECT_EQ(kx_queue_close(kx, input), KX_OK);
}

// The components of a 4:2:2 picture in line order (Cb Y Cr Y ...), in
// either queue packing.
std::vector<uint32_t> components(const uint8_t *data, uint32_t storage, uint32_t width,
                                 uint32_t height)
{
    // The 10-bit packing stores six pixels in 16 bytes and rounds a line up to whole groups: 32
    // pixels take 6 groups or 96 bytes, and 64 pixels take 11 groups or 176 bytes.
    const size_t line = storage == KX_QUEUE_STORAGE_YUV422_8 ? width * 2 : (width + 5) / 6 * 16;
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < 2 * width; ++i) {
            // In 10 bits a 32-bit word holds three components from its low end up, with the top
            // two bits masked away. Component 7 lies in the word at byte 8, shifted by 10.
            const uint8_t *at = data + y * line;
            uint32_t word;
            std::memcpy(&word, at + i / 3 * 4, 4);
            out.push_back(storage == KX_QUEUE_STORAGE_YUV422_8 ? at[i]
                                                               : word >> (10 * (i % 3)) & 0x3ff);
        }
    return out;
}

// Uses the same line length as components(): a 32 x 2 copy takes 128 bytes in 8 bits and 192 in 10
// bits.
size_t picture_bytes(uint32_t storage, uint32_t width, uint32_t height)
{
    return (storage == KX_QUEUE_STORAGE_YUV422_8 ? width * 2 : (width + 5) / 6 * 16) *
           size_t{height};
}

// What a render step makes of an 8-bit frame of the fixture's size at
// 1/`factor` of it, as exact values in `bits`-bit codes: each pixel the
// mean of its factor x factor block (the bilinear scaler at half or whole
// size), a pair's chroma the mean of its two pixels'; `full` also maps
// BT.601 head range to full range.
std::vector<double> rendered_reference(const std::vector<uint8_t> &frame, uint32_t factor,
                                       unsigned bits, bool full)
{
    // Two neighbouring pixels share their chroma, so x is rounded down to the even pixel to find
    // it. Pixel 5 of the first line has its luma at byte 11, and its Cb and Cr at bytes 8 and 10
    // with pixel 4.
    auto sample = [&](uint32_t x, uint32_t y, unsigned c) -> double { // c: 0 Y, 1 Cb, 2 Cr
        const uint8_t *pair = frame.data() + (y * kWidth + x / 2 * 2) * 2;
        return c == 0 ? frame[(y * kWidth + x) * 2 + 1] : pair[c == 1 ? 0 : 2];
    };
    // At factor 1 the block is a single pixel and the mean is the sample itself.
    auto mean = [&](uint32_t x, uint32_t y, unsigned c) {
        double sum = 0;
        for (uint32_t dy = 0; dy < factor; ++dy)
            for (uint32_t dx = 0; dx < factor; ++dx)
                sum += sample(x * factor + dx, y * factor + dy, c);
        return sum / (factor * factor);
    };
    std::vector<double> out;
    // Steps by pairs, since the output also has one Cb and one Cr for two pixels; the width after
    // scaling must therefore be even.
    for (uint32_t y = 0; y < kHeight / factor; ++y)
        for (uint32_t x = 0; x < kWidth / factor; x += 2) {
            const double cb = (mean(x, y, 1) + mean(x + 1, y, 1)) / 2,
                         cr = (mean(x, y, 2) + mean(x + 1, y, 2)) / 2;
            const double pair[4] = {cb, mean(x, y, 0), cr, mean(x + 1, y, 0)};
            for (unsigned i = 0; i < 4; ++i) {
                const bool chroma = i % 2 == 0;
                double value = pair[i];
                // Stretches luma from 16..235 and chroma from 16..240, around 128, to the full
                // range: 235 becomes 255. Marked frames also hold codes outside head range, so
                // results may fall below 0 or above 255; the caller rounds and clamps them.
                if (full)
                    value = chroma ? (value - 128) * 255 / 224 + 128 : (value - 16) * 255 / 219;
                // Ten-bit codes are four times the 8-bit ones, so 16 becomes 64. The fraction is
                // kept and scaled along, which lets the caller round once at the final precision.
                out.push_back(value * (1 << (bits - 8)));
            }
        }
    return out;
}

// Adds what the render tests need: waiting for one particular item, and a target buffer whose
// untouched bytes can be recognised.
class QueueRender : public QueueBoard {
protected:
    // Waits until the output has played the item `cookie`.
    void play_out(kx_queue *output, uint32_t cookie)
    {
        // Items finished before the wanted one are collected and discarded on the way. Twenty
        // ticks are ten frames, ample for the single item these tests queue at a time.
        for (int tick = 0; tick < 20; ++tick) {
            wait(output);
            for (const kx_queue_readyinfo &item : drain(output))
                if (item.cookie == cookie) {
                    EXPECT_EQ(item.status, KX_QUEUE_DONE);
                    return;
                }
        }
        ADD_FAILURE() << "item " << cookie << " never played";
    }

    // Far larger than the biggest copy made here, 704 bytes for 64 x 4 in 10 bits, so a write past
    // the end of a copy still lands in the buffer and is noticed.
    static constexpr int kTargetBytes = 4096;
    static constexpr uint8_t kUntouched = 0xee;
};

// A render step makes a copy of the frame as port 0 plays it (cropped) at
// another size, packing and matrix; the frame itself plays unchanged, and
// the next item, which carries no step, leaves the copy alone.
TEST_F(QueueRender, AnItemsRenderStepCopiesItsPlayedFrame)
{
    // `factor` divides both sides of the frame, and `tolerance` is the allowed distance in output
    // codes. Just the conversion to full range gets one code of leeway; the others must match
    // exactly.
    struct Case {
        const char *what;
        uint32_t storage, factor;
        int matrix;
        bool crop;
        double tolerance;
    };
    const Case cases[] = {
        {"half size in 10 bits", KX_QUEUE_STORAGE_YUV422_10, 2, 0, false, 0},
        {"half size of the cropped frame in 8 bits", KX_QUEUE_STORAGE_YUV422_8, 2, 0, true, 0},
        {"whole size in the frame's own matrix", KX_QUEUE_STORAGE_YUV422_10, 1,
         KX_MATRIXTYPE_601HEAD, false, 0},
        {"whole size into full range", KX_QUEUE_STORAGE_YUV422_8, 1, KX_MATRIXTYPE_601FULL, false,
         1},
    };
    constexpr uint32_t kLeft = 2, kTop = 1, kRight = 4, kBottom = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kx_queue *output = open(KX_QUEUE_VIDEOOUTPUT);
        if (c.crop)
            ASSERT_EQ(kx_queue_videocropping(kx, output, 0, kLeft, kTop, kRight, kBottom), KX_OK);
        Buffer played = allocate(output, kFrameBytes), target = allocate(output, kTargetBytes);
        ASSERT_NE(target.data, nullptr);
        mark_frame(played.data, 5);
        const std::vector<uint8_t> written(played.data, played.data + kFrameBytes);
        // What the port really shows: the written frame, with black edges where the case crops.
        // The reference is computed from this because the copy is taken after cropping; without
        // cropping the loop does not run.
        std::vector<uint8_t> shown = written;
        for (uint32_t y = 0; y < kHeight && c.crop; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (y < kTop || y >= kHeight - kBottom || x < kLeft || x >= kWidth - kRight) {
                    shown[(y * kWidth + x) * 2] = 128;
                    shown[(y * kWidth + x) * 2 + 1] = 16;
                }
        const uint32_t xsize = kWidth / c.factor, ysize = kHeight / c.factor;
        const size_t bytes = picture_bytes(c.storage, xsize, ysize);
        std::memset(target.data, kUntouched, kTargetBytes);
        // The step is held until the next item is queued and goes with that item alone, so it must
        // come before queue_video() for item 100.
        ASSERT_EQ(kx_queue_videorender(kx, output, static_cast<uint32_t>(target.address),
                                       static_cast<int>(bytes), c.storage, static_cast<int>(xsize),
                                       static_cast<int>(ysize), 0, c.matrix),
                  KX_OK);
        ASSERT_EQ(queue_video(output, played, 100), KX_OK);
        // The copy's memory stays allocated while an item may render into it.
        EXPECT_EQ(kx_queue_free(kx, output, target.address), KX_ERROR_WRONGMODE);
        // The copy is read once its item has been reported as done; before that the board may
        // still be writing it.
        play_out(output, 100);

        const unsigned bits = c.storage == KX_QUEUE_STORAGE_YUV422_8 ? 8 : 10;
        const std::vector<double> expected =
            rendered_reference(shown, c.factor, bits, c.matrix == KX_MATRIXTYPE_601FULL);
        const std::vector<uint32_t> got = components(target.data, c.storage, xsize, ysize);
        ASSERT_EQ(got.size(), expected.size());
        // The highest code of the packing, 255 or 1023, bounds the expected value in the
        // comparison.
        const double top = (1 << bits) - 1;
        for (size_t i = 0; i < got.size(); ++i) {
            // Halves round up, so a mean of 37.5 is expected as 38; clamping then brings values
            // from the full range conversion back to codes that exist.
            const double code = std::clamp(std::floor(expected[i] + 0.5), 0.0, top);
            ASSERT_LE(std::abs(got[i] - code), c.tolerance)
                << "component " << i << " wants " << expected[i];
        }
        // The bytes behind the copy must keep their fill, which shows that the step wrote no more
        // than its picture.
        EXPECT_TRUE(std::all_of(target.data + bytes, target.data + kTargetBytes,
                                [](uint8_t b) { return b == kUntouched; }));
        EXPECT_EQ(std::vector<uint8_t>(played.data, played.data + kFrameBytes), written);

        // Fills the target again, so that a step still attached to item 101 would show up as
        // changed bytes.
        std::memset(target.data, kUntouched, kTargetBytes);
        ASSERT_EQ(queue_video(output, played, 101), KX_OK);
        play_out(output, 101);
        EXPECT_TRUE(std::all_of(target.data, target.data + kTargetBytes,
                                [](uint8_t b) { return b == kUntouched; }));
        EXPECT_EQ(kx_queue_close(kx, output), KX_OK);
    }
}

// A render step the board cannot do, or whose copy would not lie inside the
// output's own memory apart from the frame, refuses its item: nothing
// plays and nothing is written. A video input renders nothing.
TEST_F(QueueRender, RenderStepsTheBoardCannotDoRefuseTheirItemAndWriteNothing)
{
    // Says what a case's address is based on: the target buffer plus the offset, the item's own
    // frame, or the offset taken as a board address.
    enum Where { kTarget, kFrame, kAbsolute };
    struct Case {
        const char *what;
        Where where;
        uint64_t offset; // from the target buffer, or the board address
        uint32_t storage, xsize, ysize;
        int param, matrix;
    };
    // Each row departs in one respect from a 32 x 2 copy into the target buffer. The placement
    // rows depend on the copy's size: the 10-bit copy needs 192 bytes but starts 64 before the end
    // of the requested buffer, and the 128 bytes from 0x5fffffc0 would run 64 bytes past
    // 0x60000000.
    const Case cases[] = {
        {"a packing it cannot write", kTarget, 0, 7, 32, 2, 0, 0},
        {"an odd width", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 33, 2, 0, 0},
        {"no width", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 0, 2, 0, 0},
        {"no height", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 32, 0, 0, 0},
        {"a side beyond the render unit's", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 32, 4097, 0, 0},
        {"another filter", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 32, 2, 1, 0},
        {"an RGB matrix", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 32, 2, 0, KX_MATRIXTYPE_RGBFULL},
        {"an unknown matrix", kTarget, 0, KX_QUEUE_STORAGE_YUV422_8, 32, 2, 0, 7},
        {"past its allocation", kTarget, kTargetBytes - 64, KX_QUEUE_STORAGE_YUV422_10, 32, 2, 0,
         0},
        {"over the item's frame", kFrame, 0, KX_QUEUE_STORAGE_YUV422_8, 32, 2, 0, 0},
        {"memory nothing allocated", kAbsolute, 0x200000, KX_QUEUE_STORAGE_YUV422_8, 32, 2, 0, 0},
        {"across the end of board memory", kAbsolute, 0x5fffffc0, KX_QUEUE_STORAGE_YUV422_8, 32, 2,
         0, 0},
        {"beyond board memory", kAbsolute, 0x7ffff000, KX_QUEUE_STORAGE_YUV422_8, 32, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kx_queue *output = open(KX_QUEUE_VIDEOOUTPUT);
        Buffer played = allocate(output, kFrameBytes), target = allocate(output, kTargetBytes);
        mark_frame(played.data, 5);
        const std::vector<uint8_t> written(played.data, played.data + kFrameBytes);
        std::memset(target.data, kUntouched, kTargetBytes);
        const uint64_t addr = c.where == kTarget  ? target.address + c.offset
                              : c.where == kFrame ? played.address
                                                  : c.offset;
        // The call accepts these values too; the step is examined together with the item it would
        // go with, since one of the cases depends on where that item's frame lies.
        ASSERT_EQ(kx_queue_videorender(kx, output, static_cast<uint32_t>(addr), 0, c.storage,
                                       static_cast<int>(c.xsize), static_cast<int>(c.ysize),
                                       c.param, c.matrix),
                  KX_OK);
        EXPECT_EQ(queue_video(output, played, 100), KX_ERROR_PARAMETER);
        EXPECT_EQ(queue_video(output, played, 100),
                  KX_ERROR_PARAMETER); // the refused step is still pending
        // Four ticks are two frames, time enough for an item that had been accepted after all to
        // play and write its copy.
        wait(output, 4);
        EXPECT_TRUE(drain(output).empty());
        EXPECT_TRUE(std::all_of(target.data, target.data + kTargetBytes,
                                [](uint8_t b) { return b == kUntouched; }));
        EXPECT_EQ(std::vector<uint8_t>(played.data, played.data + kFrameBytes), written);
        EXPECT_EQ(kx_queue_close(kx, output), KX_OK);
    }

    kx_queue *input = open(KX_QUEUE_VIDEOINPUT);
    Buffer captured = allocate(input, kFrameBytes), target = allocate(input, kTargetBytes);
    std::memset(target.data, kUntouched, kTargetBytes);
    // On an input the step is neither an error nor carried out: the item below is accepted and
    // captures its frame, and the target keeps its fill.
    ASSERT_EQ(kx_queue_videorender(kx, input, static_cast<uint32_t>(target.address), 0,
                                   KX_QUEUE_STORAGE_YUV422_8, 32, 2, 0, 0),
              KX_OK);
    ASSERT_EQ(queue_video(input, captured, 200), KX_OK);
    wait(input, 4);
    EXPECT_EQ(drain(input).size(), 1u);
    EXPECT_TRUE(std::all_of(target.data, target.data + kTargetBytes,
                            [](uint8_t b) { return b == kUntouched; }));
    EXPECT_EQ(kx_queue_close(kx, input), KX_OK);
}

TEST_F(QueueLoopback, StatisticsCountWhatTheQueuesDid)
{
    // The last two fields are the drops expected on the output and on the input while `fault` is
    // set.
    struct Case {
        const char *fault;
        uint64_t output_dropped, input_dropped;
    };
    // Dropping one in three takes 3 of the 9 output frames. On the input, one in two loses a frame
    // between neighbouring captures, so four captures leave 3 lost.
    for (const Case &c :
         {Case{"drop_output=0", 0, 0}, Case{"drop_output=3", 3, 0}, Case{"drop_input=2", 0, 3}}) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(kx_debugoption(kx, c.fault), KX_OK);
        Loopback loopback = run(9, 4);
        // The cases share one handle, so both faults are cleared before the next run begins.
        ASSERT_EQ(kx_debugoption(kx, "drop_output=0"), KX_OK);
        ASSERT_EQ(kx_debugoption(kx, "drop_input=0"), KX_OK);
        EXPECT_EQ(output_stats.kind, static_cast<uint32_t>(KX_STREAM_QUEUE));
        EXPECT_EQ(output_stats.input, 0);
        EXPECT_EQ(input_stats.input, 1);
        // Dropped frames are included: the count is 9 in the case with three drops as well.
        EXPECT_EQ(output_stats.frames, 9u);
        EXPECT_EQ(input_stats.frames, loopback.captured.size());
        EXPECT_EQ(output_stats.dropped, c.output_dropped);
        EXPECT_EQ(input_stats.dropped, c.input_dropped);
        // Both were read at the same tick after the run, so the two ways of counting dry frame
        // ticks must agree exactly.
        EXPECT_EQ(output_stats.repeated, last_output.underruns);
        EXPECT_GT(output_stats.repeated, 0u); // it ran dry until the input had its frames
        EXPECT_EQ(output_stats.buffered, 0);
        EXPECT_EQ(output_stats.buffers, 32);
        EXPECT_EQ(output_stats.tick, last_input.tick);
        EXPECT_EQ(output_stats.dma_bytes, 0u); // items lie in board memory
    }
}

// Captures more items than it plays, so that the input is still recording when the last frames go
// out.
TEST_F(QueueLoopback, DroppedOutputFramesAreReportedAndNeverArrive)
{
    ASSERT_EQ(kx_debugoption(kx, "drop_output=3"), KX_OK);
    Loopback loopback = run(9, 12);
    ASSERT_EQ(loopback.played.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(loopback.played[i].cookie, 100 + i);
        // The third, sixth and ninth items are dropped, i = 2, 5 and 8. They are still reported in
        // their place, with their own status.
        EXPECT_EQ(loopback.played[i].status, i % 3 == 2 ? KX_QUEUE_DROPPED : KX_QUEUE_DONE) << i;
    }
    // The last item is itself dropped, and its record already includes that drop.
    EXPECT_EQ(loopback.played.back().dropped, 3u);
    EXPECT_EQ(arrived(loopback), (std::vector<int64_t>{0, 1, 3, 4, 6, 7}));
}

TEST_F(QueueLoopback, DroppedInputFramesAreLostAndCounted)
{
    ASSERT_EQ(kx_debugoption(kx, "drop_input=2"), KX_OK);
    Loopback loopback = run(12, 4);
    ASSERT_EQ(loopback.captured.size(), 4u);
    std::vector<int64_t> frames = arrived(loopback);
    // Leaves room for one of the four captures to hold no played frame or a repeat, and still
    // gives two distances to check.
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i] - frames[i - 1], 2) << i; // every other frame is lost
    // Four captures with a frame lost between each two make three drops; the item's record and the
    // queue's later state must agree.
    EXPECT_EQ(loopback.captured.back().dropped, 3u);
    EXPECT_EQ(last_input.dropped, 3u);
}

TEST_F(QueueLoopback, AnInputWithoutSignalShowsThePatternAndSaysSo)
{
    ASSERT_EQ(kx_debugoption(kx, "signal_loss=2"), KX_OK); // input jack 1
    Loopback loopback = run(4, 3);
    ASSERT_EQ(loopback.captured.size(), 3u);
    // Frames are playing on the output meanwhile, so -1 here shows that they did not get through.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loopback.captured[i].status, KX_QUEUE_NOSIGNAL);
        EXPECT_EQ(loopback.contents[i], -1);
    }
    // Tests this one bit, as the port state may have others set.
    EXPECT_EQ(last_input.portstate[0] & KX_QUEUE_PORT_NOSIGNAL,
              static_cast<uint32_t>(KX_QUEUE_PORT_NOSIGNAL));
}

TEST_F(QueueBoard, LateRequestsLetTheBoardPlayOn)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Buffer buffer = allocate(queue, kFrameBytes);
    kx_queue_vsyncinfo before{};
    // The 100000 microseconds are five fields of 20000 each. This delay moves the board's clock
    // even in fast mode, where otherwise a wait is needed.
    ASSERT_EQ(kx_queue_vsyncwait(kx, queue, 0, &before), KX_OK);
    ASSERT_EQ(kx_debugoption(kx, "delay_us=100000"), KX_OK); // five fields per request
    for (uint32_t cookie = 1; cookie <= 3; ++cookie)
        ASSERT_EQ(queue_video(queue, buffer, cookie), KX_OK);
    kx_queue_vsyncinfo after{};
    ASSERT_EQ(kx_queue_vsyncwait(kx, queue, 0, &after), KX_OK);
    EXPECT_GE(after.tick, before.tick + 20); // the option and three items, each late
    // No wait was asked for, yet the board played on meanwhile.
    auto items = drain(queue);
    ASSERT_EQ(items.size(), 3u);
    for (const kx_queue_readyinfo &item : items)
        EXPECT_EQ(item.status, KX_QUEUE_DONE);
    // Cleared before the queue is closed, so that the requests that follow run without the delay.
    ASSERT_EQ(kx_debugoption(kx, "delay_us=0"), KX_OK);
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

TEST_F(QueueBoard, AnInputWithNothingPlayingCapturesTheTestPattern)
{
    kx_queue *video = open(KX_QUEUE_VIDEOINPUT);
    kx_queue *audio = open(KX_QUEUE_AUDIOINPUT);
    Buffer frames[2] = {allocate(video, kFrameBytes), allocate(video, kFrameBytes)};
    Buffer sound = allocate(audio, kAudioBytes);
    for (uint32_t i = 0; i < 2; ++i) {
        std::memset(frames[i].data, 0, kFrameBytes);
        ASSERT_EQ(queue_video(video, frames[i], i + 1), KX_OK);
    }
    std::memset(sound.data, 0, kAudioBytes);
    ASSERT_EQ(queue_audio(audio, sound, 1), KX_OK);
    // Six ticks are three frames, enough for both captures and the one audio item to finish.
    wait(video, 6);
    auto items = drain(video);
    ASSERT_EQ(items.size(), 2u);
    for (const kx_queue_readyinfo &item : items) {
        EXPECT_EQ(item.status, KX_QUEUE_DONE);
        EXPECT_EQ(item.size, kFrameBytes);
    }
    // One frame is two ticks, so the two captures come from neighbouring frames with none skipped.
    EXPECT_EQ(items[1].tick, items[0].tick + 2);
    EXPECT_NE(items[0].timecode, items[1].timecode);                        // a running timecode
    EXPECT_NE(std::memcmp(frames[0].data, frames[1].data, kFrameBytes), 0); // a moving bar
    EXPECT_NE(frames[0].data[0] | frames[0].data[1], 0);
    auto tone = drain(audio);
    ASSERT_EQ(tone.size(), 1u);
    EXPECT_EQ(tone[0].size, kSamples);
    // Looks at the first 1920 samples, which are channel 0. The buffer was cleared, so a positive
    // peak must have been written by the board.
    int32_t peak = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        int32_t value;
        std::memcpy(&value, sound.data + i * 4, 4);
        peak = std::max(peak, value);
    }
    EXPECT_GT(peak, 0);
    EXPECT_EQ(kx_queue_close(kx, video), KX_OK);
    EXPECT_EQ(kx_queue_close(kx, audio), KX_OK);
}

TEST_F(QueueBoard, QueuesOfAClosedHandleAreReleasedForTheNextOne)
{
    kx_queue *queue = open(KX_QUEUE_VIDEOOUTPUT);
    Buffer first = allocate(queue, kFrameBytes);
    ASSERT_EQ(queue_video(queue, first, 1), KX_OK);
    // Closing the handle has to release the queue, its waiting item and its memory, since nothing
    // else here does.
    kx_close(kx); // the queue left open
    // Stored in the fixture's own member because open(), allocate() and drain() use it.
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    queue = open(KX_QUEUE_VIDEOOUTPUT);
    ASSERT_NE(queue, nullptr);
    // The same size is asked for as before, so that the same address can be expected if the first
    // buffer was given back.
    Buffer again = allocate(queue, kFrameBytes);
    EXPECT_EQ(again.address, first.address); // its memory was freed
    EXPECT_TRUE(drain(queue).empty());
    EXPECT_EQ(kx_queue_close(kx, queue), KX_OK);
}

// Plays one marked frame per port on `output` (of `play`) and returns what
// the input queue of `capture` (maybe another card) received.
std::vector<int64_t> play_ports(kx_handle play, kx_handle capture, unsigned ports)
{
    // Takes the handle as a parameter, unlike the fixture's allocate(), because the two queues may
    // belong to different cards.
    auto buffer_of = [](kx_handle kx, kx_queue *queue) {
        int size = 0, offset = 0;
        Buffer buffer;
        EXPECT_EQ(kx_queue_malloc(kx, queue, kFrameBytes, 0, 0, &size, &offset, &buffer.address),
                  KX_OK);
        void *data = nullptr;
        EXPECT_EQ(kx_queue_memoryinfo(kx, queue, 16, &data, nullptr, nullptr, nullptr, nullptr),
                  KX_OK);
        buffer.data = static_cast<uint8_t *>(data) + offset;
        return buffer;
    };
    kx_queue *output = nullptr, *input = nullptr;
    EXPECT_EQ(kx_queue_open(play, &output, KX_QUEUE_VIDEOOUTPUT, KX_QUEUE_FLAG_MALLOC), KX_OK);
    EXPECT_EQ(kx_queue_open(capture, &input, KX_QUEUE_VIDEOINPUT, KX_QUEUE_FLAG_MALLOC), KX_OK);
    // The first `ports` entries are filled in, so `ports` must not exceed KX_QUEUE_PORTS. The
    // zeroed flags also serve the captures below.
    uint32_t addr[KX_QUEUE_PORTS], size[KX_QUEUE_PORTS], flags[KX_QUEUE_PORTS] = {};
    for (unsigned port = 0; port < ports; ++port) {
        Buffer buffer = buffer_of(play, output);
        // The frame number names the port that played it: a received 11 came from port 1.
        mark_frame(buffer.data, 10 + port);
        addr[port] = static_cast<uint32_t>(buffer.address);
        size[port] = kFrameBytes;
    }
    EXPECT_EQ(kx_queue_video(play, output, 1, 0, 0, static_cast<int>(ports), addr, size, flags, 0,
                             0, nullptr, nullptr, nullptr, 0, 0, 0),
              KX_OK);
    std::vector<Buffer> captures;
    // Three captures, since the first may end before the played frame has reached the input. The
    // cookies 0 to 2 are also the indexes into `captures`.
    for (uint32_t cookie = 0; cookie < 3; ++cookie) {
        captures.push_back(buffer_of(capture, input));
        const uint32_t target[] = {static_cast<uint32_t>(captures.back().address)},
                       bytes[] = {kFrameBytes};
        EXPECT_EQ(kx_queue_video(capture, input, cookie, 0, 0, 1, target, bytes, flags, 0, 0,
                                 nullptr, nullptr, nullptr, 0, 0, 0),
                  KX_OK);
    }
    std::vector<int64_t> received;
    kx_queue_vsyncinfo info;
    kx_queue_readyinfo ready;
    // The wait is on the playing queue alone, also when another card captures. Twelve ticks limit
    // the loop if a capture does not finish.
    for (int tick = 0; tick < 12 && received.size() < captures.size(); ++tick) {
        EXPECT_EQ(kx_queue_vsyncwait(play, output, 1, &info), KX_OK);
        // The output's finished items are collected and discarded; the input's contents are the
        // result.
        while (kx_queue_ready(play, output, &ready) == KX_OK) {
        }
        while (kx_queue_ready(capture, input, &ready) == KX_OK)
            received.push_back(frame_in(captures.at(ready.cookie).data));
    }
    EXPECT_EQ(kx_queue_close(play, output), KX_OK);
    EXPECT_EQ(kx_queue_close(capture, input), KX_OK);
    return received;
}

bool received_frame(const std::vector<int64_t> &received, int64_t frame)
{
    return std::find(received.begin(), received.end(), frame) != received.end();
}

// Runs two virtual cards with two cables: jack 2 of card 0 to jack 1 of the same card, and jack 0
// of card 0 to jack 1 of card 1.
class QueueCable : public kxtest::BoardTest {
protected:
    QueueCable() : BoardTest("state=none,clock=fast,cards=2,cable=0:2>0:1+0:0>1:1") {}
};

TEST_F(QueueCable, EachPortPlaysOnItsOwnJack)
{
    // Port 1 plays on jack 2, cabled here to input jack 1.
    std::vector<int64_t> received = play_ports(kx, kx, 3);
    // Ports 0, 1 and 2 play frames 10, 11 and 12 at the same time; the frame from port 1 alone may
    // turn up on this input.
    EXPECT_TRUE(received_frame(received, 11));
    EXPECT_FALSE(received_frame(received, 10));
    EXPECT_FALSE(received_frame(received, 12));
}

TEST_F(QueueCable, AFrameCrossesToAnotherCard)
{
    kxtest::reset_card("PCI,card=1");
    // The fixture's `kx` is the playing card; this second handle is the test's own and is closed
    // at its end.
    kx_handle second = kx_open("PCI,card=1");
    ASSERT_NE(second, nullptr);
    std::vector<int64_t> received = play_ports(kx, second, 1);
    EXPECT_TRUE(received_frame(received, 10));
    kx_close(second);
}

} // namespace
