/*
 * Describes the streams a jack sends as SDP text, and sets up a jack's receiving from SDP files.
 * For sending, jack_sdp looks up the jack's endpoints and fills one SdpStream for each network
 * stream from the video mode and the audio configuration. For receiving, parse_net_sdp hands each
 * item to sdp_item, which turns the file's streams into net_recv text for parse_net_endpoints and
 * records the audio channel count in the config.
 */
#include "board/net/jack_sdp.h"

#include "board/clock.h"
#include "board/control/options.h"
#include "board/control/raster.h"
#include "board/net/l24.h"
#include "board/net/sdp.h"
#include "board/stream/audio.h"
#include "zaqoem/errors.h"
#include "zaqoem/options.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace kx::board {

namespace {

using net::SdpMedia;
using net::SdpSession;
using net::SdpStream;

// Indexed by NetMedia, so the order must stay that of the enum. The audio number must equal the
// payload type the audio sender writes into its RTP headers.
constexpr uint8_t kPayloadTypes[] = {96, 97, 100}; // video, audio, ANC
constexpr size_t kMaxSdpBytes = 64 * 1024;

// Port 0 makes address_text leave the port out.
std::string ipv4_text(uint32_t address) { return address_text({address, 0}); }

// The address a sender's packets leave from: its bound one, else the one
// the system routes to the destination by (connecting a UDP socket sends
// nothing).
uint32_t source_address(const NetEndpoint &end)
{
    if (end.local.address)
        return end.local.address;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Loopback is the answer when the socket, the connect or the name lookup fails, or when the
    // system gives no address.
    uint32_t address = 0x7f000001;
    if (fd >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(end.remote.port);
        to.sin_addr.s_addr = htonl(end.remote.address);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&from), &length) == 0 &&
            from.sin_addr.s_addr)
            address = ntohl(from.sin_addr.s_addr);
        close(fd);
    }
    return address;
}

// The video mode output `jack` plays: its FIFO's, else the card's.
uint32_t jack_videomode(const Card &card, unsigned jack)
{
    // The range test comes first because it guards the array index.
    if (jack < kBoardJacks && card.state.fifo.jacks[jack].open)
        return card.state.fifo.jacks[jack].videomode;
    return option_value(card.state, KX_OPTION_VIDEOMODE);
}

// Fills what the media have in common. The media field keeps its default here; jack_sdp sets it
// for audio and ANC only.
SdpStream stream_of(const NetEndpoint &end, uint32_t source)
{
    SdpStream stream;
    stream.destination = ipv4_text(end.remote.address);
    stream.source = ipv4_text(source);
    stream.port = end.remote.port;
    stream.payload_type = kPayloadTypes[unsigned(end.media)];
    stream.ttl = 1; // the board sends to a multicast group no further than the link
    return stream;
}

// from_chars takes no sign or leading space for an unsigned value and reports overflow. The end
// test refuses trailing characters, so "3x" fails.
bool parse_number(std::string_view text, unsigned max, unsigned &value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty() && value <= max;
}

// One item: "C:J<PATH".
bool sdp_item(Config &config, std::string_view item, std::string &error)
{
    // The first '<' ends the jack, so the path may itself hold ':' or '<'. It cannot hold '+',
    // where parse_net_sdp has already split.
    const size_t colon = item.find(':'), arrow = item.find('<');
    unsigned card = 0, jack = 0;
    if (colon == std::string_view::npos || arrow == std::string_view::npos || arrow < colon ||
        !parse_number(item.substr(0, colon), kMaxCards - 1, card) ||
        !parse_number(item.substr(colon + 1, arrow - colon - 1), 15, jack) ||
        arrow + 1 == item.size()) {
        error = "expects items C:J<PATH joined by '+'";
        return false;
    }
    const std::string path(item.substr(arrow + 1));
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // Streaming a buffer that yields no characters sets the fail bit, so an empty file is refused
    // here too. The size is tested once the whole file is in memory.
    if (!file || !(bytes << file.rdbuf()) || bytes.str().size() > kMaxSdpBytes) {
        error = "cannot be read (or is larger than 64 KiB)";
        return false;
    }
    SdpSession session;
    if (!net::sdp_read(bytes.str(), session, error))
        return false;
    // The streams as net_recv items, so they are checked as those are.
    std::string items;
    // `audio` counts the audio streams seen, `channels` sums their channels, and `audio_port` is
    // the first one's port.
    unsigned audio = 0, channels = 0;
    uint16_t audio_port = 0;
    bool video = false, anc = false;
    const std::string jack_text = std::to_string(card) + ":" + std::to_string(jack);
    for (const SdpStream &stream : session.streams) {
        const char *media = stream.media == SdpMedia::video   ? "video"
                            : stream.media == SdpMedia::audio ? "audio"
                                                              : "anc";
        bool &seen = stream.media == SdpMedia::video ? video : anc;
        if (stream.media == SdpMedia::audio) {
            // The receiver works out its later ports from the first, so stream k must be at the
            // first port + 2k, and every stream before the last must be full. With 8 channels on
            // 5004 the next must be on 5006; after a stream of 6 channels no other may follow.
            if (audio &&
                (stream.port != audio_port + 2 * audio || channels % net::kL24MaxChannels)) {
                error = "the board receives audio streams of 8 channels on ports two apart";
                return false;
            }
            channels += stream.channels;
            // Only the first audio stream becomes an item: one audio endpoint stands for them all,
            // and the others add just their channels.
            if (audio++ == 0)
                audio_port = stream.port;
            else
                continue;
        } else if (seen) {
            error = std::string("describes more than one ") + media + " stream";
            return false;
        } else {
            seen = true;
        }
        // No source port is written, so the endpoint takes datagrams from any port of the source.
        items += (items.empty() ? "" : "+") + std::string(media) + "/" + jack_text + "<" +
                 stream.source + ">" + stream.destination + ":" + std::to_string(stream.port);
    }
    if (!video) {
        error = "describes no video stream (an input takes its frames from one)";
        return false;
    }
    if (audio && channels > kStreamChannels) {
        error = "describes more than 16 audio channels";
        return false;
    }
    // This also refuses even jacks, and a jack and media already named by a net_recv item or an
    // earlier SDP file.
    if (!parse_net_endpoints(items, false, config.net, error))
        return false;
    // Recorded only once the endpoints are accepted, and left untouched when the file has no
    // audio.
    if (audio && card < kMaxCards)
        config.net_sdp_channels[card][jack] = static_cast<uint8_t>(channels);
    return true;
}

} // namespace

