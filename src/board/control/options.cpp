// Options and queries of the virtual board: option set, get, load and save
// (command 71), scheduled option sets (101), queries (74) and the option
// menus (81).
#include "board/control/options.h"

#include "board/clock.h"
#include "board/memory/store.h"
#include "board/command.h"
#include "board/control/raster.h"
#include "board/vtr/vtr.h"
#include "control/protocol.h"
#include "vtr/protocol.h"
#include "zaqoem/options.h"
#include "zaqoem/vtr.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace kx::board {

namespace {

using namespace control::protocol;
namespace parameter = vtr::protocol::parameter;

bool kept(unsigned option) { return option < kOptionCodes; }

// Wrap-safe: a scheduled set is due once the tick has reached its tick.
int32_t ticks_since(uint32_t tick, uint32_t when) { return static_cast<int32_t>(tick - when); }

// The tick scheduled sets fall due against (a scheduled video mode changes
// how fast later ticks come, not its own deadline).
uint32_t committed_tick(const Card &card) { return static_cast<uint32_t>(current_tick(card)); }

// The due scheduled sets in the order they take effect: by tick, then by
// arrival.
unsigned due_sets(const CardState &card, uint32_t tick,
                  const ScheduledOption *(&due)[kScheduledOptions])
{
    unsigned count = 0;
    for (const ScheduledOption &entry : card.options.scheduled)
        if (entry.pending && ticks_since(tick, entry.when) >= 0)
            due[count++] = &entry;
    std::sort(due, due + count, [tick](const ScheduledOption *a, const ScheduledOption *b) {
        int32_t age_a = ticks_since(tick, a->when);
        int32_t age_b = ticks_since(tick, b->when);
        return age_a != age_b ? age_a > age_b : a->sequence < b->sequence;
    });
    return count;
}

// Makes every scheduled set that has come due take effect.
void apply_due_options(Card &card)
{
    const ScheduledOption *due[kScheduledOptions];
    unsigned count = due_sets(card.state, committed_tick(card), due);
    for (unsigned i = 0; i < count; ++i) {
        ScheduledOption &entry = const_cast<ScheduledOption &>(*due[i]);
        set_option_value(card.state, entry.option, entry.value);
        entry.pending = 0;
    }
}

constexpr uint32_t kMaxAudioChannels = 16;

// The largest value of each option whose values the board counts or
// enumerates (0 is always allowed); options not listed take any value.
struct OptionLimit {
    unsigned option;
    uint32_t largest;
};
constexpr OptionLimit kOptionLimits[] = {
    {KX_OPTION_AUDIOCHANNELS, kMaxAudioChannels},
    {KX_OPTION_AUDIOBITS, 32},
    {KX_OPTION_SYNCMODE, 4},   // the sync modes of the option menu
    {KX_OPTION_INPUTPORT, 4},  // sdi, analog, sdi2, dvi, sdi3
    {KX_OPTION_OUTPUTPORT, 2}, // default, swapped, mirror
    {KX_OPTION_IOSPEED, 4},
    {KX_OPTION_CROPPINGMODE, 2},
    {KX_OPTION_RS422A, 2}, // none, master, slave
    {KX_OPTION_RS422B, 2},
    {KX_OPTION_RS422C, 2},
    {KX_OPTION_RS422D, 2},
    {KX_OPTION_VTRMASTER_PREROLL, INT32_MAX}, // frames: never negative
    {KX_OPTION_VTRMASTER_POSTROLL, INT32_MAX},
    {KX_OPTION_VTRMASTER_TCTYPE, KX_VTRMASTER_TC_TIMER},
};

// Mode word bits the board has no meaning for, and bottom-up storage
// (frames are stored top-down only).
constexpr uint32_t kUnknownModeBits = 0x0000e000;
constexpr uint32_t kBottomUpMode = 0x80000000;

bool mode_supported(uint32_t mode)
{
    return raster_of_mode(mode) && (mode & (kUnknownModeBits | kBottomUpMode)) == 0;
}

} // namespace

