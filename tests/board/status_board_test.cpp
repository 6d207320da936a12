// Status and jacks end to end on the virtual board.
#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

class BoardStatus : public testing::Test {
protected:
    void SetUp() override
    {
        kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        // The board keeps its state from one open to the next.
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK);
        ASSERT_EQ(kx_jack_memorysetup(kx, 0, nullptr, 0, nullptr, 0), KX_OK);
    }
    void TearDown() override { kx_close(kx); }

    // The description of raster index `index`, searched through the board's
    // list of rasters.
    bool find_raster(uint32_t index, kx_raster_info &found)
    {
        int count = 0;
        kx_raster_info info;
        if (kx_raster_status(kx, 0, &info, sizeof info, &count, 0) != KX_OK)
            return false;
        for (int id = 0; id < count; ++id) {
            if (kx_raster_status(kx, id, &info, sizeof info, nullptr, 0) != KX_OK)
                return false;
            if (info.rasterid == index) {
                found = info;
                return true;
            }
        }
        return false;
    }

    kx_handle kx = nullptr;
};

// BCD digits of a timecode word as a frame count at `fps`.
uint32_t frames_of(uint32_t tc, uint32_t fps)
{
    auto field = [tc](int shift) { return (tc >> shift & 0xf) + 10 * (tc >> (shift + 4) & 0xf); };
    return ((field(24) * 60 + field(16)) * 60 + field(8)) * fps + field(0);
}

TEST_F(BoardStatus, VideoModeReadsBackThroughStatusAndRasters)
{
    struct Case {
        uint32_t mode;
        uint32_t xsize, ysize, rate, millihz, colour, bits;
    };
    const Case cases[] = {
        {0, 720, 576, 25, 25000, 2, 8},
        {30 | 0x02000000, 1920, 1080, 30, 29970, 2, 10},
        {35 | 5 << 16, 1280, 720, 60, 60000, 4, 8},
        {4159 | 0x08000000 | 1 << 16, 1280, 720, 24, 23976, 5, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, static_cast<int>(c.mode)), KX_OK);
        kx_status_info status{};
        ASSERT_EQ(kx_status(kx, &status), KX_OK);
        const uint32_t *w = status.word;
        EXPECT_EQ(w[KX_STATUS_SIZE], 256u);
        EXPECT_EQ(w[2], c.mode);
        EXPECT_EQ(w[KX_STATUS_XSIZE], c.xsize);
        EXPECT_EQ(w[KX_STATUS_YSIZE], c.ysize);
        EXPECT_EQ(w[KX_STATUS_FRAMERATE], c.rate);
        EXPECT_EQ(w[KX_STATUS_FRAMERATE_MILLIHZ], c.millihz);
        EXPECT_EQ(w[KX_STATUS_COLORMODE], c.colour);
        EXPECT_EQ(w[KX_STATUS_BITDEPTH], c.bits);
        EXPECT_EQ(w[41], 0u); // the frame store is open to host transfers
        EXPECT_EQ(w[45], c.xsize);
        EXPECT_EQ(w[46], c.ysize);
        EXPECT_EQ(w[33], 512u); // MiB of board memory
        // The memory's frames, as a duration at the raster's rate.
        EXPECT_EQ(frames_of(w[KX_STATUS_DURATION], c.rate), w[48]);
        EXPECT_EQ(w[32], w[48] * (c.xsize * c.ysize * 2 * c.bits / 8) >> 10);
        // The emulated VTR answers, stopped at the start of its tape (in
        // drop-frame timecode at 29.97 and 59.94 Hz).
        const bool drop = c.millihz % 1000 != 0 && c.rate % 30 == 0;
        EXPECT_EQ(w[KX_STATUS_VTR_TIMECODE], drop ? 0x40u : 0u);
        EXPECT_EQ(w[KX_STATUS_VTR_ERROR], 0u);
        EXPECT_EQ(w[19], 1u);

        kx_raster_info raster{};
        ASSERT_TRUE(find_raster(c.mode & 0x1fff, raster));
        EXPECT_EQ(raster.xsize, c.xsize);
        EXPECT_EQ(raster.ysize, c.ysize);
        EXPECT_EQ(raster.fps, c.rate);
        EXPECT_EQ(raster.fractional, c.millihz % 1000 ? 1u : 0u);
        EXPECT_NE(raster.name[0], 0);
    }
}

