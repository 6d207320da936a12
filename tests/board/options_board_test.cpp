/*
 * Drives the virtual board through the public calls and checks that options, queries, the tick
 * schedule and the transport settings agree with one another. A test usually writes through one
 * call, such as kx_videomode or kx_option_set, and reads the result back through another, by way
 * of the fixture's two helpers. The tests share no values, but within a test the order matters:
 * many first put in place a value that differs from the expected one, so that a call without
 * effect shows. Timed tests measure in board ticks, which advance at the frame rate of the mode,
 * so they set the mode first.
 */
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Both helpers work on the fixture's kx, so a test that closes the board must store the reopened
// handle in kx before it calls them again.
class BoardOptions : public kxtest::BoardTest {
protected:
    int query(int cmd, int par = 0)
    {
        // The start value matches no expected result, so a call that leaves it untouched also
        // fails the caller's comparison. EXPECT is used because gtest's ASSERT macros cannot
        // return from a function with a result.
        int value = -12345;
        EXPECT_EQ(kx_query(kx, cmd, par, &value), KX_OK) << "query " << cmd;
        return value;
    }
    int option(int code)
    {
        int value = -12345;
        EXPECT_EQ(kx_option_get(kx, code, &value), KX_OK) << "option " << code;
        return value;
    }
};

TEST_F(BoardOptions, VideomodeReadsBackThroughTheRasterQueries)
{
    struct RasterCase {
        uint32_t mode;
        int xsize, ysize, fps, interlace, segmented, dropframe, channels, bits;
    };
    // The rates are whole numbers even where dropframe is 1: mode 0x26 reads as 60 with dropframe
    // 1, mode 0x3a as 60 with dropframe 0.
    const RasterCase cases[] = {
        {0x00000000, 720, 576, 25, 2, 0, 0, 0, 32},   {0x04800001, 720, 486, 30, 2, 0, 1, 2, 16},
        {0x0060002d, 1920, 1080, 25, 1, 0, 0, 8, 32}, {0x00c00029, 1920, 1080, 24, 2, 1, 0, 4, 32},
        {0x4000003a, 1920, 1080, 60, 1, 0, 0, 0, 32}, {0x00000026, 1280, 720, 60, 1, 0, 1, 0, 32},
        {0x0000108c, 4096, 2160, 24, 1, 0, 1, 0, 32}, {0x000000c4, 4096, 2160, 30, 1, 0, 0, 0, 32},
    };
    for (const RasterCase &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(kx_videomode(kx, static_cast<int>(c.mode)), KX_OK);
        EXPECT_EQ(query(KX_QUERY_RASTER_XSIZE), c.xsize);
        EXPECT_EQ(query(KX_QUERY_RASTER_YSIZE), c.ysize);
        EXPECT_EQ(query(KX_QUERY_RASTER_FPS), c.fps);
        EXPECT_EQ(query(KX_QUERY_RASTER_INTERLACE), c.interlace);
        EXPECT_EQ(query(KX_QUERY_RASTER_SEGMENTED), c.segmented);
        EXPECT_EQ(query(KX_QUERY_RASTER_DROPFRAME), c.dropframe);
        EXPECT_EQ(query(KX_QUERY_STORAGE_XSIZE), c.xsize);
        EXPECT_EQ(query(KX_QUERY_STORAGE_YSIZE), c.ysize);
        EXPECT_EQ(query(KX_QUERY_RASTERID), static_cast<int>(c.mode & 0x1fff));
        // The mask drops the bits 0x04e00000, which do not read back as part of the mode; the
        // audio queries below show their effect. Mode 0x04800001 reads back as 0x00000001, with 2
        // channels of 16 bits.
        EXPECT_EQ(static_cast<uint32_t>(query(KX_QUERY_MODE_CURRENT)), c.mode & 0xfb1fffff);
        EXPECT_EQ(static_cast<uint32_t>(option(KX_OPTION_VIDEOMODE)), c.mode & 0xfb1fffff);
        EXPECT_EQ(query(KX_QUERY_AUDIOCHANNELS), c.channels);
        EXPECT_EQ(query(KX_QUERY_AUDIOBITS), c.bits);
    }
}

