#include "board/vtr/emulated_vtr.h"

#include "text/timecode_word.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx::board {

namespace {

__extension__ typedef __int128 int128;

constexpr uint64_t kNanosPerSecond = 1'000'000'000;
constexpr int32_t kMaxLocateSpeed = 30000 * kPlaySpeed;

// Frames per second as a fraction: fps x 1000 / (1000 or 1001).
int128 rate_numerator(const DeckTime &time) { return int128{time.fps} * 1000; }
int128 rate_denominator(const DeckTime &time) { return time.fractional ? 1001 : 1000; }

bool moving(const DeckState &deck) { return deck.speed != 0 && !deck.hard_error; }

int64_t raw_position(const DeckState &deck, uint64_t now_ns, const DeckTime &time)
{
    if (!moving(deck) || now_ns <= deck.anchor_ns)
        return deck.anchor_position;
    int128 elapsed = now_ns - deck.anchor_ns;
    int128 moved = int128{deck.speed} * elapsed * rate_numerator(time) /
                   (rate_denominator(time) * int128{kNanosPerSecond});
    return deck.anchor_position + static_cast<int64_t>(moved);
}

void anchor(DeckState &deck, uint64_t ns, int64_t position)
{
    deck.anchor_ns = ns;
    deck.anchor_position = position;
}

// Stops the tape at `position`, reached at board time `ns`.
void stop_at(DeckState &deck, uint64_t ns, int64_t position, Motion motion)
{
    anchor(deck, ns, position);
    deck.speed = 0;
    deck.motion = motion;
}

// Moves `deck` to the edit phase it is in at `ns`, one boundary at a time.
bool next_edit_boundary(DeckState &deck, const DeckTime &time)
{
    int64_t in = 0, out = 0;
    timecode_frames(deck.inpoint, time.fps, time.fractional, in);
    timecode_frames(deck.outpoint, time.fps, time.fractional, out);
    in *= kFrameUnits;
    out *= kFrameUnits;
    int64_t position = raw_position(deck, time.now_ns, time);
    switch (deck.edit_phase) {
    case EditPhase::none: return false;
    case EditPhase::preroll:
        if (position < in)
            return false;
        anchor(deck, deck_time_at(deck, time, in), in);
        deck.edit_phase = EditPhase::edit;
        deck.edit_on = deck.edit_record;
        return true;
    case EditPhase::edit:
        if (!deck.out_set || position < out)
            return false;
        anchor(deck, deck_time_at(deck, time, out), out);
        deck.edit_phase = EditPhase::postroll;
        deck.edit_on = 0;
        return true;
    case EditPhase::postroll: {
        int64_t end = out + int64_t{deck.postroll_frames} * kFrameUnits;
        if (position < end)
            return false;
        stop_at(deck, deck_time_at(deck, time, end), end, Motion::stop);
        deck.edit_phase = EditPhase::none;
        return true;
    }
    }
    return false;
}

} // namespace

int32_t speed_of_byte(uint8_t value)
{
    if (value == 0)
        return 0;
    double speed = std::pow(10.0, value / 32.0 - 2.0) * kPlaySpeed;
    return static_cast<int32_t>(std::min(speed, double{kWindSpeed}));
}

int64_t deck_position(const DeckState &deck, const DeckTime &time)
{
    return raw_position(deck, time.now_ns, time);
}

namespace {

// The whole frame the tape is at (rounded down, also before its start).
int64_t deck_frame(const DeckState &deck, const DeckTime &time)
{
    int64_t position = deck_position(deck, time);
    return position >= 0 ? position / kFrameUnits : -((-position + kFrameUnits - 1) / kFrameUnits);
}

} // namespace

uint32_t deck_timecode(const DeckState &deck, const DeckTime &time)
{
    return frames_timecode(deck_frame(deck, time), time.fps, time.fractional);
}

uint32_t deck_timer(const DeckState &deck, const DeckTime &time)
{
    return frames_timecode(deck_frame(deck, time), time.fps, false);
}

