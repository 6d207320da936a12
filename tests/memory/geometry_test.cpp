#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kxtest::Answer;

constexpr unsigned kCommandJack = 102;
constexpr unsigned kCommandQuery = 74;

kx_storage_info offline(uint32_t mode, int *result = nullptr)
{
    kx_storage_info info;
    std::memset(&info, 0xcc, sizeof info);
    int r = kx_storage_status(nullptr, static_cast<int>(mode), nullptr, &info, sizeof info,
                              KX_STORAGE_OFFLINE);
    if (result)
        *result = r;
    return info;
}

TEST(StorageGeometry, OfflineModes)
{
    struct Case {
        uint32_t mode;
        uint32_t xsize, ysize, fps, interlace, colormode, layout, groupbytes, grouppixels,
            alignment, storagexsize, linesize, field1, field2;
    } cases[] = {
        // PAL, 8-bit 4:2:2 in field storage: two halves of 288 lines.
        {0, 720, 576, 25, 2, 2, 422, 4, 2, 4, 720, 1440, 1440 * 288, 1440 * 288},
        // 10-bit 4:2:2 at 1280 pixels: stored width padded to 6 pixels.
        {35 | 0x02000000, 1280, 720, 60, 1, 2, 422, 16, 6, 6, 1284, 3424, 3424 * 360, 3424 * 360},
        // 1035 lines: field 1 takes the smaller half.
        {33, 1920, 1035, 30, 2, 2, 422, 4, 2, 4, 1920, 3840, 3840 * 517, 3840 * 518},
        // Frame storage: all lines in field 1.
        {45 | 0x40000000 | 0x02000000, 1920, 1080, 25, 1, 2, 422, 16, 6, 6, 1920, 5120, 5529600, 0},
        // 16-bit RGBA (colour field 1).
        {45 | 1 << 16 | 0x09000000 | 0x40000000, 1920, 1080, 25, 1, 5, 1111, 8, 1, 1, 1920, 15360,
         15360 * 1080, 0},
        // Raster 10 carries 8-bit samples whatever the selector.
        {10 | 0x02000000, 960, 504, 30, 2, 2, 422, 4, 2, 6, 960, 1920, 1920 * 252, 1920 * 252},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        int result = -1;
        kx_storage_info info = offline(c.mode, &result);
        EXPECT_EQ(result, KX_OK);
        EXPECT_EQ(info.size, 348u);
        EXPECT_EQ(info.value, static_cast<int32_t>(c.mode));
        EXPECT_EQ(info.mode, c.mode);
        EXPECT_EQ(info.xsize, c.xsize);
        EXPECT_EQ(info.ysize, c.ysize);
        EXPECT_EQ(info.vfps, c.fps);
        EXPECT_EQ(info.framerate, c.fps);
        EXPECT_EQ(info.vinterlace, c.interlace);
        EXPECT_EQ(info.colormode, c.colormode);
        EXPECT_EQ(info.layout, c.layout);
        EXPECT_EQ(info.groupbytes, c.groupbytes);
        EXPECT_EQ(info.grouppixels, c.grouppixels);
        EXPECT_EQ(info.pixelalignment, c.alignment);
        EXPECT_EQ(info.storagexsize, c.storagexsize);
        EXPECT_EQ(info.storageysize, c.ysize);
        EXPECT_EQ(info.linesize, c.linesize);
        EXPECT_EQ(info.fieldsize[0], c.field1);
        EXPECT_EQ(info.fieldsize[1], c.field2);
        EXPECT_EQ(info.buffersize, c.field1 + c.field2);
        EXPECT_EQ(info.dmaalignment, 0u); // offline: no board, no alignment
    }
}

TEST(StorageGeometry, LayoutOffsetsAndPitches)
{
    // 8-bit 4:2:2 PAL in field storage, bottom-up.
    kx_storage_info info = offline(0x80000000);
    EXPECT_EQ(info.bottomup, 1u);
    EXPECT_EQ(info.pitch[0], -1440);
    EXPECT_EQ(info.pitch[1], -1440);
    EXPECT_EQ(info.fieldoffset[0], 287 * 1440);
    EXPECT_EQ(info.fieldoffset[1], 575 * 1440);
    EXPECT_EQ(info.offset[0], 2u);
    EXPECT_EQ(info.offset[1], 0u);
    EXPECT_EQ(info.offset[2], 4u);
    const uint32_t increments[4] = {4, 8, 8, 4};
    EXPECT_EQ(std::memcmp(info.increment, increments, sizeof increments), 0);
    EXPECT_EQ(info.storagefields, 2u);
    EXPECT_EQ(info.rasterclass, 0u);
    EXPECT_EQ(info.matrixclass, 0u);

    // NTSC in frame storage starts with a line of field 2.
    info = offline(1 | 0x40000000);
    EXPECT_EQ(info.fieldorder, 1u);
    EXPECT_EQ(info.dropframe, 1u);
    EXPECT_EQ(info.fieldoffset[0], 1440);
    EXPECT_EQ(info.fieldoffset[1], 0);
    info = offline(1 | 0x40000000 | 0x80000000);
    EXPECT_EQ(info.fieldoffset[0], 484 * 1440);
    EXPECT_EQ(info.fieldoffset[1], 485 * 1440);

    // RGB at 8 bits: three components, an RGB matrix.
    info = offline(45 | 4 << 16);
    EXPECT_EQ(info.layout, 111u);
    EXPECT_EQ(info.components, 3u);
    EXPECT_EQ(info.rgbformat, 1u);
    EXPECT_EQ(info.matrixclass, 3u);
    EXPECT_EQ(info.offset[0], 1u);
    EXPECT_EQ(info.offset[2], 2u);
    EXPECT_EQ(info.rasterclass, 1u);
}