// Checks a value before it is set or saved: a value the board cannot take
// is refused as a bad parameter, a video mode it cannot run as a bad mode.
int check_option_value(unsigned option, uint32_t value)
{
    if (!kept(option))
        return KX_ERROR_PARAMETER;
    if (option == KX_OPTION_TICK)
        return KX_ERROR_NOTSUPPORTED; // the frame clock runs by itself
    if (option == KX_OPTION_VIDEOMODE)
        return mode_supported(value) ? KX_OK : KX_ERROR_VIDEOMODE;
    if (option == KX_OPTION_AUDIOBITS && value % 8 != 0)
        return KX_ERROR_PARAMETER;
    for (const OptionLimit &limit : kOptionLimits)
        if (limit.option == option && value > limit.largest)
            return KX_ERROR_PARAMETER;
    return KX_OK;
}

namespace {

uint32_t read_option(const Card &card, unsigned option)
{
    switch (option) {
    case KX_OPTION_TRACE: return card.state.diag.next_open_trace(card.config.trace);
    case KX_OPTION_TICK: return static_cast<uint32_t>(current_tick(card));
    }
    return option_value(card.state, option);
}

void write_option(Card &card, unsigned option, uint32_t value)
{
    if (option == KX_OPTION_TRACE)
        card.state.diag.override_trace(value);
    set_option_value(card.state, option, value);
}

int option_command(Card &card, Block &block)
{
    if (!block.holds(kOptionBytes))
        return KX_ERROR_PARAMETER;
    apply_due_options(card);
    uint32_t operation = block.get(kOptionOperation);
    uint32_t option = block.get(kOptionCode);
    uint32_t value = block.get(kOptionValue);
    // The VTR slave options and master values share the command.
    if (operation >= parameter::kSlaveGet && operation <= parameter::kMasterSet)
        return vtr_parameter(card, operation, block);
    if (!kept(option))
        return KX_ERROR_PARAMETER;
    int result = KX_OK;
    switch (operation) {
    case kOptionGet: block.set(kOptionValue, read_option(card, option)); break;
    case kOptionSet:
        result = check_option_value(option, value);
        if (result == KX_OK)
            write_option(card, option, value);
        break;
    case kOptionLoad:
        result = check_option_value(option, card.state.options.saved[option]);
        if (result == KX_OK) {
            write_option(card, option, card.state.options.saved[option]);
            block.set(kOptionValue, card.state.options.saved[option]);
        }
        break;
    case kOptionSave:
        result = check_option_value(option, value);
        if (result == KX_OK)
            card.state.options.saved[option] = value;
        break;
    default: result = KX_ERROR_PARAMETER;
    }
    return result;
}

int option_at_command(Card &card, Block &block)
{
    if (!block.holds(kOptionAtBytes))
        return KX_ERROR_PARAMETER;
    apply_due_options(card);
    uint32_t option = block.get(kOptionCode);
    uint32_t value = block.get(kOptionValue);
    int result = check_option_value(option, value);
    if (result != KX_OK)
        return result;
    OptionState &options = card.state.options;
    auto free_entry = std::find_if(std::begin(options.scheduled), std::end(options.scheduled),
                                   [](const ScheduledOption &entry) { return !entry.pending; });
    if (free_entry == std::end(options.scheduled))
        return KX_ERROR_RESOURCENOTAVAILABLE;
    *free_entry = {1, option, value, block.get(kOptionAtWhen), options.next_sequence++};
    // A tick already passed takes effect at once.
    apply_due_options(card);
    return KX_OK;
}

// Queries that read an option back.
struct OptionQuery {
    unsigned query;
    unsigned option;
};

constexpr OptionQuery kOptionQueries[] = {
    {KX_QUERY_REPEATMODE, KX_OPTION_REPEAT},
    {KX_QUERY_SLOWMOTION, KX_OPTION_SLOWMOTION},
    {KX_QUERY_FASTMOTION, KX_OPTION_FASTMODE},
    {KX_QUERY_AUDIOMODE, KX_OPTION_AUDIOMODE},
    {KX_QUERY_LOOPMODE, KX_OPTION_LOOPMODE},
    {KX_QUERY_INPUTPORT, KX_OPTION_INPUTPORT},
    {KX_QUERY_AUDIOFREQ, KX_OPTION_AUDIOFREQ},
    {KX_QUERY_AUDIOBITS, KX_OPTION_AUDIOBITS},
    {KX_QUERY_HDELAY, KX_OPTION_HDELAY},
    {KX_QUERY_VDELAY, KX_OPTION_VDELAY},
    {KX_QUERY_AUDIO_OFFSET, KX_OPTION_AUDIO_OFFSET},
    {KX_QUERY_OVERLAYMODE, KX_OPTION_OVERLAY_MODE},
    {KX_QUERY_AUDIOMUTE, KX_OPTION_AUDIOMUTE},
    {KX_QUERY_STEREOMODE, KX_OPTION_STEREOMODE},
    {KX_QUERY_DUALCHANNEL_MODE, KX_OPTION_DUALCHANNELMODE},
    {KX_QUERY_PREREAD_OFFSET, KX_OPTION_PREREAD_OFFSET},
    {KX_QUERY_AUDIOCHANNELS, KX_OPTION_AUDIOCHANNELS},
    {KX_QUERY_AUDIOINPUT, KX_OPTION_AUDIOINPUT},
    {KX_QUERY_AUDIOSEGMENT, KX_OPTION_AUDIOSEGMENT},
    {KX_QUERY_LTCSOURCE, KX_OPTION_LTCSOURCE},
    {KX_QUERY_LTCOFFSET, KX_OPTION_LTCOFFSET},
    {KX_QUERY_OVERLAYTYPE, KX_OPTION_OVERLAY_TYPE},
    {KX_QUERY_IOMODE, KX_OPTION_IOMODE},
    {KX_QUERY_OVERLAY_FRAMEOFFSET, KX_OPTION_OVERLAY_FRAMEOFFSET},
    {KX_QUERY_SYNCMODE, KX_OPTION_SYNCMODE},
    {KX_QUERY_SYNCOUT, KX_OPTION_SYNCOUT},
    {KX_QUERY_MODE_CURRENT, KX_OPTION_VIDEOMODE},
    {KX_QUERY_OUTDURINGREC, KX_OPTION_OUTDURINGREC},
    {KX_QUERY_LTCSOURCE_REC, KX_OPTION_LTCSOURCE_REC},
    {KX_QUERY_WORDCLOCK, KX_OPTION_WORDCLOCK},
    {KX_QUERY_SYNCOUTDELAY, KX_OPTION_SYNCOUTDELAY},
    {KX_QUERY_AUTOPULLDOWN, KX_OPTION_AUTOPULLDOWN},
    {KX_QUERY_GPI, KX_OPTION_GPI},
    {KX_QUERY_NOHSWTRANSFER, KX_OPTION_NOHSWTRANSFER},
    {KX_QUERY_GAMMA, KX_OPTION_GAMMA},
    {KX_QUERY_GAMMA_RED, KX_OPTION_GAMMA_RED},
    {KX_QUERY_GAMMA_GREEN, KX_OPTION_GAMMA_GREEN},
    {KX_QUERY_GAMMA_BLUE, KX_OPTION_GAMMA_BLUE},
    {KX_QUERY_SYNCOUTVDELAY, KX_OPTION_SYNCOUTVDELAY},
    {KX_QUERY_PULLDOWNPHASE, KX_OPTION_PULLDOWN_STARTPHASE},
    {KX_QUERY_VITCLINE, KX_OPTION_VITCLINE},
    {KX_QUERY_GPIIN, KX_OPTION_GPIIN},
    {KX_QUERY_GPIOUT, KX_OPTION_GPIOUT},
    {KX_QUERY_OUTPUTPORT, KX_OPTION_OUTPUTPORT},
    {KX_QUERY_AUDIO_SPEED_COMPENSATION, KX_OPTION_AUDIO_SPEED_COMPENSATION},
    {KX_QUERY_INPUTFILTER, KX_OPTION_INPUTFILTER},
    {KX_QUERY_OUTPUTFILTER, KX_OPTION_OUTPUTFILTER},
    {KX_QUERY_VITCREADERLINE, KX_OPTION_VITCREADERLINE},
    {KX_QUERY_DLTC_SOURCE, KX_OPTION_DLTC_SOURCE},
    {KX_QUERY_DVITC_SOURCE, KX_OPTION_DVITC_SOURCE},
    {KX_QUERY_FILMTC_SOURCE, KX_OPTION_FILMTC_SOURCE},
    {KX_QUERY_PRODTC_SOURCE, KX_OPTION_PRODTC_SOURCE},
    {KX_QUERY_TIMECODE_OFFSET, KX_OPTION_TIMECODE_OFFSET},
    {KX_QUERY_TIMECODE_DROPFRAME, KX_OPTION_TIMECODE_DROPFRAME},
    {KX_QUERY_LTCFILTER, KX_OPTION_LTCFILTER},
    {KX_QUERY_LTCDROPFRAME, KX_OPTION_LTCDROPFRAME},
    {KX_QUERY_IOSPEED, KX_OPTION_IOSPEED},
};

// Fixed facts of the virtual card.
constexpr uint32_t kMemoryBytes = static_cast<uint32_t>(kCardMemoryBytes);
constexpr uint32_t kMappedBytes = 64u << 20;
constexpr uint32_t kFlashBytes = 16u << 20;
constexpr uint32_t kDmaAlignment = 4096;
constexpr uint32_t kSerialBase = 210000;
constexpr uint32_t kAncMinLine = 1;
constexpr uint32_t kPciSpeed = 133; // MHz
constexpr uint32_t kPciWidth = 64;  // bits
constexpr uint32_t kAudioRate = 48000;
// Supply voltages in millivolts, by query.
constexpr OptionQuery kVoltages[] = {
    {KX_QUERY_VOLTAGE_1V5, 1502}, {KX_QUERY_VOLTAGE_2V5, 2497},   {KX_QUERY_VOLTAGE_3V3, 3301},
    {KX_QUERY_VOLTAGE_5V0, 5012}, {KX_QUERY_VOLTAGE_12V0, 11980},
};

// Degrees Celsius, drifting slowly between 41 and 48 with the frame clock.
uint32_t temperature(const Card &card)
{
    uint64_t seconds = board_time_ns(card) / 1000000000;
    uint32_t phase = static_cast<uint32_t>(seconds / 10 % 14);
    return 41 + (phase < 7 ? phase : 14 - phase);
}

// Audio bytes of one frame at the current rate, channels and sample width.
uint32_t audio_frame_bytes(const CardState &card, const RasterInfo &raster)
{
    uint64_t samples =
        uint64_t{kAudioRate} * (raster.fractional ? 1001 : 1000) / (uint64_t{raster.fps} * 1000);
    return static_cast<uint32_t>(samples * option_value(card, KX_OPTION_AUDIOCHANNELS) *
                                 (option_value(card, KX_OPTION_AUDIOBITS) / 8));
}

std::optional<uint32_t> query_value(const Card &card, uint32_t query, uint32_t par)
{
    const CardState &state = card.state;
    for (const OptionQuery &row : kOptionQueries)
        if (row.query == query)
            return option_value(state, row.option);
    for (const OptionQuery &row : kVoltages)
        if (row.query == query)
            return row.option;
    const RasterInfo &raster = current_raster(state);
    if (auto value = raster_query(query, raster, option_value(state, KX_OPTION_VIDEOMODE)))
        return value;
    const TransportState &transport = state.options.transport;
    switch (query) {
    case KX_QUERY_VERSION_ZAQOEM:
    case KX_QUERY_VERSION_DRIVER: return kDriverVersion;
    case KX_QUERY_CARRIER: return 0; // nothing is plugged into the inputs
    case KX_QUERY_TICK: return static_cast<uint32_t>(current_tick(card));
    case KX_QUERY_DEVTYPE: return card.config.devtype;
    case KX_QUERY_AUDIOSIZE_FROMHOST:
    case KX_QUERY_AUDIOSIZE_TOHOST:
    case KX_QUERY_AUDIOSIZE_TICK: return audio_frame_bytes(state, raster);
    case KX_QUERY_TL_POSITION:
        // The parameter picks the position or one of the points around it.
        switch (par) {
        case 0: return transport.position;
        case 1: return transport.inpoint;
        case 2: return transport.outpoint;
        }
        return std::nullopt;
    case KX_QUERY_PRESET: return transport.preset;
    case KX_QUERY_VALUE_AVAILABLE:
        return par == KX_QUERY_VALUE_AVAILABLE || query_value(card, par, 0).has_value() ? 1 : 0;
    case KX_QUERY_MODE_AVAILABLE: return mode_supported(par) ? 1 : 0;
    case KX_QUERY_TEMPERATURE: return temperature(card);
    case KX_QUERY_SERIALNUMBER: return kSerialBase + card.index;
    case KX_QUERY_HW_PCISPEED: return kPciSpeed;
    case KX_QUERY_HW_PCIWIDTH: return kPciWidth;
    case KX_QUERY_HW_FLASHSIZE: return kFlashBytes;
    case KX_QUERY_HW_EPLDVERSION: return card.config.firmware;
    case KX_QUERY_HW_CARDVERSION: return card.config.cardversion;
    case KX_QUERY_DMAALIGNMENT: return kDmaAlignment;
    case KX_QUERY_HW_MEMORYSIZE: return kMemoryBytes;
    case KX_QUERY_HW_MAPPEDSIZE: return kMappedBytes;
    case KX_QUERY_AUDIO_MAXCHANNELS:
    case KX_QUERY_FEATURE_AUDIOCHANNELS: return kMaxAudioChannels;
    case KX_QUERY_ANC_MINLINENR: return kAncMinLine;
    case KX_QUERY_FIFO_MEMORYMODE: return state.fifo.memory_mode; // as kx_fifo_memorymode set it
    }
    return std::nullopt;
}

int query_command(Card &card, Block &block)
{
    if (!block.holds(kQueryBytes))
        return KX_ERROR_PARAMETER;
    apply_due_options(card);
    std::optional<uint32_t> value =
        query_value(card, block.get(kQueryCode), block.get(kQueryParameter));
    if (!value)
        return KX_ERROR_NOTIMPLEMENTED;
    block.set(kQueryValue, *value);
    return KX_OK;
}

// The option menus: menu 0 lists the video rasters, menu 1 the sync modes.
constexpr size_t kMenuLabelBytes = KX_OPTION_MENU_LABELSIZE;
constexpr uint32_t kRasterMask = KX_MODE_RASTER_MASK;

struct MenuEntry {
    const char *label;
    uint32_t value;
};
constexpr MenuEntry kSyncModes[] = {
    {"internal", 0}, {"external analog", 1}, {"external digital", 2},
    {"bilevel", 3},  {"trilevel", 4},
};

int menu_command(Card &card, Block &block)
{
    if (!block.holds(kMenuBytes))
        return KX_ERROR_PARAMETER;
    apply_due_options(card);
    uint32_t selector = block.get(kMenuSelector);
    uint32_t menu = selector >> kMenuShift & kMenuFieldMask;
    uint32_t label_index = selector & kMenuFieldMask;
    const char *label = nullptr;
    uint32_t value = 0;
    uint32_t mask = 0;
    if (menu == 0) {
        if (const RasterInfo *raster = raster_at(label_index)) {
            label = raster->name;
            value = raster->index;
            mask = kRasterMask;
        }
    } else if (menu == 1 && label_index < std::size(kSyncModes)) {
        label = kSyncModes[label_index].label;
        value = kSyncModes[label_index].value;
        mask = 0xff;
    }
    if (!label)
        return KX_ERROR_PARAMETER;
    char text[kMenuLabelBytes] = {};
    std::snprintf(text, sizeof text, "%s", label);
    block.put(kMenuLabelOffset, text, sizeof text);
    block.set(kMenuValue, value);
    block.set(kMenuMask, mask);
    return KX_OK;
}

const TickEngineRegistration scheduled_options{kPhaseConfig, [](Card &card, uint64_t) {
                                                   apply_due_options(card);
                                               }};

const CommandRegistration rows{
    {command::kOption, option_command},
    {command::kOptionAt, option_at_command},
    {command::kQuery, query_command},
    {command::kMenu, menu_command},
};

} // namespace

uint32_t option_value(const CardState &card, unsigned option)
{
    // Scheduled sets are committed by the tick engine before every request
    // once their tick has begun.
    return kept(option) ? card.options.current[option] : 0;
}

void set_option_value(CardState &card, unsigned option, uint32_t value)
{
    if (kept(option))
        card.options.current[option] = value;
}

} // namespace kx::board
