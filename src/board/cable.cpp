/*
 * Carries played frames from an output jack to the input cabled to it, also between cards.
 * cable_publish writes a frame's descriptor into a small ring in the playing card's state, and
 * cable_receive searches that ring for the newest frame that is due. The picture stays in the
 * player's memory: the receiver reaches it through cable_bytes and, after copying, asks
 * cable_still_held whether the copy counts. Network inputs branch off to the net functions.
 */
#include "board/cable.h"

#include "board/clock.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/net/jacks.h"

#include <atomic>
#include <cstring>

namespace kx::board {

namespace {

// Lines are read by whichever process captures on the cabled input, without
// the playing card's lock: each slot is a sequence lock. The writer zeroes
// the slot's sequence, writes the frame, then stores its sequence; a reader
// keeps a copy only when it saw the same non-zero sequence before and after.
std::atomic_ref<uint64_t> slot_sequence(CableFrame &frame)
{
    return std::atomic_ref<uint64_t>(frame.sequence);
}

bool read_slot(CableFrame &slot, CableFrame &copy)
{
    uint64_t before = slot_sequence(slot).load(std::memory_order_acquire);
    if (before == 0)
        return false;
    std::memcpy(static_cast<void *>(&copy), &slot, sizeof copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    // If the writer reuses the slot for sequence 9 while sequence 5 is being copied, this load
    // sees 0 or 9 and the torn copy is dropped. The fence keeps the load from moving ahead of the
    // copy.
    return slot_sequence(slot).load(std::memory_order_relaxed) == before && copy.sequence == before;
}

// The signal_loss fault on the input.
bool signal_lost(const Card &card, unsigned input_jack)
{
    return input_jack < 32 && fault_value(card, Fault::signal_loss) >> input_jack & 1;
}

} // namespace

const uint8_t *cable_bytes(const Card &card, const CableFrame &frame, uint64_t offset,
                           uint64_t size)
{
    if (net_frame(frame))
        return net_bytes(card, frame, offset, size);
    const uint8_t *memory = card_memory(card, frame.card);
    // Subtracting from the memory size avoids the overflow that offset + size could have.
    if (!memory || offset > kCardMemoryBytes || size > kCardMemoryBytes - offset)
        return nullptr;
    return memory + offset;
}

bool cable_source(const Card &card, unsigned input_jack, CableEnd &source)
{
    const Config &config = card.config;
    if (!config.cable_custom) {
        // Input 3 takes output 2, while even inputs such as 0 and 2 are unplugged.
        if (input_jack % 2 == 0 || input_jack >= CableState::kJacks)
            return false;
        source = {card.index, input_jack - 1};
        return true;
    }
    for (unsigned i = 0; i < config.cable_count; ++i) {
        const CableLink &link = config.cables[i];
        if (link.input.card == card.index && link.input.jack == input_jack) {
            source = link.output;
            // cable_receive indexes cards and lines with this result, so a link outside the board
            // must count as unplugged.
            return source.card < config.cards && source.jack < CableState::kJacks;
        }
    }
    return false;
}

void cable_publish(Card &card, unsigned jack, const CableFrame &frame)
{
    if (jack >= CableState::kJacks)
        return;
    CableLine &line = card.state.cable.lines[jack];
    uint64_t sequence = line.published + 1;
    // Sequences start at 1, leaving 0 to mean empty; sequence 5 lands in slot 1 and replaces
    // sequence 1.
    CableFrame &slot = line.frames[sequence % kCableLineFrames];
    slot_sequence(slot).store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    CableFrame copy = frame;
    // The memcpy below also covers the sequence field, so it must write 0 to keep the slot invalid
    // until the final store.
    copy.sequence = 0;
    copy.card = card.index;
    std::memcpy(static_cast<void *>(&slot), &copy, sizeof slot);
    slot_sequence(slot).store(sequence, std::memory_order_release);
    std::atomic_ref<uint64_t>(line.published).store(sequence, std::memory_order_release);
    net_publish(card, jack, copy);
}

bool cable_still_held(const Card &card, const CableFrame &frame)
{
    if (!card.board || net_frame(frame))
        return true; // a private card's publisher is the caller itself; a network frame is the
                     // input's own
    std::atomic_thread_fence(std::memory_order_acquire);
    uint64_t &progress = card.board->cards[frame.card].clock.engines_tick;
    // A frame of tick 100 counts as held while its player's engines are at tick 104 or earlier.
    return std::atomic_ref<uint64_t>(progress).load(std::memory_order_relaxed) <=
           frame.tick + kCableReadTicks;
}

bool cable_has_signal(const Card &card, unsigned input_jack)
{
    if (signal_lost(card, input_jack))
        return false;
    return !net_input(card, input_jack) || net_has_signal(card, input_jack);
}

CableSignal cable_receive(Card &card, unsigned input_jack, uint64_t tick, CableFrame &frame)
{
    if (signal_lost(card, input_jack))
        return CableSignal::no_signal;
    if (net_input(card, input_jack))
        return net_receive(card, input_jack, tick, frame);
    CableEnd source;
    if (!card.board || !cable_source(card, input_jack, source))
        return CableSignal::pattern;
    uint64_t latest = tick >= kCableLatencyTicks ? tick - kCableLatencyTicks : 0;
    uint64_t deadline = tick_time_ns(card, latest);
    // Frames older than the hold window may already be overwritten.
    const uint64_t window = (kCableReadTicks - kCableLatencyTicks) * field_period_ns(card);
    // The window is three field periods, so a player that stopped gives way to the test pattern.
    uint64_t oldest = deadline > window ? deadline - window : 0;
    CableLine &line = card.board->cards[source.card].cable.lines[source.jack];
    bool found = false;
    for (CableFrame &slot : line.frames) {
        CableFrame copy;
        if (!read_slot(slot, copy) || copy.time_ns > deadline || copy.time_ns < oldest)
            continue;
        // Testing found first keeps whatever sequence the caller's frame held before the call from
        // competing.
        if (!found || copy.sequence > frame.sequence) {
            std::memcpy(static_cast<void *>(&frame), &copy, sizeof frame);
            found = true;
        }
    }
    return found ? CableSignal::frame : CableSignal::pattern;
}

} // namespace kx::board
