// The board's network jacks: an output jack named by net_send also sends
// what it plays, an input jack named by net_receive takes what arrives
// instead of its cable (see net/endpoint.h for the keys).
//
// Each jack carries streams, one per medium (video, audio, ANC), each a
// NetStreamSender or NetStreamReceiver registered for its medium by a
// NetStreamRegistration. The streams run in this process, on threads of
// their own, from the first frame their jack publishes or takes to the
// end of the process; a stream whose endpoint the next configuration
// names again is the same stream.
//
// cable.cpp calls the hooks below where an output publishes a frame and
// where an input takes one.
#pragma once

#include "board/cable.h"
#include "board/net/endpoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx::board {

// The bytes an input's streams gave to the frame it takes: the descriptor's
// offsets address them while the input holds its card.
using NetArena = std::vector<uint8_t>;

class NetStreamSender {
public:
    virtual ~NetStreamSender() = default;
    // Sends this stream's part of `frame`, which output jack `jack`
    // publishes (its bytes read with cable_bytes, under the card lock).
    virtual void publish(Card &card, const CableFrame &frame) = 0;
};

// What an input's video stream found at a tick.
enum class NetArrival {
    frame,   // a frame, described in the descriptor
    foreign, // frames of another format arrive: refused
    none,    // nothing lately: the sender stopped
    waiting, // nothing yet from a stream started lately: a signal until the stale time passes
};

// What an input takes at a tick: the frame its streams describe, the bytes
// they give it, and the sender's timestamp of the picture taken, by which
// the sound and ANC streams pick their part of the same played frame.
struct NetTake {
    uint64_t tick;
    CableFrame &frame;
    NetArena &arena;
    bool picture_stamped = false;   // a picture was taken
    uint32_t picture_timestamp = 0; // 90 kHz, of its first field
};

class NetStreamReceiver {
public:
    virtual ~NetStreamReceiver() = default;
    // Adds this stream's part to the frame the input takes, appending its
    // bytes to the arena. The video stream decides what arrived and stamps
    // the picture; the others add what they have to a frame that did.
    virtual NetArrival take(Card &card, NetTake &take) = 0;
    // What arrives lately, without taking it (the video stream's is the
    // input's signal).
    virtual NetArrival arrival(const Card &card) = 0;
};

struct NetStreamKind {
    NetMedia media;
    // The stream of an endpoint, or nullptr with `error` set.
    std::unique_ptr<NetStreamSender> (*make_sender)(const NetEndpoint &end, std::string &error);
    std::unique_ptr<NetStreamReceiver> (*make_receiver)(const NetEndpoint &end, std::string &error);
};

struct NetStreamRegistration {
    explicit NetStreamRegistration(const NetStreamKind &kind);
};

// The hooks of cable.cpp.

// Hands a frame output `jack` publishes to its senders.
void net_publish(Card &card, unsigned jack, const CableFrame &frame);
// Whether input `input_jack` takes its frames from the network.
bool net_input(const Card &card, unsigned input_jack);
// The frame a network input takes at `tick` (see CableSignal).
CableSignal net_receive(Card &card, unsigned input_jack, uint64_t tick, CableFrame &frame);
// Whether a network input has a signal: frames arrived lately.
bool net_has_signal(const Card &card, unsigned input_jack);
// Whether `frame` came from the network, and `size` bytes at `offset` of
// what it carries (nullptr outside).
bool net_frame(const CableFrame &frame);
const uint8_t *net_bytes(const Card &card, const CableFrame &frame, uint64_t offset, uint64_t size);

} // namespace kx::board