TEST_F(BoardOptions, UnknownRasterIsRefusedAndKeepsTheMode)
{
    ASSERT_EQ(kx_videomode(kx, 0x2d), KX_OK);
    // All three lie within the 0x1fff raster bits, so it is the raster itself that is refused. Bit
    // 0x1000 alone is no raster, although 0x108c is one.
    for (int mode : {7, 0x1fff, 0x1000}) {
        EXPECT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, mode), KX_ERROR_VIDEOMODE);
        EXPECT_EQ(kx_option_save(kx, KX_OPTION_VIDEOMODE, mode), KX_ERROR_VIDEOMODE);
        EXPECT_EQ(kx_option_setat(kx, KX_OPTION_VIDEOMODE, mode, 0), KX_ERROR_VIDEOMODE);
    }
    EXPECT_EQ(option(KX_OPTION_VIDEOMODE), 0x2d);
    EXPECT_EQ(query(KX_QUERY_MODE_AVAILABLE, 7), 0);
    // A bit above the raster field does not make a known raster unavailable.
    EXPECT_EQ(query(KX_QUERY_MODE_AVAILABLE, 0x4000002d), 1);
}

// What the board cannot take is refused as its other refusals are, set,
// saved or scheduled alike, and the value in force stays.
TEST_F(BoardOptions, ValuesOutsideWhatTheBoardSupportsAreRefused)
{
    ASSERT_EQ(kx_videomode(kx, 0x2d), KX_OK);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_AUDIOCHANNELS, 8), KX_OK);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 2), KX_OK);
    struct Case {
        int option, value, expected;
    };
    const Case cases[] = {
        {KX_OPTION_VIDEOMODE, INT32_MIN, KX_ERROR_VIDEOMODE},  // bottom-up storage
        {KX_OPTION_VIDEOMODE, 0x0000202d, KX_ERROR_VIDEOMODE}, // a bit without meaning
        {KX_OPTION_AUDIOCHANNELS, -1, KX_ERROR_PARAMETER},
        {KX_OPTION_AUDIOCHANNELS, 17, KX_ERROR_PARAMETER},
        {KX_OPTION_AUDIOBITS, 12, KX_ERROR_PARAMETER},
        {KX_OPTION_AUDIOBITS, 40, KX_ERROR_PARAMETER},
        {KX_OPTION_SYNCMODE, 5, KX_ERROR_PARAMETER},
        {KX_OPTION_RS422A, 3, KX_ERROR_PARAMETER},
        {KX_OPTION_VTRMASTER_PREROLL, -25, KX_ERROR_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.value);
        // Read afresh for each case, since the options differ; the comparison after the three
        // calls catches a refused value that was stored anyway.
        const int before = option(c.option);
        EXPECT_EQ(kx_option_set(kx, c.option, c.value), c.expected);
        EXPECT_EQ(kx_option_save(kx, c.option, c.value), c.expected);
        // Tick 0 is given, yet the refusal must come from this call itself and not later, when the
        // set would fall due.
        EXPECT_EQ(kx_option_setat(kx, c.option, c.value, 0), c.expected);
        EXPECT_EQ(option(c.option), before);
    }
    // INT32_MIN has only the top bit set. Its raster bits are 0, which is PAL and valid, so the
    // top bit alone makes the mode unavailable.
    EXPECT_EQ(query(KX_QUERY_MODE_AVAILABLE, INT32_MIN), 0);
    // The edges of the ranges are taken.
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_AUDIOCHANNELS, 16), KX_OK);
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_AUDIOBITS, 24), KX_OK);
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 4), KX_OK);
}

TEST_F(BoardOptions, SaveThenLoad)
{
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 2), KX_OK);
    ASSERT_EQ(kx_option_save(kx, KX_OPTION_SYNCMODE, 4), KX_OK);
    EXPECT_EQ(option(KX_OPTION_SYNCMODE), 2); // saving does not change the current value
    // A third value separates the two stores: current is now 3 and saved is 4, so reading 4 after
    // the load can only come from the saved set.
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 3), KX_OK);
    int loaded = 0;
    ASSERT_EQ(kx_option_load(kx, KX_OPTION_SYNCMODE, &loaded), KX_OK);
    EXPECT_EQ(loaded, 4);
    EXPECT_EQ(option(KX_OPTION_SYNCMODE), 4);
    EXPECT_EQ(query(KX_QUERY_SYNCMODE), 4);

    // The saved set outlives the handle.
    kx_close(kx);
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    // Moves the current value away from 4, so that the load below has something to change.
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 0), KX_OK);
    ASSERT_EQ(kx_option_load(kx, KX_OPTION_SYNCMODE, &loaded), KX_OK);
    EXPECT_EQ(loaded, 4);
}

