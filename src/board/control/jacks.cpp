// Jack commands of the virtual board: names, per-jack options and queries,
// status (command 102), the colour matrix (153) and the memory setup (106).
#include "board/control/jacks.h"

#include "board/cable.h"
#include "board/clock.h"
#include "board/command.h"
#include "board/control/options.h"
#include "board/fifo/state.h"
#include "control/protocol.h"
#include "zaqoem/options.h"
#include "zaqoem/status.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kx::board {

namespace {

using namespace control::protocol;

// The index is the jack number, so the order must agree with is_output: even entries are outputs,
// odd ones inputs.
constexpr const char *kJackNames[kBoardJacks] = {"out0", "in0", "out1", "in1"};

// Options a jack keeps for itself, by slot; a jack follows the card's
// value until one is set for it.
constexpr unsigned kJackOptions[kJackOptionSlots] = {
    KX_OPTION_VIDEOMODE, KX_OPTION_IOMODE,    KX_OPTION_AUDIOCHANNELS,
    KX_OPTION_AUDIOBITS, KX_OPTION_AUDIOFREQ, KX_OPTION_IOSPEED,
};

// The memory the jacks share.
constexpr uint64_t kJackMemoryBytes = 512u << 20;

// Checks a jack number from a request before it is used as an index into the per-jack arrays.
std::optional<unsigned> jack_of(uint32_t word)
{
    return word < kBoardJacks ? std::optional<unsigned>(word) : std::nullopt;
}

// The slot is the option's position in kJackOptions and serves both as an array index and as a bit
// number in option_set. Other code here names slots by literal number, so the order of that table
// must not change.
std::optional<unsigned> option_slot(uint32_t option)
{
    auto it = std::find(std::begin(kJackOptions), std::end(kJackOptions), option);
    return it == std::end(kJackOptions)
               ? std::nullopt
               : std::optional<unsigned>(static_cast<unsigned>(it - kJackOptions));
}

// A separate bit records whether the jack has a value of its own, so that 0 can be a real setting.
// Without the bit the card's current value is read each time, and later changes to it show on the
// jack.
uint32_t jack_option(const CardState &card, unsigned jack, unsigned slot)
{
    if (card.jacks.option_set[jack] & (1u << slot))
        return card.jacks.option[jack][slot];
    return option_value(card, kJackOptions[slot]);
}

// Which field comes first: 0 progressive, 1 upper, 2 lower (525 lines).
uint32_t interlace_id(const RasterInfo &raster)
{
    if (!raster.interlace)
        return 0;
    return raster.ysize == 486 ? 2 : 1;
}

// Answers what depends on the jack itself and hands the other queries to raster_query with the
// jack's raster and mode. An empty result means the query is unknown, which callers report as not
// implemented.
std::optional<uint32_t> jack_query(const CardState &card, unsigned jack, uint32_t query)
{
    const RasterInfo &raster = jack_raster(card, jack);
    switch (query) {
    case KX_QUERY_MODE_CURRENT: return jack_mode(card, jack);
    case KX_QUERY_IOMODE: return jack_option(card, jack, 1);
    case KX_QUERY_AUDIOCHANNELS: return jack_option(card, jack, 2);
    case KX_QUERY_AUDIOBITS: return jack_option(card, jack, 3);
    case KX_QUERY_AUDIOFREQ: return jack_option(card, jack, 4);
    case KX_QUERY_IOSPEED: return jack_option(card, jack, 5);
    case KX_QUERY_CARRIER: return is_output(jack) ? 1 : 0; // nothing feeds the inputs
    case KX_QUERY_INTERLACEID_VIDEO: return interlace_id(raster);
    }
    return raster_query(query, raster, jack_mode(card, jack));
}

void put_name(Block &block, unsigned jack)
{
    // The zeroed buffer is written at its full size, so a short name also clears what the request
    // left in the rest of the field. A name must be shorter than kJackNameBytes to keep its
    // terminating zero.
    char name[kJackNameBytes] = {};
    std::copy_n(kJackNames[jack], std::char_traits<char>::length(kJackNames[jack]), name);
    block.put(kJackNameOffset, name, sizeof name);
    block.set(kJackValue, jack);
}

// Matches the whole name exactly, including case, and answers with the name and its number.
int find_jack(Block &block)
{
    std::string_view wanted = block.text(kJackNameOffset, kJackNameBytes);
    for (unsigned jack = 0; jack < kBoardJacks; ++jack)
        if (wanted == kJackNames[jack]) {
            // `wanted` points into the block that this call overwrites, so it must not be read
            // afterwards.
            put_name(block, jack);
            return KX_OK;
        }
    return KX_ERROR_JACK_INVALID;
}

int set_jack_option(CardState &state, unsigned jack, const Block &block)
{
    std::optional<unsigned> slot = option_slot(block.get(kJackCode));
    if (!slot)
        return KX_ERROR_NOTIMPLEMENTED;
    uint32_t value = block.get(kJackValue);
    // Slot 0 is the video mode, from which the raster and frame size are later worked out, so a
    // mode without a raster is refused. Values for the other slots are stored as they come.
    if (*slot == 0 && !raster_of_mode(value))
        return KX_ERROR_VIDEOMODE;
    state.jacks.option[jack][*slot] = value;
    // Set after the value is stored; from here on the jack stops following the card for this
    // option. No jack operation here clears the bit again.
    state.jacks.option_set[jack] |= 1u << *slot;
    return KX_OK;
}

int get_jack_option(const CardState &state, unsigned jack, Block &block)
{
    std::optional<unsigned> slot = option_slot(block.get(kJackCode));
    if (!slot)
        return KX_ERROR_NOTIMPLEMENTED;
    block.set(kJackValue, jack_option(state, jack, *slot));
    return KX_OK;
}

int query_jack(const CardState &state, unsigned jack, Block &block)
{
    std::optional<uint32_t> value = jack_query(state, jack, block.get(kJackCode));
    if (!value)
        return KX_ERROR_NOTIMPLEMENTED;
    block.set(kJackValue, *value);
    return KX_OK;
}

// An output reports a signal at all times, while an input has one only if its cable brings it.
void report_status(const Card &card, unsigned jack, Block &block)
{
    block.set(kJackDirection, is_output(jack) ? KX_JACK_DIRECTION_OUTPUT : KX_JACK_DIRECTION_INPUT);
    if (is_output(jack))
        block.set(kJackFlags, KX_JACK_STATUS_OUTPUT | KX_JACK_STATUS_SIGNAL);
    else
        block.set(kJackFlags, cable_has_signal(card, jack) ? KX_JACK_STATUS_SIGNAL : 0);
}

int jack_command(Card &card, Block &block)
{
    if (!block.holds(kJackBytes))
        return KX_ERROR_PARAMETER;
    uint32_t operation = block.get(kJackOperation);
    // The search comes before the jack number is checked, because a search request has a name and
    // no number yet.
    if (operation == kJackFind)
        return find_jack(block);
    std::optional<unsigned> jack = jack_of(block.get(kJackNumber));
    if (!jack)
        return KX_ERROR_JACK_INVALID;
    switch (operation) {
    case kJackName: put_name(block, *jack); return KX_OK;
    case kJackOptionSet: return set_jack_option(card.state, *jack, block);
    case kJackOptionGet: return get_jack_option(card.state, *jack, block);
    case kJackQuery: return query_jack(card.state, *jack, block);
    case kJackStatus: report_status(card, *jack, block); return KX_OK;
    }
    return KX_ERROR_PARAMETER;
}

// Stores or reports one jack's matrix. The two set versions write different words but share the
// extra pair, so the last set of either version decides that pair. Setting one version leaves the
// other's words in place, and a query returns both.
int matrix_command(Card &card, Block &block)
{
    if (!block.holds(kJackMatrixBytes))
        return KX_ERROR_PARAMETER;
    std::optional<unsigned> jack = jack_of(block.get(kJackNumber));
    if (!jack)
        return KX_ERROR_JACK_INVALID;
    JackMatrix &matrix = card.state.jacks.matrix[*jack];
    switch (block.get(kJackMatrixOperation)) {
    case kJackMatrixSetV1:
        for (unsigned i = 0; i < kJackMatrixCoefficients; ++i)
            matrix.coefficient[i] = block.get_signed(kJackMatrixFirstCoefficient + i);
        matrix.extra_first = block.get(kJackMatrixExtraFirst);
        matrix.extra_second = block.get(kJackMatrixExtraSecond);
        return KX_OK;
    case kJackMatrixSetV2:
        matrix.v2_first = block.get(kJackMatrixV2First);
        matrix.v2_second = block.get(kJackMatrixV2Second);
        matrix.extra_first = block.get(kJackMatrixExtraFirst);
        matrix.extra_second = block.get(kJackMatrixExtraSecond);
        return KX_OK;
    case kJackMatrixQuery:
        for (unsigned i = 0; i < kJackMatrixCoefficients; ++i)
            block.set(kJackMatrixFirstCoefficient + i,
                      static_cast<uint32_t>(matrix.coefficient[i]));
        block.set(kJackMatrixExtraSecond, matrix.extra_second);
        block.set(kJackMatrixV2First, matrix.v2_first);
        block.set(kJackMatrixV2Second, matrix.v2_second);
        block.set(kJackMatrixExtraFirst, matrix.extra_first);
        return KX_OK;
    }
    return KX_ERROR_PARAMETER;
}

// The lowest and highest usage accepted from a request; a jack with kUsageNone gets no memory.
constexpr int32_t kUsageDefault = 0, kUsageNone = 2;

// Only copies the words out of the block; the caller must check the result with valid() before
// storing it.
JackMemory entry_of(const Block &block, unsigned jack)
{
    JackMemory memory;
    memory.usage = block.get_signed(memory_entry_word(jack, kMemoryUsage));
    memory.share = block.get_signed(memory_entry_word(jack, kMemoryShare));
    for (unsigned i = 0; i < kJackSetupWords; ++i)
        memory.setup[i] = block.get_signed(memory_entry_word(jack, kMemoryFirstSetup + i));
    return memory;
}

bool valid(const JackMemory &memory)
{
    // A negative share would turn into a huge number when jack_memory casts it to unsigned. Zero
    // is allowed and gives the jack no bytes.
    return memory.usage >= kUsageDefault && memory.usage <= kUsageNone && memory.share >= 0;
}

// Reports each jack's setup, frames, size and start, and its geometry.
void report_memory(const CardState &card, Block &block)
{
    // Reports the state as stored, along with the split worked out from it, so the caller sees the
    // effect of a setup at once. Shares are relative, which is why a change to one jack can alter
    // the size and start of others.
    const auto &memory = card.jacks.memory;
    for (unsigned jack = 0; jack < kBoardJacks; ++jack) {
        const JackMemory &entry = memory[jack];
        JackMemorySplit split = jack_memory(card, jack);
        const RasterInfo &raster = jack_raster(card, jack);
        uint32_t frame = frame_bytes(raster.xsize, raster.ysize, jack_mode(card, jack));
        block.set(memory_entry_word(jack, kMemoryUsage), static_cast<uint32_t>(entry.usage));
        block.set(memory_entry_word(jack, kMemoryShare), static_cast<uint32_t>(entry.share));
        for (unsigned i = 0; i < kJackSetupWords; ++i)
            block.set(memory_entry_word(jack, kMemoryFirstSetup + i),
                      static_cast<uint32_t>(entry.setup[i]));
        // Whole frames only, and 0 when the frame size is 0, which also avoids a division by zero.
        // With 134217728 bytes and a 720x576 mode of 8 bits, a frame takes 829440 bytes and 161
        // frames fit.
        block.set(memory_entry_word(jack, kMemoryFrames),
                  static_cast<uint32_t>(frame ? split.bytes / frame : 0));
        // Size and start are reported in units of 1024 bytes. With the default shares each of the
        // four jacks gets 131072 units, starting at 0, 131072, 262144 and 393216.
        block.set(memory_entry_word(jack, kMemorySize), static_cast<uint32_t>(split.bytes >> 10));
        block.set(memory_entry_word(jack, kMemoryStart), static_cast<uint32_t>(split.offset >> 10));
        block.set(memory_entry_word(jack, kMemoryMode), jack_mode(card, jack));
        block.set(memory_entry_word(jack, kMemoryXsize), raster.xsize);
        block.set(memory_entry_word(jack, kMemoryYsize), raster.ysize);
        block.set(memory_entry_word(jack, kMemoryAudio), kFifoAudioStreams);
        block.set(memory_entry_word(jack, kMemoryFields), fields_per_frame(raster));
    }
    // Replaces the count the request came with, since the report covers all the jacks even when
    // fewer were set.
    block.set(kMemorySetupJacks, kBoardJacks);
}

// A setup of 0 jacks restores the default; otherwise the first njacks
// entries replace those jacks' setup, all or none.
int memory_command(Card &card, Block &block)
{
    if (!block.holds(kMemorySetupBytes))
        return KX_ERROR_PARAMETER;
    auto &memory = card.state.jacks.memory;
    // Any nonzero query word skips the setup and only reports.
    if (block.get(kMemorySetupQuery) == 0) {
        uint32_t njacks = block.get(kMemorySetupJacks);
        // Must come before the entries are read, as the count bounds the writes to the local array
        // below.
        if (njacks > kBoardJacks)
            return KX_ERROR_JACK_INVALID;
        if (njacks == 0) {
            memory.fill(JackMemory{});
        } else {
            // Entries are collected here and copied only once all have passed, so one bad entry
            // leaves the card's setup unchanged. Jacks from njacks on keep what they had.
            JackMemory entries[kBoardJacks];
            for (unsigned jack = 0; jack < njacks; ++jack) {
                entries[jack] = entry_of(block, jack);
                if (!valid(entries[jack]))
                    return KX_ERROR_PARAMETER;
            }
            std::copy_n(entries, njacks, memory.begin());
        }
    }
    report_memory(card.state, block);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kJack, jack_command},
    {command::kMemorySetup, memory_command},
    {command::kJackMatrix, matrix_command},
};

} // namespace

