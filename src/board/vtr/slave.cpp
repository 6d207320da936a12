// The virtual board as a VTR towards an edit controller: slave mode (28),
// slave options (71, operations 4 and 5), the slave information (30, 29),
// the display list (93) and the VDCP information (136), and the answers the
// slave side gives to a controller's 9-pin commands on its port.
//
// The controller's commands drive a transport of their own (the slave
// deck); the answers come from what the application sets: the timecode and
// user bits of KX_VTRSLAVE_TIMECODE and KX_VTRSLAVE_USERBYTES, the edit
// points, the device type, local and record inhibit. What the controller
// asked for shows in the options (speed, cue-up timecode, in and out points,
// preroll) and in words 1 to 5 of the slave information.
#include "board/clock.h"
#include "board/vtr/vtr.h"
#include "control/protocol.h"
#include "zaqoem/vtr.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

using ninepin::Message;
namespace protocol = vtr::protocol;
namespace slave = protocol::slave;
namespace slaveinfo = protocol::slaveinfo;
namespace displaylist = protocol::displaylist;
namespace vdcp = protocol::vdcp;
namespace parameter = protocol::parameter;

// Plays the tape machine that an edit controller commands, and lets the application set what the
// controller sees and read what it asked for. Controller blocks arrive at slave_answer, which
// answers some from the application's options and gives the rest to deck_command on the slave
// deck. note_command then records the command, its timecode and the deck's speed in SlaveState.
// The block commands report from that shared state; the slave information and the display list
// first advance the deck to the present. The mode set here takes effect in slave_on, which decides
// whether the port answers at all.
Message timecode_reply(uint32_t cmd2, uint32_t tc)
{
    return ninepin::timecode_message(ninepin::code(7, cmd2), tc);
}

uint32_t slave_timecode(Card &card)
{
    SlaveState &slave = card.state.vtr.slave;
    // A stored word of 0 counts as not set, and the slave deck's own timecode is used instead.
    uint32_t tc = slave.options[KX_VTRSLAVE_TIMECODE];
    return tc ? tc : deck_timecode(slave.deck, deck_time(card));
}

// What the controller's command tells the application.
void note_command(SlaveState &slave, const Message &command)
{
    ++slave.commands;
    slave.last_command = command.code;
    // A block with fewer than four data bytes has no timecode and yields 0, which is stored like
    // any other: a 0x414 with two data bytes sets the in point option to 0.
    uint32_t tc = command.count >= 4 ? ninepin::get_timecode(command.data) : 0;
    switch (command.code) {
    case 0x231: slave.options[KX_VTRSLAVE_CUEUPTC] = tc; break;
    case 0x414: slave.options[KX_VTRSLAVE_INPOINT] = tc; break;
    case 0x415: slave.options[KX_VTRSLAVE_OUTPOINT] = tc; break;
    case 0x431: slave.options[KX_VTRSLAVE_PREROLL] = tc; break;
    }
    // Done for each noted command, whatever its code. A command that moves the deck must go
    // through deck_command first, or the speed from before it would be recorded.
    slave.options[KX_VTRSLAVE_SPEED] = static_cast<uint32_t>(slave.deck.speed);
}

// The frames the board has decided: the list delivers this many, and the
// library extends it for slow speeds.
constexpr uint32_t kDecidedEntries = 8;

// Changes the mode alone. Options, information words, counters and the deck are kept, so a slave
// switched off and on again still has its edit points.
int slave_mode_command(Card &card, Block &block)
{
    if (!block.holds(slave::kBytes))
        return KX_ERROR_PARAMETER;
    uint32_t mode = block.get(slave::kMode);
    if (mode != slave::kModeOff && mode != slave::kModeNinePin && mode != slave::kModeVdcp)
        return KX_ERROR_PARAMETER;
    vtr_state(card).slave.mode = mode;
    return KX_OK;
}

int slaveinfo_set_command(Card &card, Block &block)
{
    if (!block.holds(slaveinfo::kBytes))
        return KX_ERROR_PARAMETER;
    SlaveState &slave = vtr_state(card).slave;
    for (size_t i = 0; i < kSlaveInfoWords; ++i)
        slave.info[i] = block.get(slaveinfo::kFirstWord + i);
    return KX_OK;
}

// The record words the board fills in from the controller: its last
// command, how many it sent, the speed it asked for, the frame and the
// timecode it is at.
enum class InfoWord : size_t { last_command = 1, commands, speed, frame, timecode };

