// The Direct API end to end on the virtual board: frames displayed on an
// output jack arrive, through the loopback cable, in the buffers recorded on
// the input above it.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kAlignment = 4096;

struct AlignedFree {
    void operator()(uint8_t *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, AlignedFree>;

Buffer aligned(size_t bytes)
{
    return Buffer(static_cast<uint8_t *>(std::aligned_alloc(kAlignment, bytes)));
}

class DirectBoard : public ::testing::Test {
protected:
    void SetUp() override { open_board("state=none,clock=fast"); }
    void TearDown() override
    {
        for (kx_direct_handle d : {display, record})
            if (d)
                EXPECT_EQ(kx_direct_free(kx, d), KX_OK);
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    void open_board(const std::string &config)
    {
        kx = kxtest::open_reset(config);
        ASSERT_NE(kx, nullptr);
    }

    // The bytes of one frame of the jack's storage geometry.
    size_t frame_bytes(int jack)
    {
        kx_storage_info info{};
        EXPECT_EQ(kx_storage_status(kx, jack, nullptr, &info, sizeof info, KX_STORAGE_JACK), KX_OK);
        return info.buffersize;
    }

    kx_handle kx = nullptr;
    kx_direct_handle display = nullptr, record = nullptr;
};

TEST_F(DirectBoard, DisplayedFramesArriveOnTheInputAbove)
{
    ASSERT_EQ(kx_direct_init(kx, &display, "ZAQ", 0, 2, 0), KX_OK);
    ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ/VIDEO", 1, 1, 0), KX_OK);
    const size_t bytes = frame_bytes(0);
    ASSERT_GT(bytes, 0u);
    Buffer shown[2] = {aligned(bytes), aligned(bytes)};
    Buffer seen = aligned(bytes);
    for (int i = 0; i < 2; ++i) {
        for (size_t b = 0; b < bytes; ++b)
            shown[i].get()[b] = static_cast<uint8_t>(b * 7 + i * 91);
        ASSERT_EQ(kx_direct_bind_buffer(kx, display, i, shown[i].get(), static_cast<int>(bytes)),
                  KX_OK);
    }
    ASSERT_EQ(kx_direct_bind_buffer(kx, record, 0, seen.get(), static_cast<int>(bytes)), KX_OK);

    for (int i = 0; i < 2; ++i) {
        kx_direct_info shown_info{};
        shown_info.size = sizeof shown_info;
        ASSERT_EQ(kx_direct_display(kx, display, i, 0, &shown_info), KX_OK);
        bool arrived = false;
        for (int attempt = 0; attempt < 8 && !arrived; ++attempt) {
            kx_direct_info info{};
            info.size = sizeof info;
            ASSERT_EQ(kx_direct_record(kx, record, 0, 0, &info), KX_OK);
            arrived = std::memcmp(seen.get(), shown[i].get(), bytes) == 0;
            if (arrived)
                EXPECT_GT(info.dropped, shown_info.dropped); // recorded after it was shown
        }
        EXPECT_TRUE(arrived) << "frame " << i;
    }

    kx_direct_info status{};
    status.size = sizeof status;
    ASSERT_EQ(kx_direct_status(kx, display, &status), KX_OK);
    EXPECT_EQ(status.frames, 2);
    EXPECT_EQ(status.dropped, 0);
    ASSERT_EQ(kx_direct_status(kx, record, &status), KX_OK);
    EXPECT_GE(status.frames, 2);
}

// Audio bound beside the picture travels with the frame: 16 channels of
// 32-bit samples, interleaved, the samples of the frame's board time; an
// unfed input records the pattern's tone.
TEST_F(DirectBoard, BoundAudioTravelsWithTheFrame)
{
    ASSERT_EQ(kx_direct_init(kx, &display, "ZAQ", 0, 1, 0), KX_OK);
    ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ", 1, 1, 0), KX_OK);
    const size_t bytes = frame_bytes(0);
    constexpr size_t kAudioBytes = 4096 * 64;
    constexpr size_t kFrameAudio = 1920 * 64; // a PAL frame: 1920 samples of 16 channels
    Buffer shown = aligned(bytes), seen = aligned(bytes);
    Buffer played = aligned(kAudioBytes), heard = aligned(kAudioBytes);
    ASSERT_EQ(kx_direct_bind_buffer(kx, display, 0, shown.get(), static_cast<int>(bytes)), KX_OK);
    ASSERT_EQ(kx_direct_bind_audio(kx, display, 0, played.get(), static_cast<int>(kAudioBytes)),
              KX_OK);
    ASSERT_EQ(kx_direct_bind_buffer(kx, record, 0, seen.get(), static_cast<int>(bytes)), KX_OK);
    ASSERT_EQ(kx_direct_bind_audio(kx, record, 0, heard.get(), static_cast<int>(kAudioBytes)),
              KX_OK);

    std::memset(heard.get(), 0, kAudioBytes);
    ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
    const std::vector<uint8_t> silence(kFrameAudio, 0);
    EXPECT_NE(std::memcmp(heard.get(), silence.data(), kFrameAudio), 0) << "the pattern has a tone";

    std::memset(shown.get(), 0x5a, bytes);
    for (size_t b = 0; b < kAudioBytes; ++b)
        played.get()[b] = static_cast<uint8_t>(b * 13 + b / 4096);
    ASSERT_EQ(kx_direct_display(kx, display, 0, 0, nullptr), KX_OK);
    bool arrived = false;
    for (int attempt = 0; attempt < 8 && !arrived; ++attempt) {
        std::memset(heard.get(), 0, kAudioBytes);
        ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
        arrived = seen.get()[0] == 0x5a && seen.get()[bytes - 1] == 0x5a;
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(std::memcmp(heard.get(), played.get(), kFrameAudio), 0);
    EXPECT_EQ(std::memcmp(heard.get() + kFrameAudio, silence.data(), 64), 0)
        << "no more than the frame's samples";
}

TEST_F(DirectBoard, AnUnfedInputRecordsTheTestPattern)
{
    ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ", 1, 1, 0), KX_OK);
    const size_t bytes = frame_bytes(1);
    Buffer seen = aligned(bytes);
    std::memset(seen.get(), 0, bytes);
    ASSERT_EQ(kx_direct_bind_buffer(kx, record, 0, seen.get(), static_cast<int>(bytes)), KX_OK);
    kx_direct_timecode timecode{};
    timecode.size = sizeof timecode;
    ASSERT_EQ(kx_direct_bind_timecode(kx, record, 0, &timecode), KX_OK);
    ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
    size_t lit = 0;
    for (size_t b = 0; b < bytes; ++b)
        lit += seen.get()[b] != 0;
    EXPECT_GT(lit, bytes / 2);
    const uint32_t first = timecode.ltc;
    ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
    EXPECT_NE(timecode.ltc, first); // a running timecode
}

TEST_F(DirectBoard, DroppedOutputFramesAreCounted)
{
    TearDown();
    display = record = nullptr;
    open_board("state=none,clock=fast,drop_output=2");
    ASSERT_EQ(kx_direct_init(kx, &display, "ZAQ", 0, 1, 0), KX_OK);
    ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ", 1, 1, 0), KX_OK);
    const size_t bytes = frame_bytes(0);
    Buffer shown = aligned(bytes), seen = aligned(bytes);
    std::memset(shown.get(), 0x40, bytes);
    ASSERT_EQ(kx_direct_bind_buffer(kx, display, 0, shown.get(), static_cast<int>(bytes)), KX_OK);
    ASSERT_EQ(kx_direct_bind_buffer(kx, record, 0, seen.get(), static_cast<int>(bytes)), KX_OK);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(kx_direct_display(kx, display, 0, 0, nullptr), KX_OK);
        ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
    }
    kx_direct_info status{};
    status.size = KX_DIRECT_INFO_MIN_SIZE;
    ASSERT_EQ(kx_direct_status(kx, display, &status), KX_OK);
    EXPECT_EQ(status.dropped, 2);
    EXPECT_EQ(status.frames, 2);
}

TEST_F(DirectBoard, FaultsShowThroughTheRecordings)
{
    struct Case {
        const char *config;
        int result;
    };
    const Case cases[] = {
        {"state=none,clock=fast,signal_loss=2", KX_ERROR_INPUT_VIDEO_NOSIGNAL},
        {"state=none,clock=fast,fail_dma=1", KX_ERROR_TRANSFER},
    };
    for (const Case &c : cases) {
        TearDown();
        record = display = nullptr;
        open_board(c.config);
        ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ", 1, 1, 0), KX_OK);
        const size_t bytes = frame_bytes(1);
        Buffer seen = aligned(bytes);
        ASSERT_EQ(kx_direct_bind_buffer(kx, record, 0, seen.get(), static_cast<int>(bytes)), KX_OK);
        EXPECT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), c.result) << c.config;
        // The jack goes on working once the fault is gone.
        ASSERT_EQ(kx_debugoption(kx, "signal_loss=0"), KX_OK);
        EXPECT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK) << c.config;
    }
}