uint64_t deck_time_at(const DeckState &deck, const DeckTime &time, int64_t position)
{
    if (!moving(deck))
        return 0;
    int128 distance = int128{position} - deck.anchor_position;
    if ((distance > 0) != (deck.speed > 0) && distance != 0)
        return 0;
    // The first nanosecond at which the tape has reached the position.
    int128 numerator = distance * rate_denominator(time) * int128{kNanosPerSecond};
    int128 denominator = int128{deck.speed} * rate_numerator(time);
    int128 ns = (numerator + denominator - (denominator > 0 ? 1 : -1)) / denominator;
    return deck.anchor_ns + static_cast<uint64_t>(ns < 0 ? 0 : ns);
}

void deck_advance(DeckState &deck, const DeckTime &time)
{
    if (deck.motion == Motion::cue) {
        int64_t position = raw_position(deck, time.now_ns, time);
        bool arrived = deck.speed >= 0 ? position >= deck.cue_target : position <= deck.cue_target;
        if (arrived || deck.speed == 0) {
            uint64_t at = deck.speed ? deck_time_at(deck, time, deck.cue_target) : time.now_ns;
            // A machine whose locate never completes stays cueing at the point.
            stop_at(deck, std::min(at, time.now_ns), deck.cue_target,
                    deck.cue_stuck ? Motion::cue : Motion::still);
            deck.cue_complete = !deck.cue_stuck;
        }
    }
    while (next_edit_boundary(deck, time)) {
    }
}

void deck_move(DeckState &deck, const DeckTime &time, Motion motion, int32_t speed)
{
    anchor(deck, time.now_ns, deck_position(deck, time));
    deck.motion = motion;
    deck.speed = speed;
    deck.cue_complete = 0;
    deck.edit_phase = EditPhase::none;
    deck.edit_on = motion == Motion::record;
    deck.cassette_out = motion == Motion::eject;
    if (motion != Motion::eject)
        deck.standby = 1;
}

bool deck_locate(DeckState &deck, const DeckTime &time, int64_t position)
{
    int64_t now = deck_position(deck, time);
    int64_t distance = position - now;
    // At least winding speed, faster when the locate would take longer
    // (rounded up, so that it never does).
    int128 frame_periods =
        rate_numerator(time) * kLocateNs / (rate_denominator(time) * int128{kNanosPerSecond});
    int128 per_frame_period = int128{distance < 0 ? -distance : distance} * kPlaySpeed /
                                  (int128{kFrameUnits} * frame_periods) +
                              1;
    int32_t speed = static_cast<int32_t>(
        std::clamp<int128>(per_frame_period, int128{kWindSpeed}, int128{kMaxLocateSpeed}));
    deck_move(deck, time, Motion::cue, distance < 0 ? -speed : distance > 0 ? speed : 0);
    deck.cue_target = position;
    deck_advance(deck, time);
    return true;
}

bool deck_auto_edit(DeckState &deck, const DeckTime &time, bool record)
{
    if (!deck.in_set)
        return false;
    deck_move(deck, time, Motion::play, kPlaySpeed);
    deck.edit_phase = EditPhase::preroll;
    deck.edit_record = record;
    deck_advance(deck, time);
    return true;
}