int slaveinfo_get_command(Card &card, Block &block)
{
    if (!block.holds(slaveinfo::kBytes))
        return KX_ERROR_PARAMETER;
    SlaveState &slave = vtr_state(card).slave;
    DeckTime time = deck_time(card);
    // Brings the deck up to `time` before its speed and position are read, so that both describe
    // the same moment.
    deck_advance(slave.deck, time);
    for (size_t i = 0; i < kSlaveInfoWords; ++i)
        block.set(slaveinfo::kFirstWord + i, slave.info[i]);
    const auto record_word = [&block](InfoWord word, uint32_t value) {
        block.set(slaveinfo::kRecordWord[static_cast<size_t>(word)], value);
    };
    // Written after the copy of the application's words, so the board's own figures win wherever
    // the two overlap.
    record_word(InfoWord::last_command, slave.last_command);
    record_word(InfoWord::commands, slave.commands);
    record_word(InfoWord::speed, static_cast<uint32_t>(slave.deck.speed));
    // The position has 16 fraction bits and the shift drops them: 0x28000, which is two and a half
    // frames, is reported as frame 2.
    record_word(InfoWord::frame, static_cast<uint32_t>(deck_position(slave.deck, time) >> 16));
    record_word(InfoWord::timecode, slave_timecode(card));
    return KX_OK;
}

// Stores the high half first: 0x100000002 puts 1 in word `high` and 2 in the word after it.
void set_pair(Block &block, size_t high, uint64_t value)
{
    block.set(high, static_cast<uint32_t>(value >> 32));
    block.set(high + 1, static_cast<uint32_t>(value));
}

// Forecasts the coming frames on the assumption that the deck keeps its present speed. Nothing is
// stored, so the next call starts again from the deck's position at that time.
int displaylist_command(Card &card, Block &block)
{
    if (!block.holds(displaylist::kBytes))
        return KX_ERROR_PARAMETER;
    SlaveState &slave = vtr_state(card).slave;
    DeckTime time = deck_time(card);
    deck_advance(slave.deck, time);
    // A larger request is cut down rather than refused. kCount reports how many entries were
    // filled, and the block's entries past it are not written.
    uint32_t count =
        std::min({block.get(displaylist::kCount), displaylist::kEntries, kDecidedEntries});
    uint64_t tick = current_tick(card);
    uint32_t per_frame = fields_per_frame(current_raster(card.state));
    int64_t position = deck_position(slave.deck, time);
    int32_t speed = slave.deck.speed;
    block.set(displaylist::kCommands, slave.commands);
    block.set(displaylist::kCount, count);
    block.set(displaylist::kLastCommand, slave.last_command);
    block.set(displaylist::kMode, slave.mode);
    set_pair(block, displaylist::kTick, tick);
    set_pair(block, displaylist::kPosition, static_cast<uint64_t>(position));
    for (uint32_t e = 0; e < count; ++e) {
        size_t w = displaylist::kFirstEntry + displaylist::kEntryWords * e;
        // Entry 0 is the present position, due one frame from now. From frame 100 at speed 0x8000,
        // with tick 1000 and two fields per frame, entry 3 is at 101.5, reported as frame 101, and
        // due at tick 1008. The product is taken in 64 bits so that a high speed does not
        // overflow.
        int64_t at = position + int64_t{speed} * e;
        uint64_t entry_tick = tick + uint64_t{e + 1} * per_frame;
        block.set(w + displaylist::kEntryFrame, static_cast<uint32_t>(at >> 16));
        block.set(w + displaylist::kEntrySpeed, static_cast<uint32_t>(speed));
        // Made from the deck's frame number, so a timecode the application set in
        // KX_VTRSLAVE_TIMECODE does not show here, though it does in the slave information.
        block.set(w + displaylist::kEntryTimecode,
                  frames_timecode(at >> 16, time.fps, time.fractional));
        // Keeps the low 32 bits of the tick; the kTick pair has the full value the entries count
        // from.
        block.set(w + displaylist::kEntryTick, static_cast<uint32_t>(entry_tick));
        set_pair(block, w + displaylist::kEntryClock, tick_clock_us(card, entry_tick));
    }
    // The order is the block's layout: in, out, preroll, cue-up. The assertion below catches a
    // point added or removed without the layout following.
    const uint32_t points[] = {slave.options[KX_VTRSLAVE_INPOINT],
                               slave.options[KX_VTRSLAVE_OUTPOINT],
                               slave.options[KX_VTRSLAVE_PREROLL],
                               slave.options[KX_VTRSLAVE_CUEUPTC]};
    static_assert(sizeof points == displaylist::kPointsBytes);
    for (size_t i = 0; i < std::size(points); ++i)
        block.set(displaylist::kPointsWord + i, points[i]);
    return KX_OK;
}

constexpr char kVdcpName[] = "zaqoem virtual disk";