TEST_F(BoardStatus, RasterListBounds)
{
    int count = 0;
    std::vector<uint8_t> buffer(400, 0xee);
    ASSERT_EQ(kx_raster_status(kx, 0, buffer.data(), 400, &count, 0), KX_OK);
    EXPECT_GT(count, 10);
    EXPECT_EQ(buffer[332], 0);
    EXPECT_EQ(buffer[399], 0);
    kx_raster_info pal;
    std::memcpy(&pal, buffer.data(), sizeof pal);
    EXPECT_EQ(pal.xsize, 720u);
    EXPECT_EQ(std::string(pal.name), "PAL");

    int after = 0;
    EXPECT_EQ(kx_raster_status(kx, static_cast<unsigned>(count), buffer.data(), 332, &after, 0),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(after, count);
}

TEST_F(BoardStatus, MonitorInformationIsAnEdid)
{
    std::vector<uint8_t> edid(300, 0xee);
    ASSERT_EQ(kx_monitorinfo(kx, 0, edid.data(), 300), KX_OK);
    const uint8_t header[] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    EXPECT_EQ(std::memcmp(edid.data(), header, sizeof header), 0);
    unsigned sum = 0;
    for (int i = 0; i < 128; ++i)
        sum += edid[i];
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(edid[126], 0); // no extensions: the second half is empty
    EXPECT_EQ(edid[200], 0);
    EXPECT_EQ(edid[256], 0xee); // at most 256 bytes are copied
    // Preferred timing 1920x1080.
    EXPECT_EQ(edid[56] | (edid[58] & 0xf0) << 4, 1920);
    EXPECT_EQ(edid[59] | (edid[61] & 0xf0) << 4, 1080);

    EXPECT_EQ(kx_monitorinfo(kx, 1, edid.data(), 128), KX_ERROR_RESOURCENOTAVAILABLE);
}

TEST_F(BoardStatus, TimecodeFeedbackRunsWithTheClock)
{
    kx_feedback_info output{}, input{};
    int tick = 0;
    ASSERT_EQ(kx_timecode_feedback(kx, &output, &input), KX_OK);
    ASSERT_EQ(kx_query(kx, KX_QUERY_TICK, 0, &tick), KX_OK);
    uint32_t fed = output.word[1];
    EXPECT_LE(static_cast<uint32_t>(tick) - fed, 2u);
    uint32_t tc = output.word[2];
    EXPECT_EQ(tc, output.word[4]);                             // LTC and VITC agree
    EXPECT_LT(tc & 0xff, 0x25u);                               // frames below 25 at PAL, valid BCD
    EXPECT_EQ(frames_of(tc, 25), fed / 2 % (24u * 3600 * 25)); // two fields a frame
    EXPECT_EQ(input.word[1], fed);
    EXPECT_EQ(input.word[2], 0u); // nothing feeds the input
}

TEST_F(BoardStatus, HardwareCheckPasses)
{
    kx_hwcheck_info check{};
    EXPECT_EQ(kx_hwverify(kx, &check, 0), KX_OK);
    EXPECT_EQ(check.word[0], 1u);
    EXPECT_EQ(check.word[1], 0u); // no failed checks
    EXPECT_GT(check.word[2], 20u);
    EXPECT_LT(check.word[2], 80u);
}

TEST_F(BoardStatus, RealTimeClockFollowsTheSystemClock)
{
    for (unsigned which : {KX_CLOCK_UTC, KX_CLOCK_LOCAL}) {
        kx_clock_info clock;
        time_t before = time(nullptr);
        ASSERT_EQ(kx_realtimeclock(kx, 0, &clock, which), KX_OK);
        std::tm parts{};
        parts.tm_year = static_cast<int>(clock.year) - 1900;
        parts.tm_mon = static_cast<int>(clock.month) - 1;
        parts.tm_mday = static_cast<int>(clock.day);
        parts.tm_hour = static_cast<int>(clock.hour);
        parts.tm_min = static_cast<int>(clock.minute);
        parts.tm_sec = static_cast<int>(clock.second);
        parts.tm_isdst = -1;
        time_t read = which == KX_CLOCK_UTC ? timegm(&parts) : mktime(&parts);
        EXPECT_LE(std::labs(read - before), 2) << which;
        EXPECT_EQ(static_cast<int>(clock.weekday), parts.tm_wday);
        EXPECT_LT(clock.microsecond, 1000000u);
        EXPECT_EQ(clock.reserved[0], 0u);
    }
    kx_clock_info clock;
    EXPECT_EQ(kx_realtimeclock(kx, 0, &clock, 5), KX_ERROR_PARAMETER);
}

TEST_F(BoardStatus, ShortBlocksAreRefused)
{
    for (int command : {17, 21, 26, 42, 64, 99, 100, 102, 106, 108, 128, 153}) {
        uint32_t block[5] = {20, KX_BLOCK_MARKER};
        EXPECT_EQ(tq_driver_call(kx, command, block), KX_ERROR_PARAMETER) << command;
    }
}

TEST_F(BoardStatus, JackNames)
{
    const char *names[] = {"out0", "in0", "out1", "in1"};
    for (int jack = 0; jack < 4; ++jack) {
        char name[32] = {};
        EXPECT_EQ(kx_jack_find(kx, jack, name, sizeof name, nullptr), KX_OK);
        EXPECT_EQ(std::string(name), names[jack]);
        int found = -1;
        char wanted[32];
        std::strcpy(wanted, names[jack]);
        EXPECT_EQ(kx_jack_find(kx, -1, wanted, sizeof wanted, &found), KX_OK);
        EXPECT_EQ(found, jack);
    }
    char name[32] = "out9";
    int found = -1;
    EXPECT_EQ(kx_jack_find(kx, -1, name, sizeof name, &found), KX_ERROR_JACK_INVALID);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(kx_jack_find(kx, 4, name, sizeof name, nullptr), KX_ERROR_JACK_INVALID);
}

TEST_F(BoardStatus, JackOptionsQueriesAndStatus)
{
    // A jack follows the card's video mode until it is given its own.
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 45), KX_OK);
    ASSERT_EQ(kx_jack_option_set(kx, 1, KX_OPTION_VIDEOMODE, 35), KX_OK);
    struct Case {
        int jack;
        int query;
        int value;
    };
    const Case cases[] = {
        {0, KX_QUERY_MODE_CURRENT, 45},   {0, KX_QUERY_RASTER_XSIZE, 1920},
        {0, KX_QUERY_RASTER_FPS, 25},     {0, KX_QUERY_RASTER_INTERLACE, 1},
        {1, KX_QUERY_MODE_CURRENT, 35},   {1, KX_QUERY_RASTER_XSIZE, 1280},
        {1, KX_QUERY_STORAGE_YSIZE, 720}, {1, KX_QUERY_RASTER_FPS, 60},
        {2, KX_QUERY_MODE_CURRENT, 45},   {3, KX_QUERY_AUDIOCHANNELS, 8},
        {3, KX_QUERY_AUDIOFREQ, 48000},   {1, KX_QUERY_INTERLACEID_VIDEO, 0},
    };
    for (const Case &c : cases) {
        int value = -1;
        EXPECT_EQ(kx_jack_query(kx, c.jack, c.query, 0, &value), KX_OK) << c.jack << "/" << c.query;
        EXPECT_EQ(value, c.value) << c.jack << "/" << c.query;
    }
    int value = 0;
    EXPECT_EQ(kx_jack_option_get(kx, 1, KX_OPTION_VIDEOMODE, &value), KX_OK);
    EXPECT_EQ(value, 35);
    EXPECT_EQ(kx_jack_query(kx, 0, KX_QUERY_TEMPERATURE, 0, &value), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_jack_option_set(kx, 0, KX_OPTION_GAMMA, 1), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_jack_option_set(kx, 0, KX_OPTION_VIDEOMODE, 4095), KX_ERROR_VIDEOMODE);
    EXPECT_EQ(kx_jack_option_set(kx, 7, KX_OPTION_VIDEOMODE, 0), KX_ERROR_JACK_INVALID);

    kx_jack_status_info status;
    ASSERT_EQ(kx_jack_status(kx, 0, &status), KX_OK);
    EXPECT_EQ(status.word[0], 272u);
    EXPECT_EQ(status.word[2], unsigned{KX_JACK_STATUS_OUTPUT | KX_JACK_STATUS_SIGNAL});
    EXPECT_EQ(status.word[3], unsigned{KX_JACK_DIRECTION_OUTPUT});
    ASSERT_EQ(kx_jack_status(kx, 1, &status), KX_OK);
    EXPECT_EQ(status.word[2], unsigned{KX_JACK_STATUS_SIGNAL}); // the pattern generator behind it
    EXPECT_EQ(status.word[3], unsigned{KX_JACK_DIRECTION_INPUT});
}