TEST_F(BoardOptions, ScheduledOptionTakesEffectAtItsTick)
{
    ASSERT_EQ(kx_videomode(kx, 0x3a), KX_OK); // 60 frames a second
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 1), KX_OK);
    int now = query(KX_QUERY_TICK);
    int when = now + 6; // 100 ms
    ASSERT_EQ(kx_option_setat(kx, KX_OPTION_SYNCMODE, 3, when), KX_OK);
    // The option is read before the tick. If the tick read afterwards is still short of `when`,
    // the option was surely read in time and must be the old value; on a slow machine the check is
    // skipped.
    int before = option(KX_OPTION_SYNCMODE);
    if (query(KX_QUERY_TICK) - when < 0)
        EXPECT_EQ(before, 1);
    while (option(KX_OPTION_TICK) - when < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(option(KX_OPTION_SYNCMODE), 3);
    EXPECT_EQ(query(KX_QUERY_SYNCMODE), 3);

    // A tick already passed applies at once; sets due together apply in order.
    now = query(KX_QUERY_TICK);
    ASSERT_EQ(kx_option_setat(kx, KX_OPTION_SYNCOUT, 8, now - 2), KX_OK);
    ASSERT_EQ(kx_option_setat(kx, KX_OPTION_SYNCOUT, 9, now - 2), KX_OK);
    // The last call names the earliest tick. Ending at 7 shows that overdue sets apply in the
    // order of the calls; sorted by tick, 9 would win.
    ASSERT_EQ(kx_option_setat(kx, KX_OPTION_SYNCOUT, 7, now - 3), KX_OK);
    EXPECT_EQ(option(KX_OPTION_SYNCOUT), 7);
}

TEST_F(BoardOptions, TickAdvancesAtTheModesRate)
{
    ASSERT_EQ(kx_videomode(kx, 0x3a), KX_OK); // 60 frames a second
    int first = query(KX_QUERY_TICK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int second = query(KX_QUERY_TICK);
    // 200 ms at 60 frames a second is 12 ticks; one less is allowed because the two reads may fall
    // anywhere within a tick.
    EXPECT_GE(second - first, 11);
    EXPECT_LE(second - first, 120); // a loaded machine may oversleep
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_TICK, 0), KX_ERROR_NOTSUPPORTED);
}

TEST_F(BoardOptions, ScheduleHoldsALimitedNumberOfSets)
{
    int now = query(KX_QUERY_TICK);
    int result = KX_OK;
    int accepted = 0;
    // Stops at the first refusal; 100 is only a ceiling that keeps the loop finite if none comes.
    for (int i = 0; i < 100 && result == KX_OK; ++i) {
        // The tick lies far ahead, over an hour at 25 frames a second, so no entry falls due and
        // frees its place while the loop fills the schedule.
        result = kx_option_setat(kx, KX_OPTION_GAMMA, i, now + 100000);
        accepted += result == KX_OK;
    }
    EXPECT_EQ(result, KX_ERROR_RESOURCENOTAVAILABLE);
    EXPECT_GT(accepted, 0);
    // Still 0, so neither the accepted sets nor the refused one touched the value in force.
    EXPECT_EQ(option(KX_OPTION_GAMMA), 0);
}

TEST_F(BoardOptions, TraceOptionIsTheOpenReplysFlags)
{
    EXPECT_EQ(option(KX_OPTION_TRACE), 0);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_TRACE, KX_TRACE_SETUP), KX_OK);
    EXPECT_EQ(option(KX_OPTION_TRACE), KX_TRACE_SETUP);
    kx_close(kx);
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    // The flag was set through the previous handle, so it has to survive the close and come back
    // with the new one.
    EXPECT_EQ(option(KX_OPTION_TRACE), KX_TRACE_SETUP);
}