bool is_output(unsigned jack) { return jack % 2 == 0; }

// Slot 0 of kJackOptions is the video mode.
uint32_t jack_mode(const CardState &card, unsigned jack) { return jack_option(card, jack, 0); }

const RasterInfo &jack_raster(const CardState &card, unsigned jack)
{
    return raster_or_pal(jack_mode(card, jack));
}

// The jacks' memory split by their shares, in jack order.
JackMemorySplit jack_memory(const CardState &card, unsigned jack)
{
    // The total is taken over all jacks that use memory, not just those up to `jack`, because each
    // part is a fraction of the whole. Shares 100 and 300 with the other two jacks at none give
    // 128 MiB at offset 0 and 384 MiB right behind it.
    const auto &memory = card.jacks.memory;
    uint64_t total_share = 0;
    for (const JackMemory &entry : memory)
        if (entry.usage != kUsageNone)
            total_share += static_cast<uint64_t>(entry.share);
    JackMemorySplit split;
    for (unsigned at = 0; at <= jack && at < kBoardJacks; ++at) {
        const JackMemory &entry = memory[at];
        // Adds the previous jack's size before this jack's is worked out, so the loop ends with
        // the offset and size of `jack` itself. A jack without memory adds nothing.
        split.offset += split.bytes;
        // Multiplying before dividing keeps the precision, and the product fits: 2^29 bytes times
        // a share below 2^31 stays under 2^60. Rounding down may leave a few bytes unused at the
        // end, but parts never overlap. The zero test covers the case where every share in use is
        // 0.
        split.bytes = entry.usage == kUsageNone || total_share == 0
                          ? 0
                          : kJackMemoryBytes * static_cast<uint64_t>(entry.share) / total_share;
    }
    return split;
}

} // namespace kx::board