int vdcp_command(Card &card, Block &block)
{
    if (!block.holds(vdcp::kBytes))
        return KX_ERROR_PARAMETER;
    SlaveState &slave = vtr_state(card).slave;
    block.set(vdcp::kMode, slave.mode);
    set_pair(block, vdcp::kCommands, slave.commands);
    // The length leaves out the terminating zero, which is not sent either: 19 for this name. A
    // reader has to go by the length byte.
    uint8_t length = sizeof kVdcpName - 1;
    block.put(vdcp::kNameLengthOffset, &length, 1);
    block.put(vdcp::kNameOffset, kVdcpName, length);
    block.set(vdcp::kLastCommand, slave.last_command);
    // The speed at the last noted command, or what the application has written to the option
    // since. The slave information reads the deck itself instead.
    block.set(vdcp::kSpeed, slave.options[KX_VTRSLAVE_SPEED]);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kSlave, slave_mode_command},
    {command::kSlaveInfoGet, slaveinfo_get_command},
    {command::kSlaveInfoSet, slaveinfo_set_command},
    {command::kDisplayList, displaylist_command},
    {command::kVdcp, vdcp_command},
};

} // namespace

// Each path notes the command exactly once, so SlaveState::commands rises by one per call even
// when the deck turns the command down.
Message slave_answer(Card &card, const Message &command)
{
    SlaveState &slave = card.state.vtr.slave;
    DeckTime time = deck_time(card);
    const uint32_t *options = slave.options;
    Message reply;
    switch (command.code) {
    case 0x011:
        // With no device type set, the request leaves the switch and the deck answers it under its
        // own type.
        if (!options[KX_VTRSLAVE_DEVICETYPE])
            break;
        reply.code = ninepin::kDeviceType;
        reply.count = 2;
        // High byte first: a device type of 0x1234 is sent as 0x12, 0x34.
        reply.data[0] = static_cast<uint8_t>(options[KX_VTRSLAVE_DEVICETYPE] >> 8);
        reply.data[1] = static_cast<uint8_t>(options[KX_VTRSLAVE_DEVICETYPE]);
        note_command(slave, command);
        return reply;
    case 0x60c:
        if (command.count < 1)
            break;
        note_command(slave, command);
        // The data byte picks both the content and the reply code. 0x10 and 0x20 return the same
        // user bytes under different codes; 0x02 and the values not listed return the same
        // timecode. The match is on the whole byte, so 0x03 takes the last return.
        switch (command.data[0]) {
        case 0x10: return timecode_reply(0x05, options[KX_VTRSLAVE_USERBYTES]);
        case 0x20: return timecode_reply(0x07, options[KX_VTRSLAVE_USERBYTES]);
        case 0x02: return timecode_reply(0x06, slave_timecode(card));
        }
        return timecode_reply(0x04, slave_timecode(card));
    case 0x610:
        note_command(slave, command);
        return timecode_reply(0x10, options[KX_VTRSLAVE_INPOINT]);
    case 0x611:
        note_command(slave, command);
        return timecode_reply(0x11, options[KX_VTRSLAVE_OUTPOINT]);
    case 0x620: {
        reply = deck_command(slave.deck, time, command);
        // Only a status reply is touched; any other reply of the deck goes back as it is. The bits
        // are added with OR, so one the deck has already set stays set.
        if (reply.code == ninepin::code(7, 0x20) && command.count >= 1) {
            // The application's local and record inhibit bits.
            unsigned first = command.data[0] >> 4;
            if (first == 0 && reply.count > 0 && options[KX_VTRSLAVE_LOCAL])
                reply.data[0] |= 0x01;
            // data[0] holds status byte `first`, so byte 8 is at index 8 - first and exists only
            // if the reply reaches that far. With first 5 and a 10-byte reply covering bytes 5 to
            // 14, it is data[3].
            if (first <= 8 && first + reply.count > 8 && options[KX_VTRSLAVE_RECINHIBIT])
                reply.data[8 - first] |= 0x01;
        }
        note_command(slave, command);
        return reply;
    }
    }
    reply = deck_command(slave.deck, time, command);
    note_command(slave, command);
    return reply;
}

int vtr_parameter(Card &card, uint32_t operation, Block &block)
{
    using control::protocol::kOptionCode, control::protocol::kOptionValue;
    VtrState &vtr = vtr_state(card);
    uint32_t code = block.get(kOptionCode);
    switch (operation) {
    case parameter::kSlaveGet:
    case parameter::kSlaveSet:
        // The code is unsigned, so a negative one from the caller is refused by this comparison
        // too.
        if (code >= kSlaveOptions)
            return KX_ERROR_PARAMETER;
        if (operation == parameter::kSlaveSet)
            vtr.slave.options[code] = block.get(kOptionValue);
        else
            block.set(kOptionValue, vtr.slave.options[code]);
        return KX_OK;
    case parameter::kMasterSet:
        return master_set(card, static_cast<int32_t>(code), block.get_signed(kOptionValue));
    case parameter::kMasterGet: {
        // Stored in the block even when master_get fails, hence the defined starting value.
        int32_t value = 0;
        int result = master_get(card, static_cast<int32_t>(code), value);
        block.set(kOptionValue, static_cast<uint32_t>(value));
        return result;
    }
    }
    return KX_ERROR_PARAMETER;
}

} // namespace kx::board