TEST_F(BoardOptions, DeviceQueries)
{
    EXPECT_EQ(query(KX_QUERY_VERSION_DRIVER), 0x11040305);
    EXPECT_EQ(query(KX_QUERY_DEVTYPE), 0);
    int alignment = query(KX_QUERY_DMAALIGNMENT);
    EXPECT_GT(alignment, 0);
    // True only for a power of two: 64 & 63 is 0, while 48 & 47 is 32.
    EXPECT_EQ(alignment & (alignment - 1), 0);
    EXPECT_GT(query(KX_QUERY_HW_MEMORYSIZE), 0);
    int temperature = query(KX_QUERY_TEMPERATURE);
    EXPECT_GE(temperature, 20);
    EXPECT_LE(temperature, 80);
    EXPECT_NE(query(KX_QUERY_SERIALNUMBER), 0);
    EXPECT_EQ(query(KX_QUERY_AUDIOFREQ), 48000);
    ASSERT_EQ(kx_videomode(kx, 0x00600000), KX_OK); // PAL, 8 channels of 32 bits
    // 48000 samples a second over 25 frames gives 1920 samples; with 8 channels of 4 bytes that is
    // 61440 bytes a tick.
    EXPECT_EQ(query(KX_QUERY_AUDIOSIZE_TICK), 1920 * 8 * 4);

    int value = -1;
    // Called directly, because the helper expects KX_OK. An unserved query answers differently
    // from the option code 256 below, which is a parameter error.
    EXPECT_EQ(kx_query(kx, 250, 0, &value), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(query(KX_QUERY_VALUE_AVAILABLE, 250), 0);
    EXPECT_EQ(query(KX_QUERY_VALUE_AVAILABLE, KX_QUERY_TEMPERATURE), 1);
    EXPECT_EQ(kx_option_set(kx, 256, 0), KX_ERROR_PARAMETER);
}

TEST_F(BoardOptions, TransportStateReadsBack)
{
    ASSERT_EQ(kx_preset(kx, 0x3f), KX_OK);
    ASSERT_EQ(kx_inpoint(kx, 100), KX_OK);
    ASSERT_EQ(kx_outpoint(kx, 200), KX_OK);
    // The 150 and the 2 come back through separate queries, as position 0 and as the repeat mode.
    // Positions 1 and 2 are the in and out points.
    ASSERT_EQ(kx_position(kx, 150, 1, 2, 0), KX_OK);
    ASSERT_EQ(kx_pulldown(kx, 1, 0x01000000), KX_OK);
    EXPECT_EQ(query(KX_QUERY_PRESET), 0x3f);
    EXPECT_EQ(query(KX_QUERY_TL_POSITION, 0), 150);
    EXPECT_EQ(query(KX_QUERY_TL_POSITION, 1), 100);
    EXPECT_EQ(query(KX_QUERY_TL_POSITION, 2), 200);
    EXPECT_EQ(query(KX_QUERY_REPEATMODE), 2);
    EXPECT_EQ(option(KX_OPTION_PULLDOWN_STARTLTC), 0x01000000);
    ASSERT_EQ(kx_goto(kx, 7), KX_OK);
    // Without a parameter the helper passes 0, the current position, which kx_goto has moved from
    // 150 to 7.
    EXPECT_EQ(query(KX_QUERY_TL_POSITION), 7);
}

TEST_F(BoardOptions, OptionMenuListsTheRasters)
{
    char label[KX_OPTION_MENU_LABELSIZE];
    int value = -1, mask = 0;
    ASSERT_EQ(kx_option_menu(kx, 0, 0, 0, label, sizeof label, &value, &mask, 0), KX_OK);
    EXPECT_STREQ(label, "PAL");
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mask, 0x1fff);
    // The value of the next entry is fed straight back as a video mode, so what the menu lists
    // must also be settable.
    ASSERT_EQ(kx_option_menu(kx, 0, 0, 1, label, sizeof label, &value, &mask, 0), KX_OK);
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, value), KX_OK);
    EXPECT_EQ(kx_option_menu(kx, 0, 0, 255, label, sizeof label, &value, &mask, 0),
              KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_option_menu(kx, 9, 0, 0, label, sizeof label, &value, &mask, 0),
              KX_ERROR_PARAMETER);
}

TEST_F(BoardOptions, ShortBlocksAreRefused)
{
    for (int command : {41, 71, 74, 81, 101}) {
        // The first word is the size of the block in bytes, four words of 4. The call goes to the
        // driver directly, so the block arrives exactly as built here.
        uint32_t block[4] = {16, KX_BLOCK_MARKER, 0, 0};
        EXPECT_EQ(tq_driver_call(kx, command, block), KX_ERROR_PARAMETER) << command;
    }
}

} // namespace