TEST_F(DirectBoard, BindingsFollowTheStorageGeometry)
{
    ASSERT_EQ(kx_direct_init(kx, &display, "ZAQ", 0, 2, 0), KX_OK);
    const size_t bytes = frame_bytes(0);
    Buffer host = aligned(bytes + kAlignment);
    EXPECT_EQ(kx_direct_bind_buffer(kx, display, 0, host.get() + 8, static_cast<int>(kAlignment)),
              KX_ERROR_BUFFER_NOTALIGNED);
    EXPECT_EQ(kx_direct_bind_buffer(kx, display, 0, host.get(), static_cast<int>(kAlignment) + 8),
              KX_ERROR_BUFFER_NOTALIGNED);
    // Bound smaller than a frame: the display refuses it.
    ASSERT_EQ(kx_direct_bind_buffer(kx, display, 0, host.get(), static_cast<int>(kAlignment)),
              KX_OK);
    EXPECT_EQ(kx_direct_display(kx, display, 0, 0, nullptr), KX_ERROR_BUFFERSIZE);
    EXPECT_EQ(kx_direct_record(kx, display, 0, 0, nullptr), KX_ERROR_WRONGMODE);
    Buffer audio = aligned(kAlignment);
    EXPECT_EQ(kx_direct_bind_audio(kx, display, 0, audio.get(), 100), KX_ERROR_BUFFER_NOTALIGNED);
    EXPECT_EQ(kx_direct_bind_audio(kx, display, 0, audio.get(), static_cast<int>(kAlignment)),
              KX_OK);
    // A failed display leaves the jack usable.
    ASSERT_EQ(kx_direct_unbind(kx, display, 0), KX_OK);
    ASSERT_EQ(kx_direct_bind_buffer(kx, display, 0, host.get(), static_cast<int>(bytes)), KX_OK);
    EXPECT_EQ(kx_direct_display(kx, display, 0, KX_DIRECT_FRAME_WAIT, nullptr), KX_OK);
}

TEST_F(DirectBoard, ARecordFreedIsRefusedAndTheJackClosed)
{
    ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ", 1, 1, 0), KX_OK);
    kx_direct_handle freed = record;
    ASSERT_EQ(kx_direct_free(kx, record), KX_OK);
    record = nullptr;
    kx_direct_info info{};
    info.size = sizeof info;
    EXPECT_EQ(kx_direct_free(kx, freed), KX_ERROR_DIRECT_INVALID);
    EXPECT_EQ(kx_direct_status(kx, freed, &info), KX_ERROR_DIRECT_INVALID);
    EXPECT_EQ(kx_direct_record(kx, freed, 0, 0, &info), KX_ERROR_DIRECT_INVALID);
    // With no instance left on the jack the transport refuses its requests.
    uint32_t block[16] = {64, KX_BLOCK_MARKER, 0, 0, 1, 7};
    EXPECT_EQ(tq_driver_call(kx, 150, block), KX_ERROR_DIRECT_CLOSED);
}

} // namespace
