/*
 * Connects the frame hooks of output and input jacks to the network streams configured for them. A
 * hook looks up the jack's endpoint for a medium in the card's configuration, then its stream in a
 * process-wide registry, which starts the stream at the first frame that needs it and keeps it
 * from then on. The registry's mutex covers finding and starting a stream, not publishing or
 * taking. An input's streams fill one arena per jack, and the descriptor carries a marked card and
 * jack number by which net_bytes finds that arena again.
 */
#include "board/net/jacks.h"

#include "board/command.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace kx::board {

namespace {

// A frame from the network names its card and jack with this mark.
constexpr uint32_t kNetFrameMark = 0x4e450000;

struct Kinds {
    std::array<const NetStreamKind *, kNetMediaKinds> by_media{};
};
// Built on first use, so a registration that runs during static initialisation finds the table
// whatever the order of the source files.
Kinds &kinds()
{
    static Kinds table;
    return table;
}

template <typename Stream>
struct Running {
    NetEndpoint end;
    std::unique_ptr<Stream> stream;
};

// Every stream of the process, and the arena of each input.
struct Registry {
    std::mutex mutex;
    std::vector<Running<NetStreamSender>> senders;
    std::vector<Running<NetStreamReceiver>> receivers;
    NetArena arenas[kMaxCards][CableState::kJacks];
    std::vector<std::string> refused; // endpoints that could not start, reported once
};
Registry &registry()
{
    static Registry table;
    return table;
}

// An endpoint with one of these fields changed gets a new stream, while the old one stays in the
// list.
bool same_endpoint(const NetEndpoint &a, const NetEndpoint &b)
{
    return a.media == b.media && a.card == b.card && a.jack == b.jack && a.sending == b.sending &&
           a.remote == b.remote && a.local == b.local && a.interface == b.interface;
}

// The stream of `end`, started when it first is asked for; nullptr when it
// cannot start (reported in the card's log once).
template <typename Stream, typename Make>
Stream *stream_of(Card &card, std::vector<Running<Stream>> &list, const NetEndpoint &end, Make make)
{
    for (Running<Stream> &running : list)
        if (same_endpoint(running.end, end))
            return running.stream.get();
    const NetStreamKind *kind = kinds().by_media[unsigned(end.media)];
    if (!kind)
        return nullptr;
    std::string error;
    std::unique_ptr<Stream> stream = make(*kind, end, error);
    // A failed start leaves nothing in the list, so the next call tries again; the error text only
    // keeps the log from repeating itself.
    if (!stream) {
        std::vector<std::string> &refused = registry().refused;
        if (std::find(refused.begin(), refused.end(), error) == refused.end()) {
            refused.push_back(error);
            log_text(card.state, "net: " + std::string(kNetMediaNames[unsigned(end.media)]) + " " +
                                     error + "\n");
        }
        return nullptr;
    }
    // Growing the list moves the entries but not the streams they own, so pointers returned
    // earlier stay valid.
    list.push_back({end, std::move(stream)});
    return list.back().stream.get();
}

NetStreamReceiver *receiver_of(Card &card, const NetEndpoint &end)
{
    return stream_of(card, registry().receivers, end,
                     [](const NetStreamKind &kind, const NetEndpoint &e, std::string &error) {
                         return kind.make_receiver ? kind.make_receiver(e, error) : nullptr;
                     });
}

} // namespace

NetStreamRegistration::NetStreamRegistration(const NetStreamKind &kind)
{
    // Only the address is kept, so the kind must live as long as streams may still be started. A
    // second registration for a medium replaces the first.
    kinds().by_media[unsigned(kind.media)] = &kind;
}

void net_publish(Card &card, unsigned jack, const CableFrame &frame)
{
    for (unsigned m = 0; m < kNetMediaKinds; ++m) {
        const NetEndpoint *end = find_endpoint(card.config.net, card.index, jack, NetMedia(m));
        if (!end)
            continue;
        NetStreamSender *sender;
        {
            std::scoped_lock lock(registry().mutex);
            sender =
                stream_of(card, registry().senders, *end,
                          [](const NetStreamKind &kind, const NetEndpoint &e, std::string &error) {
                              return kind.make_sender ? kind.make_sender(e, error) : nullptr;
                          });
        }
        // Sent after the lock is released, so that a slow stream does not hold up other jacks. The
        // pointer stays valid because no stream is taken out of the registry.
        if (sender)
            sender->publish(card, frame);
    }
}

bool net_input(const Card &card, unsigned input_jack)
{
    return find_endpoint(card.config.net, card.index, input_jack, NetMedia::video) != nullptr;
}

CableSignal net_receive(Card &card, unsigned input_jack, uint64_t tick, CableFrame &frame)
{
    if (card.index >= kMaxCards || input_jack >= CableState::kJacks)
        return CableSignal::pattern;
    NetArena &arena = registry().arenas[card.index][input_jack];
    // Offsets from an earlier take at this jack stop being valid here.
    arena.clear();
    frame = CableFrame{};
    // Card 1, jack 2 gives 0x4e450102. net_bytes takes the two low bytes apart again, so both
    // numbers must stay below 256.
    frame.card = kNetFrameMark | card.index << 8 | input_jack;
    frame.tick = tick;
    NetTake take{tick, frame, arena};
    NetArrival video = NetArrival::none;
    for (unsigned m = 0; m < kNetMediaKinds; ++m) {
        const NetEndpoint *end =
            find_endpoint(card.config.net, card.index, input_jack, NetMedia(m));
        NetStreamReceiver *receiver = nullptr;
        if (end) {
            std::scoped_lock lock(registry().mutex);
            receiver = receiver_of(card, *end);
        }
        if (!receiver)
            continue;
        NetArrival arrival = receiver->take(card, take);
        if (NetMedia(m) == NetMedia::video)
            video = arrival;
        // `video` starts as none, so a medium that came before video in this loop would end it
        // here.
        if (video == NetArrival::none || video == NetArrival::waiting)
            return CableSignal::pattern; // nothing to add to
    }
    // Video is still none here only when the loop found no receiver at all; a foreign format
    // counts as a frame.
    return video == NetArrival::none ? CableSignal::pattern : CableSignal::frame;
}

bool net_has_signal(const Card &card, unsigned input_jack)
{
    const NetEndpoint *end =
        find_endpoint(card.config.net, card.index, input_jack, NetMedia::video);
    if (!end)
        return false;
    // Unlike net_receive this starts no stream, and a waiting stream counts as a signal.
    std::scoped_lock lock(registry().mutex);
    for (Running<NetStreamReceiver> &running : registry().receivers)
        if (same_endpoint(running.end, *end))
            return running.stream->arrival(card) != NetArrival::none;
    return false; // not started: nothing taken yet
}

bool net_frame(const CableFrame &frame) { return (frame.card & 0xffff0000u) == kNetFrameMark; }

const uint8_t *net_bytes(const Card &card, const CableFrame &frame, uint64_t offset, uint64_t size)
{
    const unsigned index = frame.card >> 8 & 0xff, jack = frame.card & 0xff;
    if (!net_frame(frame) || index != card.index || index >= kMaxCards ||
        jack >= CableState::kJacks)
        return nullptr;
    const NetArena &arena = registry().arenas[index][jack];
    // Testing the offset first keeps the subtraction from wrapping: with 100 bytes held, offset 90
    // and size 20 fail because only 10 are left.
    if (offset > arena.size() || size > arena.size() - offset)
        return nullptr;
    return arena.data() + offset;
}

} // namespace kx::board