bool jack_sdp(const Card &card, unsigned jack, std::string &text, std::string &error)
{
    const NetConfig &net = card.config.net;
    const NetEndpoint *video = find_endpoint(net, card.index, jack, NetMedia::video);
    const NetEndpoint *audio = find_endpoint(net, card.index, jack, NetMedia::audio);
    const NetEndpoint *anc = find_endpoint(net, card.index, jack, NetMedia::anc);
    // Testing one endpoint is enough: parse_net_endpoints ties the direction to the jack's parity,
    // so the others go the same way.
    if (!(video || audio || anc) || !(video ? video : audio ? audio : anc)->sending) {
        error = "jack " + std::to_string(jack) + " of card " + std::to_string(card.index) +
                " sends nothing";
        return false;
    }
    SdpSession session;
    // The session's origin is the source of the first stream present, in the order video, audio,
    // ANC; each stream below finds its own source.
    const uint32_t source = source_address(*(video ? video : audio ? audio : anc));
    session.origin = ipv4_text(source);
    // The same jack gets the same id on every call: card 1, jack 2 gives 0x102, or 258.
    session.id = uint64_t{card.index} << 8 | jack;
    session.name = "zaqoem card " + std::to_string(card.index) + " jack " + std::to_string(jack);
    const uint32_t videomode = jack_videomode(card, jack);
    const RasterInfo *raster = raster_of_mode(videomode);
    // A mode without a raster of its own falls back to the card's current one.
    if (!raster)
        raster = &current_raster(card.state);
    if (video) {
        SdpStream stream = stream_of(*video, source_address(*video));
        stream.width = raster->xsize;
        stream.height = raster->ysize;
        // A fractional raster of 30 frames gives 30000/1001, any other of 30 gives 30/1.
        stream.rate_num = raster->fps * (raster->fractional ? 1000 : 1);
        stream.rate_den = raster->fractional ? 1001 : 1;
        // Any depth but 8 is described as 10.
        stream.depth = mode_bit_depth(videomode) == 8 ? 8 : 10;
        stream.interlaced = fields_per_frame(*raster) == 2;
        stream.segmented = raster->segmented;
        session.streams.push_back(stream);
    }
    if (audio) {
        net::L24Channels streams[kStreamChannels / net::kL24MaxChannels];
        const unsigned count = net::l24_streams(card.config.audio_channels(card.index, jack),
                                                streams, std::size(streams));
        // Split as AudioSender splits them, so the text matches the packets: 16 channels on port
        // 5004 become two streams of 8, on 5004 and 5006.
        for (unsigned k = 0; k < count; ++k) {
            SdpStream stream = stream_of(*audio, source_address(*audio));
            stream.media = SdpMedia::audio;
            stream.port = static_cast<uint16_t>(audio->remote.port + 2 * k);
            stream.channels = streams[k].count;
            session.streams.push_back(stream);
        }
    }
    if (anc) {
        SdpStream stream = stream_of(*anc, source_address(*anc));
        stream.media = SdpMedia::anc;
        session.streams.push_back(stream);
    }
    text = net::sdp_write(session);
    return true;
}

// The text goes to the card's log between a "sdp: jack" and a "sdp: end" line. On failure the
// reason is dropped and the caller gets only the error code.
int sdp_debug_option(Card &card, std::string_view jack)
{
    unsigned number = 0;
    std::string text, error;
    if (!parse_number(jack, 15, number) || !jack_sdp(card, number, text, error))
        return KX_ERROR_PARAMETER;
    log_text(card.state, "sdp: jack " + std::to_string(number) + "\n" + text + "sdp: end\n");
    return KX_OK;
}

// Stops at the first item that fails; what the items before it added stays in `config`.
bool parse_net_sdp(Config &config, std::string_view text, std::string &error)
{
    while (!text.empty()) {
        const size_t plus = text.find('+');
        if (!sdp_item(config, text.substr(0, plus), error))
            return false;
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    }
    return true;
}

} // namespace kx::board