TEST_F(BoardStatus, JackMatrixRoundTrip)
{
    kx_jack_matrix_info set{};
    for (int i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
        set.coefficient[i] = (i - 9) * 0.125 + 1.0 / 3;
    set.param[0] = 7;
    set.param[1] = -8;
    ASSERT_EQ(kx_jack_matrix(kx, 2, 0, KX_JACK_MATRIX_V1, sizeof set, set.coefficient), KX_OK);
    kx_jack_matrix_info read{};
    ASSERT_EQ(kx_jack_matrix(kx, 2, 1, KX_JACK_MATRIX_V1, sizeof read, read.coefficient), KX_OK);
    for (int i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
        EXPECT_NEAR(read.coefficient[i], set.coefficient[i], 0.5 / 65536) << i;

    int ints[4] = {11, 12, 13, 14};
    ASSERT_EQ(kx_jack_matrix(kx, 2, 0, KX_JACK_MATRIX_V2, 16, reinterpret_cast<double *>(ints)),
              KX_OK);
    int back[4] = {};
    ASSERT_EQ(kx_jack_matrix(kx, 2, 1, KX_JACK_MATRIX_V2, 16, reinterpret_cast<double *>(back)),
              KX_OK);
    EXPECT_EQ(back[0], 11);
    EXPECT_EQ(back[1], 12);

    // Another jack keeps its identity matrix.
    ASSERT_EQ(kx_jack_matrix(kx, 0, 1, KX_JACK_MATRIX_V1, sizeof read, read.coefficient), KX_OK);
    EXPECT_EQ(read.coefficient[0], 1.0);
    EXPECT_EQ(read.coefficient[1], 0.0);
    EXPECT_EQ(kx_jack_matrix(kx, 9, 1, KX_JACK_MATRIX_V1, sizeof read, read.coefficient),
              KX_ERROR_JACK_INVALID);
}

struct MemoryView {
    kx_jack_memory_info records[4];
    void *info[4];
    MemoryView()
    {
        std::memset(records, 0, sizeof records);
        for (int i = 0; i < 4; ++i)
            info[i] = &records[i];
    }
};

TEST_F(BoardStatus, JackMemorySetup)
{
    // The default: four jacks sharing the memory equally.
    MemoryView view;
    int jacks = 0;
    ASSERT_EQ(kx_jack_memorysetup(kx, 1, view.info, 4, &jacks, 0), KX_OK);
    EXPECT_EQ(jacks, 4);
    uint32_t pal_frame = 720 * 576 * 2;
    for (int jack = 0; jack < 4; ++jack) {
        const kx_jack_memory_info &r = view.records[jack];
        EXPECT_EQ(r.usage, KX_JACK_USAGE_DEFAULT);
        EXPECT_EQ(r.share, 100);
        EXPECT_EQ(r.size_kb, 131072);
        EXPECT_EQ(r.offset_kb, 131072 * jack);
    }
    EXPECT_EQ(view.records[0].frames, static_cast<int>((128u << 20) / pal_frame));

    // Jack 0 takes three parts, jack 1 none; jacks 2 and 3 keep theirs.
    MemoryView setup;
    setup.records[0] = {KX_JACK_USAGE_VIDEO, 300, {}, {1, 2, 3, 4, 5, 6, 7}, {}, 0, 0, 0};
    setup.records[1] = {KX_JACK_USAGE_NONE, 100, {}, {}, {}, 0, 0, 0};
    ASSERT_EQ(kx_jack_memorysetup(kx, 0, setup.info, 2, &jacks, 0), KX_OK);
    MemoryView after;
    ASSERT_EQ(kx_jack_memorysetup(kx, 1, after.info, 4, nullptr, 0), KX_OK);
    EXPECT_EQ(after.records[0].usage, KX_JACK_USAGE_VIDEO);
    EXPECT_EQ(after.records[0].setup[6], 7);
    EXPECT_EQ(after.records[0].size_kb, 524288 * 3 / 5);
    EXPECT_EQ(after.records[1].size_kb, 0);
    EXPECT_EQ(after.records[1].frames, 0);
    EXPECT_EQ(after.records[2].size_kb, 524288 / 5);
    EXPECT_EQ(after.records[3].offset_kb, 524288 * 4 / 5);

    // A bad entry changes nothing; a setup of no jacks restores the default.
    MemoryView bad;
    bad.records[0] = {7, 100, {}, {}, {}, 0, 0, 0};
    EXPECT_EQ(kx_jack_memorysetup(kx, 0, bad.info, 1, nullptr, 0), KX_ERROR_PARAMETER);
    void *five[5] = {&setup.records[0], &setup.records[0], &setup.records[0], &setup.records[0],
                     &setup.records[0]};
    EXPECT_EQ(kx_jack_memorysetup(kx, 0, five, 5, nullptr, 0), KX_ERROR_JACK_INVALID);
    ASSERT_EQ(kx_jack_memorysetup(kx, 1, after.info, 4, nullptr, 0), KX_OK);
    EXPECT_EQ(after.records[0].share, 300);
    ASSERT_EQ(kx_jack_memorysetup(kx, 0, nullptr, 0, &jacks, 0), KX_OK);
    ASSERT_EQ(kx_jack_memorysetup(kx, 1, after.info, 4, nullptr, 0), KX_OK);
    EXPECT_EQ(after.records[0].usage, KX_JACK_USAGE_DEFAULT);
    EXPECT_EQ(after.records[1].size_kb, 131072);
}

} // namespace
