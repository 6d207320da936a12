// Status commands of the virtual board: the configuration (17), mode (21)
// and raster (42) blocks, raster descriptions (64), monitor
// information (99), timecode feedback (100), the hardware check (108) and
// the real-time clock (128).
#include "board/clock.h"
#include "board/command.h"
#include "board/control/options.h"
#include "board/control/raster.h"
#include "board/memory/frame_store.h"
#include "board/stream/pattern.h"
#include "control/protocol.h"
#include "zaqoem/options.h"
#include "zaqoem/status.h"

#include <sys/time.h>

#include <array>
#include <cstring>
#include <ctime>
#include <iterator>

namespace kx::board {

namespace {

using namespace control::protocol;

constexpr uint32_t kMemoryBytes = 512u << 20;
constexpr uint32_t kMemoryMiB = kMemoryBytes >> 20;
constexpr uint32_t kLinePitchAlignment = 256;

uint32_t videomode(const CardState &card) { return option_value(card, KX_OPTION_VIDEOMODE); }

// The board's colour code of the colour field of a mode word: the code the
// raster block reports, so that the status record names the mode's colour
// mode. Fields without a code of their own report 0.
uint32_t colour_code(uint32_t videomode)
{
    static constexpr uint8_t kCodes[32] = {
        0, 5, 2, 8, 4,  1, 6, 7, 0,  0, 0, 16, 17, 18, 19, 20,
        0, 0, 0, 0, 25, 0, 0, 0, 23, 0, 0, 26, 24, 22, 0,  0,
    };
    return kCodes[videomode >> 16 & 0x1f];
}

// Whole samples per line and lines per frame of the signal around the
// active picture.
struct Totals {
    uint32_t samples, lines;
};

Totals totals(const RasterInfo &raster)
{
    switch (raster.ysize) {
    case 576: return {864, 625};
    case 486: return {858, 525};
    case 720: return {raster.fps == 50 || raster.fps == 25 ? 1980u : 1650u, 750};
    case 1080:
        return {raster.fps == 25 || raster.fps == 50 ? 2640u
                : raster.fps == 24                   ? 2750u
                                                     : 2200u,
                1125};
    }
    return {raster.xsize + raster.xsize / 8, raster.ysize + raster.ysize / 24};
}

int config_command(Card &card, Block &block)
{
    if (!block.holds(kConfigBytes))
        return KX_ERROR_PARAMETER;
    block.set(kConfigCard, card.index);
    block.set(kConfigJacks, kBoardJacks);
    block.set(kConfigMemoryMiB, kMemoryMiB);
    return KX_OK;
}

int mode_command(Card &card, Block &block)
{
    if (!block.holds(kModeBytes))
        return KX_ERROR_PARAMETER;
    const RasterInfo &raster = current_raster(card.state);
    block.set(kModeVideoMode, videomode(card.state));
    block.set(kModeSync, option_value(card.state, KX_OPTION_SYNCMODE));
    block.set(kModeIoMode, option_value(card.state, KX_OPTION_IOMODE));
    block.set(kModeXsize, raster.xsize);
    block.set(kModeYsize, raster.ysize);
    block.set(kModeRate, raster.fps);
    block.set(kModeAudioChannels, option_value(card.state, KX_OPTION_AUDIOCHANNELS));
    block.set(kModeFractional, raster.fractional ? 1 : 0);
    return KX_OK;
}

int raster_command(Card &card, Block &block)
{
    if (!block.holds(kRasterBytes))
        return KX_ERROR_PARAMETER;
    uint32_t mode = videomode(card.state);
    const RasterInfo &raster = current_raster(card.state);
    Totals total = totals(raster);
    uint32_t frame = frame_bytes(raster.xsize, raster.ysize, mode);
    uint32_t line = static_cast<uint32_t>(uint64_t{raster.xsize} * 2 * mode_bit_depth(mode) / 8);
    block.set(kRasterTotalSamples, total.samples);
    block.set(kRasterTotalLines, total.lines);
    block.set(kRasterFields, raster.interlace ? 2 : 1);
    block.set(kRasterSegmented, raster.segmented ? 1 : 0);
    block.set(kRasterFrameBytes, frame);
    block.set(kRasterMemoryBytes, kMemoryBytes);
    block.set(kRasterColour, colour_code(mode));
    block.set(kRasterBitDepth, mode_bit_depth(mode));
    block.set(kRasterRate, raster.fps);
    block.set(kRasterLinePitch,
              (line + kLinePitchAlignment - 1) / kLinePitchAlignment * kLinePitchAlignment);
    block.set(kRasterBottomUp, mode >> 31);
    describe_store(card.state, block); // frames, geometry and formats of the frame store
    return KX_OK;
}

// Raster descriptions by their position in the board's table; the number
// of rasters is answered whatever the id.
int raster_info_command(Card &, Block &block)
{
    if (!block.holds(kRasterInfoBytes))
        return KX_ERROR_PARAMETER;
    unsigned count = 0;
    while (raster_at(count))
        ++count;
    block.set(kRasterInfoCount, count);
    const RasterInfo *raster = raster_at(block.get(kRasterInfoId));
    if (!raster)
        return KX_ERROR_PARAMETER;
    kx_raster_info info{};
    info.rasterid = raster->index;
    info.xsize = raster->xsize;
    info.ysize = raster->ysize;
    info.fps = raster->fps;
    info.fractional = raster->fractional;
    info.interlace = raster->interlace ? 2 : 1;
    info.segmented = raster->segmented;
    info.bitdepth = raster->bit_depth;
    std::strncpy(info.name, raster->name, sizeof info.name - 1);
    block.put(kRasterInfoOffset, &info, sizeof info);
    return KX_OK;
}

// The EDID of the monitor on the first output: a 1920x1080 60 Hz display.
std::array<uint8_t, 128> monitor_edid()
{
    std::array<uint8_t, 128> edid{};
    const uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::memcpy(edid.data(), header, sizeof header);
    // Maker "VBM" in three 5-bit letters, product 0x0001, serial 1.
    uint16_t maker = static_cast<uint16_t>(('V' - '@') << 10 | ('B' - '@') << 5 | ('M' - '@'));
    edid[8] = static_cast<uint8_t>(maker >> 8);
    edid[9] = static_cast<uint8_t>(maker);
    edid[10] = 0x01;
    edid[12] = 0x01;
    edid[16] = 1;  // week
    edid[17] = 34; // year - 1990
    edid[18] = 1;  // structure version 1.4
    edid[19] = 4;
    edid[20] = 0xa5; // digital, 8 bits per colour, DisplayPort-style input
    edid[21] = 53;   // 53 x 30 cm
    edid[22] = 30;
    edid[23] = 120;  // gamma 2.2
    edid[24] = 0x06; // RGB colour, preferred timing first
    const uint8_t chromaticity[] = {0xee, 0x95, 0xa3, 0x54, 0x4c, 0x99, 0x26, 0x0f, 0x50, 0x54};
    std::memcpy(&edid[25], chromaticity, sizeof chromaticity);
    edid[35] = 0x21; // 640x480 and 800x600 at 60 Hz
    edid[36] = 0x08;
    for (size_t i = 38; i < 54; i += 2) { // no standard timings
        edid[i] = 0x01;
        edid[i + 1] = 0x01;
    }
    // Preferred timing: 1920x1080 at 60 Hz, 148.5 MHz.
    const uint8_t timing[] = {0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58,
                              0x2c, 0x45, 0x00, 0x13, 0x2b, 0x21, 0x00, 0x00, 0x1e};
    std::memcpy(&edid[54], timing, sizeof timing);
    // Range limits: 56-76 Hz, 30-83 kHz, 170 MHz.
    const uint8_t limits[] = {0x00, 0x00, 0x00, 0xfd, 0x00, 0x38, 0x4c, 0x1e, 0x53,
                              0x11, 0x00, 0x0a, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(&edid[72], limits, sizeof limits);
    const uint8_t name[] = {0x00, 0x00, 0x00, 0xfc, 0x00, 'V', 'i', 'r',  't',
                            'u',  'a',  'l',  ' ',  'M',  'o', 'n', 0x0a, 0x20};
    std::memcpy(&edid[90], name, sizeof name);
    const uint8_t serial[] = {0x00, 0x00, 0x00, 0xff, 0x00, '0',  '0',  '0',  '0',
                              '0',  '1',  0x0a, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(&edid[108], serial, sizeof serial);
    edid[126] = 0; // no extension blocks
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + edid[i]);
    edid[127] = static_cast<uint8_t>(0x100 - sum);
    return edid;
}

constexpr unsigned kMonitors = 1;

int monitor_info_command(Card &, Block &block)
{
    if (!block.holds(kMonitorInfoBytes))
        return KX_ERROR_PARAMETER;
    if (block.get(kMonitorInfoId) >= kMonitors)
        return KX_ERROR_RESOURCENOTAVAILABLE;
    std::array<uint8_t, 128> edid = monitor_edid();
    block.put(kMonitorInfoOffset, edid.data(), edid.size());
    return KX_OK;
}

// Each path's feedback: word 0 the tick, then LTC, LTC user bits, VITC and
// VITC user bits. The output path counts with the board's clock; nothing
// feeds the input, so its timecodes stay 0.
int feedback_command(Card &card, Block &block)
{
    if (!block.holds(kFeedbackBytes))
        return KX_ERROR_PARAMETER;
    const RasterInfo &raster = current_raster(card.state);
    uint64_t tick = current_tick(card);
    uint32_t timecode = pattern_timecode(raster, tick);
    block.set(kFeedbackOutput, static_cast<uint32_t>(tick));
    block.set(kFeedbackOutput + 1, timecode);
    block.set(kFeedbackOutput + 3, timecode);
    block.set(kFeedbackInput, static_cast<uint32_t>(tick));
    return KX_OK;
}

// The hardware check: failed-check bits, temperature (degrees Celsius),
// core voltage (mV), fan speed (rpm) and the memory tested (MiB).
int hwcheck_command(Card &, Block &block)
{
    if (!block.holds(kHwCheckBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t words[] = {0, 44, 1502, 4200, kMemoryMiB};
    for (size_t i = 0; i < std::size(words); ++i)
        block.set(kHwCheckFirst + i, words[i]);
    return KX_OK;
}

// The clock: 'which' KX_CLOCK_UTC or KX_CLOCK_LOCAL. A system clock before
// 2000 has not been set, and is reported as a wrong time.
int clock_command(Card &, Block &block)
{
    if (!block.holds(kClockBytes))
        return KX_ERROR_PARAMETER;
    uint32_t which = block.get(kClockWhich);
    if (which != KX_CLOCK_UTC && which != KX_CLOCK_LOCAL)
        return KX_ERROR_PARAMETER;
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm parts{};
    bool converted =
        which == KX_CLOCK_UTC ? gmtime_r(&now.tv_sec, &parts) : localtime_r(&now.tv_sec, &parts);
    if (!converted)
        return KX_ERROR_WRONG_TIME;
    const uint32_t fields[] = {
        static_cast<uint32_t>(parts.tm_year + 1900), static_cast<uint32_t>(parts.tm_mon + 1),
        static_cast<uint32_t>(parts.tm_mday),        static_cast<uint32_t>(parts.tm_wday),
        static_cast<uint32_t>(parts.tm_hour),        static_cast<uint32_t>(parts.tm_min),
        static_cast<uint32_t>(parts.tm_sec),         static_cast<uint32_t>(now.tv_usec),
    };
    for (size_t i = 0; i < std::size(fields); ++i)
        block.set(kClockFirst + i, fields[i]);
    return parts.tm_year + 1900 < 2000 ? KX_ERROR_WRONG_TIME : KX_OK;
}

const CommandRegistration rows{
    {command::kConfig, config_command},
    {command::kMode, mode_command},
    {command::kRaster, raster_command},
    {command::kRasterInfo, raster_info_command},
    {command::kMonitorInfo, monitor_info_command},
    {command::kFeedback, feedback_command},
    {command::kHwCheck, hwcheck_command},
    {command::kClock, clock_command},
};

} // namespace

} // namespace kx::board