void deck_status(const DeckState &deck, uint8_t (&status)[kStatusBytes])
{
    std::memset(status, 0, sizeof status);
    status[0] = static_cast<uint8_t>((deck.local ? 0x01 : 0) | (deck.hard_error ? 0x04 : 0) |
                                     (deck.cassette_out ? 0x20 : 0));
    bool reverse = deck.speed < 0;
    switch (deck.motion) {
    case Motion::play: status[1] |= 0x01; break;
    case Motion::record: status[1] |= 0x03; break;
    case Motion::forward: status[1] |= 0x04; break;
    case Motion::rewind: status[1] |= 0x08; break;
    case Motion::eject: status[1] |= 0x10; break;
    case Motion::stop: status[1] |= 0x20; break;
    case Motion::jog: status[2] |= 0x10; break;
    case Motion::variable: status[2] |= 0x08; break;
    case Motion::shuttle: status[2] |= 0x20; break;
    case Motion::still:
    case Motion::cue: break;
    }
    if (deck.edit_on)
        status[1] |= 0x02;
    if (deck.standby && !deck.cassette_out)
        status[1] |= 0x80;
    if (deck.cue_complete)
        status[2] |= 0x01;
    if (deck.speed == 0 && deck.motion != Motion::stop && deck.motion != Motion::eject)
        status[2] |= 0x02;
    if (reverse)
        status[2] |= 0x04;
    if (!deck.hard_error && !deck.cassette_out && deck.speed != 0)
        status[2] |= 0x80;
    status[3] = static_cast<uint8_t>((deck.in_set ? 0x01 : 0) | (deck.out_set ? 0x02 : 0) |
                                     (deck.edit_phase != EditPhase::none ? 0x80 : 0));
    status[4] =
        static_cast<uint8_t>((deck.edit_phase == EditPhase::preroll ? 0x01 : 0) |
                             (deck.edit_phase != EditPhase::none && deck.edit_record ? 0x04 : 0) |
                             (deck.edit_on ? 0x10 : 0));
    status[5] = deck.edit_record ? 0x50 : 0; // video selected, insert
}

namespace {

using ninepin::Message;

Message timecode_reply(uint32_t cmd2, uint32_t tc)
{
    return ninepin::timecode_message(ninepin::code(7, cmd2), tc);
}

// The reply code of a current-time sense request, by its selector bit.
bool time_sense(const DeckState &deck, const DeckTime &time, uint8_t selector, Message &reply)
{
    uint32_t tc = deck_timecode(deck, time);
    switch (selector) {
    case 0x01: reply = timecode_reply(0x04, tc); return true;                     // LTC
    case 0x02: reply = timecode_reply(0x06, tc); return true;                     // VITC
    case 0x04: reply = timecode_reply(0x00, deck_timer(deck, time)); return true; // timer 1
    case 0x08: reply = timecode_reply(0x01, 0); return true;                      // timer 2
    case 0x10: reply = timecode_reply(0x05, deck.user_bits); return true;         // LTC user bits
    case 0x20: reply = timecode_reply(0x07, deck.user_bits); return true;         // VITC user bits
    }
    // More than one bit: the first the machine has, LTC first.
    for (uint8_t bit = 1; bit <= 0x20; bit <<= 1)
        if (selector & bit)
            return time_sense(deck, time, bit, reply);
    return false;
}

Message status_sense(const DeckState &deck, uint8_t selector)
{
    uint8_t status[kStatusBytes];
    deck_status(deck, status);
    unsigned first = selector >> 4, count = selector & 0xf;
    Message reply;
    reply.code = ninepin::code(7, 0x20);
    for (unsigned i = 0; i < count && first + i < kStatusBytes; ++i)
        reply.data[reply.count++] = status[first + i];
    return reply;
}

bool has_data(const Message &command, uint32_t count) { return command.count >= count; }

} // namespace