TEST(StorageGeometry, UnknownRasterColourFieldAndLayout)
{
    int result = 0;
    kx_storage_info info = offline(7, &result);
    EXPECT_EQ(result, KX_ERROR_WRONGMODE);
    EXPECT_EQ(info.size, 348u);
    EXPECT_EQ(info.xsize, 0u);
    EXPECT_EQ(info.storagefields, 2u); // step 9 ran
    EXPECT_EQ(info.bitspercomponent, 8u);
    EXPECT_EQ(info.layout, 0u); // the layout steps did not
    EXPECT_EQ(info.linesize, 0u);

    info = offline(8 << 16, &result);
    EXPECT_EQ(result, KX_ERROR_PARAMETER);
    EXPECT_EQ(info.xsize, 720u);
    EXPECT_EQ(info.layout, 0u);

    // Colour field 24 has no layout of its own: the record is complete from
    // its 8/4 row and the result says so.
    info = offline(24 << 16, &result);
    EXPECT_EQ(result, KX_ERROR_PROGRAM);
    EXPECT_EQ(info.colormode, 23u);
    EXPECT_EQ(info.groupbytes, 8u);
    EXPECT_EQ(info.grouppixels, 4u);
    EXPECT_EQ(info.linesize, 1440u);
}

TEST(StorageGeometry, OverridesFromTheInputRecord)
{
    kx_storage_info pin{};
    pin.xsize = 1000;
    pin.ysize = 100;
    pin.storagexsize = 0;
    pin.storageysize = 110;
    pin.bitspercomponent = 10;
    kx_storage_info out;
    ASSERT_EQ(kx_storage_status(nullptr, 0, &pin, &out, sizeof out,
                                KX_STORAGE_OFFLINE | KX_STORAGE_XSIZE | KX_STORAGE_YSIZE |
                                    KX_STORAGE_BITS),
              KX_OK);
    EXPECT_EQ(out.xsize, 1000u);
    EXPECT_EQ(out.storagexsize, 1000u);
    EXPECT_EQ(out.ysize, 100u);
    EXPECT_EQ(out.storageysize, 110u);
    EXPECT_EQ(out.bitspercomponent, 10u);
    EXPECT_EQ(out.sampleformat, 0x008u); // the mode's format stays
    EXPECT_EQ(out.pixelalignment, 4u);
    EXPECT_EQ(out.groupbytes, 16u); // but the layout follows the bits
    EXPECT_EQ(out.linesize, 16u * 1000 / 6);
}

TEST(StorageGeometry, RefusalsLeaveTheRecordUntouched)
{
    kx_storage_info in{}, out;
    struct Case {
        const char *what;
        const kx_storage_info *pin;
        kx_storage_info *pout;
        int size;
        int flags;
    } cases[] = {
        {"offline and jack", nullptr, &out, 348, KX_STORAGE_OFFLINE | KX_STORAGE_JACK},
        {"xsize from no record", nullptr, &out, 348, KX_STORAGE_OFFLINE | KX_STORAGE_XSIZE},
        {"bits from no record", nullptr, &out, 348, KX_STORAGE_OFFLINE | KX_STORAGE_BITS},
        {"size 347", nullptr, &out, 347, KX_STORAGE_OFFLINE},
        {"negative size", nullptr, &out, -1, KX_STORAGE_OFFLINE},
        {"in equals out", &out, &out, 348, KX_STORAGE_OFFLINE},
        {"no out", &in, nullptr, 348, KX_STORAGE_OFFLINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&out, 0xcc, sizeof out);
        EXPECT_EQ(kx_storage_status(nullptr, 0, c.pin, c.pout, c.size, c.flags),
                  KX_ERROR_PARAMETER);
        EXPECT_EQ(out.size, 0xccccccccu);
    }
    // Online needs a handle.
    EXPECT_EQ(kx_storage_status(nullptr, 0, nullptr, &out, 348, 0), KX_ERROR_KXNULL);
    // A bigger record is cleared to its end.
    std::vector<uint8_t> big(400, 0xcc);
    ASSERT_EQ(kx_storage_status(nullptr, 0, nullptr,
                                reinterpret_cast<kx_storage_info *>(big.data()), 400,
                                KX_STORAGE_OFFLINE),
              KX_OK);
    EXPECT_EQ(big[399], 0);
}

