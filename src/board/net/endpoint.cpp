/*
 * Turns the text of a net_send or net_recv value into NetEndpoint entries and finds them again by
 * card, jack and media. parse_net_endpoints cuts the text at '+', takes off the media prefix, and
 * gives the rest to send_item or receive_item, which split it at '<', '>' and '@'. The small
 * parsers below them return only true or false; parse_net_endpoints alone words the error. Entries
 * are appended as they pass, so a failure leaves the items before it in the config.
 */
#include "board/net/endpoint.h"

#include <iterator>

namespace kx::board {

namespace {

// The highest numbers accepted, not counts: cards 0 to 7, jacks 0 to 15.
constexpr unsigned kMaxCard = 7, kMaxJack = 15;

// Decimal digits only: an empty text, a sign or a space fails. At most ten digits are read, so the
// sum cannot overflow 64 bits and the limit is compared with the true value. On failure `value`
// may hold a partial result.
bool number(std::string_view text, uint64_t limit, uint64_t &value)
{
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return value <= limit;
}

// The first three parts need a dot behind them and the last takes all that is left, so a fifth
// part fails in number() on its dot.
bool ipv4(std::string_view text, uint32_t &address)
{
    address = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = part < 3 ? text.find('.') : text.size();
        uint64_t value;
        if (dot == std::string_view::npos || !number(text.substr(0, dot), 255, value))
            return false;
        // The first part ends in the top byte: parts 1, 2, 3 and 4 give 0x01020304.
        address = address << 8 | uint32_t(value);
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return text.empty();
}

// "a.b.c.d:port", the port optional when `port_optional`.
bool address(std::string_view text, bool port_optional, NetAddress &out)
{
    size_t colon = text.find(':');
    uint64_t port = 0;
    // Without a colon the port stays 0, which passes only when it is optional. A colon with
    // nothing behind it fails in either case, because number() refuses an empty text.
    if (colon == std::string_view::npos ? !port_optional
                                        : !number(text.substr(colon + 1), 65535, port))
        return false;
    out.port = uint16_t(port);
    return ipv4(text.substr(0, colon), out.address);
}

// Takes the prefix and its slash off `text`, so the caller goes on with the jack. Without a slash
// the text stays as it is and the item is for video; an unknown name fails.
bool media(std::string_view &text, NetMedia &out)
{
    out = NetMedia::video;
    size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return true;
    for (unsigned i = 0; i < kNetMediaKinds; ++i)
        if (text.substr(0, slash) == kNetMediaNames[i]) {
            out = NetMedia(i);
            text.remove_prefix(slash + 1);
            return true;
        }
    return false;
}

bool jack_end(std::string_view text, NetEndpoint &end)
{
    size_t colon = text.find(':');
    uint64_t card, jack;
    if (colon == std::string_view::npos || !number(text.substr(0, colon), kMaxCard, card) ||
        !number(text.substr(colon + 1), kMaxJack, jack))
        return false;
    end.card = unsigned(card);
    end.jack = unsigned(jack);
    return true;
}

// An '@' ahead of the '>' lands in the jack part, where number() refuses it, so the lengths
// computed below are used only with the marks in order.
bool send_item(std::string_view item, NetEndpoint &end)
{
    size_t arrow = item.find('>'), at = item.find('@');
    if (arrow == std::string_view::npos || !jack_end(item.substr(0, arrow), end))
        return false;
    // Without an '@' the count is npos, which takes the rest of the item.
    std::string_view destination =
        item.substr(arrow + 1, at == std::string_view::npos ? at : at - arrow - 1);
    if (!address(destination, false, end.remote) || end.remote.port == 0 || end.remote.address == 0)
        return false;
    return at == std::string_view::npos || address(item.substr(at + 1), true, end.local);
}

// The source may leave its port out, but its address must not be zero; the listening end needs a
// port. A misplaced '@' falls into the jack or the source and fails there.
bool receive_item(std::string_view item, NetEndpoint &end)
{
    size_t from = item.find('<'), arrow = item.find('>'), at = item.find('@');
    if (from == std::string_view::npos || arrow == std::string_view::npos || arrow < from ||
        !jack_end(item.substr(0, from), end) ||
        !address(item.substr(from + 1, arrow - from - 1), true, end.remote))
        return false;
    std::string_view listen =
        item.substr(arrow + 1, at == std::string_view::npos ? at : at - arrow - 1);
    if (!address(listen, false, end.local) || end.local.port == 0 || end.remote.address == 0)
        return false;
    // Behind the '@' stands a bare interface address: a port there fails.
    return at == std::string_view::npos || ipv4(item.substr(at + 1), end.interface);
}

} // namespace

// The top four bits 1110 mark the IPv4 multicast range, first parts 224 to 239.
bool is_multicast(uint32_t address) { return (address >> 28) == 0xe; }

bool parse_net_endpoints(std::string_view text, bool sending, NetConfig &config, std::string &error)
{
    const char *form =
        sending ? "expects items [MEDIA/]C:J>HOST:PORT[@LOCAL[:PORT]] of even jacks joined by '+'"
                : "expects items [MEDIA/]C:J<SOURCE[:PORT]>LISTEN:PORT[@IFACE] of odd jacks joined "
                  "by '+'";
    // An empty text adds nothing and succeeds, and one '+' at the very end is accepted; an empty
    // item elsewhere fails.
    while (!text.empty()) {
        size_t plus = text.find('+');
        std::string_view item = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        NetEndpoint end;
        end.sending = sending;
        // The parity test gives even jacks to sending and odd ones to receiving, so the endpoints
        // of one jack all go the same way. jack_sdp relies on this.
        if (!media(item, end.media) ||
            !(sending ? send_item(item, end) : receive_item(item, end)) ||
            end.jack % 2 != (sending ? 0u : 1u)) {
            error = form;
            return false;
        }
        // The search covers entries of earlier calls on the same config too, not just this text.
        if (find_endpoint(config, end.card, end.jack, end.media)) {
            error = "names jack " + std::to_string(end.card) + ":" + std::to_string(end.jack) +
                    " twice";
            return false;
        }
        if (config.count == kMaxNetEndpoints) {
            error = "names more than " + std::to_string(kMaxNetEndpoints) + " network streams";
            return false;
        }
        config.endpoints[config.count++] = end;
    }
    return true;
}

// The pointer leads into `config` itself, so it is good only as long as that object stays in
// place.
const NetEndpoint *find_endpoint(const NetConfig &config, unsigned card, unsigned jack,
                                 NetMedia media)
{
    for (unsigned i = 0; i < config.count; ++i) {
        const NetEndpoint &end = config.endpoints[i];
        if (end.card == card && end.jack == jack && end.media == media)
            return &end;
    }
    return nullptr;
}

std::string address_text(const NetAddress &a)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += std::to_string(a.address >> shift & 0xff) + (shift ? "." : "");
    return a.port ? text + ":" + std::to_string(a.port) : text;
}

} // namespace kx::board