Message deck_command(DeckState &deck, const DeckTime &time, const Message &command)
{
    deck_advance(deck, time);
    const Message undefined = ninepin::nak(ninepin::kNakUndefined);
    bool reverse = (command.code & 0xf0) == 0x20;
    switch (command.code) {
    case 0x00c: deck.local = 0; return ninepin::ack();
    case 0x01d: deck.local = 1; return ninepin::ack();
    case 0x011: {
        Message reply;
        reply.code = ninepin::kDeviceType;
        reply.count = 2;
        reply.data[0] = static_cast<uint8_t>(0x40 | (time.fps == 25 || time.fps == 50 ? 1 : 0));
        reply.data[1] = 0x2a;
        return reply;
    }
    case 0x200: deck_move(deck, time, Motion::stop, 0); return ninepin::ack();
    case 0x201: deck_move(deck, time, Motion::play, kPlaySpeed); return ninepin::ack();
    case 0x202: deck_move(deck, time, Motion::record, kPlaySpeed); return ninepin::ack();
    case 0x204: deck.standby = 0; return ninepin::ack();
    case 0x205: deck.standby = 1; return ninepin::ack();
    case 0x20f: deck_move(deck, time, Motion::eject, 0); return ninepin::ack();
    case 0x210: deck_move(deck, time, Motion::forward, kWindSpeed); return ninepin::ack();
    case 0x220: deck_move(deck, time, Motion::rewind, -kWindSpeed); return ninepin::ack();
    case 0x211:
    case 0x212:
    case 0x213:
    case 0x221:
    case 0x222:
    case 0x223: {
        if (!has_data(command, 1))
            return undefined;
        static constexpr Motion kMotions[] = {Motion::jog, Motion::variable, Motion::shuttle};
        Motion motion = kMotions[(command.code & 0xf) - 1];
        int32_t speed = speed_of_byte(command.data[0]);
        deck_move(deck, time, speed ? motion : Motion::still, reverse ? -speed : speed);
        return ninepin::ack();
    }
    case 0x230: { // preroll: to the in point less the preroll time
        int64_t in, preroll;
        if (!timecode_frames(deck.inpoint, time.fps, time.fractional, in) ||
            !timecode_frames(deck.preroll, time.fps, time.fractional, preroll))
            return undefined;
        deck_locate(deck, time, (in - preroll) * kFrameUnits);
        return ninepin::ack();
    }
    case 0x231: { // cue up with data
        int64_t frames;
        if (!has_data(command, 4) || !timecode_frames(ninepin::get_timecode(command.data), time.fps,
                                                      time.fractional, frames))
            return undefined;
        deck_locate(deck, time, frames * kFrameUnits);
        return ninepin::ack();
    }
    case 0x240:
    case 0x241:
    case 0x242: // preview, review, auto edit
        return deck_auto_edit(deck, time, command.code == 0x242) ? ninepin::ack() : undefined;
    case 0x264: deck.edit_on = 1; return ninepin::ack();
    case 0x265: deck.edit_on = 0; return ninepin::ack();
    case 0x414:
    case 0x415:
    case 0x431: {
        int64_t frames;
        if (!has_data(command, 4) || !timecode_frames(ninepin::get_timecode(command.data), time.fps,
                                                      time.fractional, frames))
            return undefined;
        uint32_t tc = ninepin::get_timecode(command.data);
        if (command.code == 0x414) {
            deck.inpoint = tc;
            deck.in_set = 1;
        } else if (command.code == 0x415) {
            deck.outpoint = tc;
            deck.out_set = 1;
        } else {
            deck.preroll = tc;
        }
        return ninepin::ack();
    }
    case 0x60c: {
        Message reply;
        if (!has_data(command, 1) || !time_sense(deck, time, command.data[0], reply))
            return undefined;
        return reply;
    }
    case 0x610: return timecode_reply(0x10, deck.inpoint);
    case 0x611: return timecode_reply(0x11, deck.outpoint);
    case 0x631: return timecode_reply(0x31, deck.preroll);
    case 0x620:
        if (!has_data(command, 1))
            return undefined;
        return status_sense(deck, command.data[0]);
    }
    return undefined;
}

size_t line_receive(DeckState &deck, uint64_t now_ns, const uint8_t *bytes, size_t count,
                    Responder respond, void *context, uint8_t *out, size_t room)
{
    size_t written = 0;
    auto reply = [&](const Message &message) {
        uint8_t block[ninepin::kMaxBlock];
        size_t length = ninepin::encode(message, block);
        if (written + length <= room) {
            std::memcpy(out + written, block, length);
            written += length;
        }
    };
    if (deck.pending_count && now_ns - deck.pending_ns > kLineTimeoutNs) {
        deck.pending_count = 0;
        reply(ninepin::nak(ninepin::kNakTimeout));
    }
    for (size_t i = 0; i < count; ++i) {
        deck.pending[deck.pending_count++] = bytes[i];
        deck.pending_ns = now_ns;
        Message command;
        size_t length = 0;
        switch (ninepin::decode(deck.pending, deck.pending_count, command, length)) {
        case ninepin::Parse::incomplete: continue;
        case ninepin::Parse::bad_checksum: reply(ninepin::nak(ninepin::kNakChecksum)); break;
        case ninepin::Parse::complete: reply(respond(context, command)); break;
        }
        deck.pending_count = 0;
    }
    return written;
}

} // namespace kx::board