// Online on a board without the alignment query: alignment 8, and the
// sizes rounded to it.
TEST(StorageGeometryOnline, BoardWithoutAlignmentQuery)
{
    kxtest::RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    const uint32_t mode = 45 | 0x40000000 | 0x02000000;
    auto jack = [](uint32_t value) { return Answer{KX_OK, {{12, value}}}; };
    driver.script(jack(mode));  // mode
    driver.script(jack(0));     // interlace id
    driver.script(jack(16));    // audio channels
    driver.script(jack(32));    // audio bits
    driver.script(jack(48000)); // audio frequency
    for (int i = 0; i < 4; ++i)
        driver.script(KX_OK);               // kx_status
    driver.script(KX_ERROR_NOTIMPLEMENTED); // no alignment query
    for (uint32_t value : {1920u, 1080u, 25u, 1u, 0u, 0u, 0u})
        driver.script(jack(value));
    kx_storage_info info;
    ASSERT_EQ(kx_storage_status(kx, 3, nullptr, &info, sizeof info, KX_STORAGE_JACK), KX_OK);
    EXPECT_EQ(info.dmaalignment, 8u);
    EXPECT_EQ(info.linesize, 5120u);
    EXPECT_EQ(info.fieldsize[0], 5529600u);
    EXPECT_EQ(info.audiochannels, 16u);
    EXPECT_EQ(info.audiobits, 32u);
    EXPECT_EQ(info.audiofreq, 48000u);
    EXPECT_EQ(info.value, 3);
    // The jack queries all asked jack 3.
    auto queries = driver.sent(kCommandJack);
    ASSERT_EQ(queries.size(), 12u);
    for (const auto &q : queries)
        EXPECT_EQ(q.word(5), 3u);
    EXPECT_EQ(driver.sent(kCommandQuery).size(), 1u);

    // A failing raster query ends the record at step 9 with its code.
    driver.clear();
    for (uint32_t value : {mode, 0u, 16u, 32u, 48000u})
        driver.script(jack(value));
    for (int i = 0; i < 4; ++i)
        driver.script(KX_OK);
    driver.script(Answer{KX_OK, {{6, 64}}}); // alignment 64
    driver.script(jack(1920));
    driver.script(KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_storage_status(kx, 0, nullptr, &info, sizeof info, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(info.xsize, 1920u);
    EXPECT_EQ(info.ysize, 0u);
    EXPECT_EQ(info.dmaalignment, 64u);
    EXPECT_EQ(info.layout, 0u);
    kx_close(kx);
}

// The virtual board answers its raster queries from the raster table the
// offline geometry uses: online and offline agree on every known raster.
TEST(StorageGeometryBoard, OnlineAgreesWithOffline)
{
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    int alignment = 0;
    ASSERT_EQ(kx_query(kx, KX_QUERY_DMAALIGNMENT, 0, &alignment), KX_OK);
    int rasters = 0;
    kx_raster_info raster;
    ASSERT_EQ(kx_raster_status(kx, 0, &raster, sizeof raster, &rasters, 0), KX_OK);
    ASSERT_GT(rasters, 100);
    for (int id = 0; id < rasters; ++id) {
        ASSERT_EQ(kx_raster_status(kx, static_cast<unsigned>(id), &raster, sizeof raster, nullptr,
                                   0),
                  KX_OK);
        for (uint32_t format : {0u, 0x02000000u | 0x40000000u, 0x09000000u | 4u << 16}) {
            const uint32_t mode = raster.rasterid | format;
            SCOPED_TRACE(mode);
            ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, static_cast<int>(mode)), KX_OK);
            kx_storage_info online, off;
            ASSERT_EQ(kx_storage_status(kx, 0, nullptr, &online, sizeof online, 0), KX_OK);
            kx_storage_info pin{};
            pin.bitspercomponent = online.bitspercomponent;
            ASSERT_EQ(kx_storage_status(nullptr, static_cast<int>(mode), &pin, &off, sizeof off,
                                        KX_STORAGE_OFFLINE | KX_STORAGE_BITS),
                      KX_OK);
            EXPECT_EQ(online.xsize, off.xsize);
            EXPECT_EQ(online.ysize, off.ysize);
            EXPECT_EQ(online.vfps, off.vfps);
            EXPECT_EQ(online.vinterlace, off.vinterlace);
            EXPECT_EQ(online.dropframe, off.dropframe);
            EXPECT_EQ(online.storagexsize, off.storagexsize);
            EXPECT_EQ(online.linesize, off.linesize);
            EXPECT_EQ(online.dmaalignment, static_cast<uint32_t>(alignment));
            const uint32_t a = online.dmaalignment;
            EXPECT_EQ(online.fieldsize[0], (off.fieldsize[0] + a - 1) / a * a);
        }
    }
    kx_option_set(kx, KX_OPTION_VIDEOMODE, 0);
    kx_close(kx);
}

} // namespace
