/*
 * Writes a session's streams as SDP text and reads such text back into a session. Writing runs
 * straight through the streams, one media section each, and checks nothing. Reading cuts the text
 * into lines and hands them in order to one Reader, which fills the caller's session as it goes
 * and keeps the first error with its line number. What stands before the first m= line becomes the
 * default for the sections that follow; after it, lines change the newest stream. The order
 * matters: v= first, rtpmap before fmtp in a video section, and finish() after the last line.
 */
#include "board/net/sdp.h"

#include <charconv>

namespace kx::board::net {

namespace {

// Limits the reader enforces; writing does not apply them. The rate limit is on the numerator, so
// 30000/1001 is checked as 30000.
constexpr uint32_t kMaxWidth = 8192, kMaxHeight = 4320;
constexpr uint32_t kMaxRate = 240000;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxStreams = 64;

// Stands in for an empty refclk, so each written section has a ts-refclk line.
constexpr const char *kDefaultRefclk = "localmac=00-00-00-00-00-00";

// A denominator of 1 is left out: 25 and 1 give "25", 30000 and 1001 give "30000/1001", the two
// forms rate() reads.
std::string rate_text(uint32_t num, uint32_t den)
{
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

std::string channel_order(uint32_t channels)
{
    if (channels == 1)
        return "SMPTE2110.(M)";
    if (channels == 2)
        return "SMPTE2110.(ST)";
    // The literal 0 pads a one-digit count to two digits: 8 channels give U08. The reader accepts
    // at most 8.
    return "SMPTE2110.(U0" + std::to_string(channels) + ")";
}

void write_stream(std::string &out, const SdpStream &s)
{
    const std::string pt = std::to_string(s.payload_type);
    // Ancillary data goes out as "video" too; only its rtpmap line sets it apart, and rtpmap()
    // turns the stream back into anc from that.
    out += std::string("m=") + (s.media == SdpMedia::audio ? "audio " : "video ") +
           std::to_string(s.port) + " RTP/AVP " + pt + "\r\n";
    out += "c=IN IP4 " + s.destination;
    // Only a multicast address takes a TTL suffix. A ttl of 0 counts as not set and is written as
    // 32.
    if (sdp_multicast(s.destination))
        out += "/" + std::to_string(s.ttl ? s.ttl : 32);
    out += "\r\n";
    if (!s.source.empty())
        out += "a=source-filter: incl IN IP4 " + s.destination + " " + s.source + "\r\n";
    switch (s.media) {
    case SdpMedia::video:
        // The rtpmap line must come before the fmtp line, because fmtp() refuses a section that is
        // not mapped yet.
        out += "a=rtpmap:" + pt + " raw/90000\r\n";
        // Colorimetry follows from the height alone: 576 lines or fewer give BT601, 720 gives
        // BT709. The segmented flag is written only together with interlace.
        out += "a=fmtp:" + pt + " sampling=YCbCr-4:2:2; width=" + std::to_string(s.width) +
               "; height=" + std::to_string(s.height) +
               "; exactframerate=" + rate_text(s.rate_num, s.rate_den) +
               "; depth=" + std::to_string(s.depth) +
               "; TCS=SDR; colorimetry=" + (s.height <= 576 ? "BT601" : "BT709") +
               "; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPNL" +
               (s.interlaced ? "; interlace" : "") +
               (s.interlaced && s.segmented ? "; segmented" : "") + "\r\n";
        break;
    case SdpMedia::audio:
        out += "a=rtpmap:" + pt + " L24/48000/" + std::to_string(s.channels) + "\r\n";
        out += "a=fmtp:" + pt + " channel-order=" + channel_order(s.channels) + "\r\n";
        out += "a=ptime:1\r\n";
        break;
    case SdpMedia::anc: out += "a=rtpmap:" + pt + " smpte291/90000\r\n"; break;
    }
    out += "a=ts-refclk:" + (s.refclk.empty() ? std::string(kDefaultRefclk) : s.refclk) + "\r\n";
    out += "a=mediaclk:direct=0\r\n";
}

// Reads the whole text as an unsigned decimal: a sign, a space, trailing characters or an empty
// text fail. The range is checked on the 64-bit value before narrowing, so a port of 65537 is
// refused instead of wrapping to 1. On failure `value` keeps what it had.
template <typename T>
bool number(std::string_view text, T &value, T min, T max)
{
    uint64_t parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || parsed < min ||
        parsed > max)
        return false;
    value = static_cast<T>(parsed);
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Splits off the next field separated by `separator`.
std::string_view next_field(std::string_view &text, char separator = ' ')
{
    // Trimming first makes a run of spaces count as one separator. With ';' or '/' nothing is
    // merged, so two in a row yield an empty field.
    text = trim(text);
    const size_t at = text.find(separator);
    std::string_view field = text.substr(0, at);
    // The caller's view moves past the separator: "video 5004 RTP/AVP 96" returns "video" and
    // leaves "5004 RTP/AVP 96". After the last field it is empty, and further calls return empty
    // fields, which the callers' checks then refuse.
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    return trim(field);
}

bool rate(std::string_view text, uint32_t &num, uint32_t &den)
{
    const size_t slash = text.find('/');
    // Set before parsing, so a rate without a slash is a whole number: "25" gives 25 and 1. With a
    // slash the denominator must be exactly 1 or 1001.
    den = 1;
    return number<uint32_t>(text.substr(0, slash), num, 1, kMaxRate) &&
           (slash == std::string_view::npos ||
            (number<uint32_t>(text.substr(slash + 1), den, 1, 1001) && (den == 1 || den == 1001)));
}

// The address of a c= line; ttl stays 0 when the line gives none.
struct Connection {
    std::string address;
    uint8_t ttl = 0;
};

// Walks the text line by line; the first fault ends the walk.
class Reader {
public:
    explicit Reader(SdpSession &session) : session_(session) {}

    bool line(size_t number, std::string_view text);
    bool finish();
    std::string error;

private:
    // Returns false so that a handler can record the error and stop in one statement.
    bool fail(const std::string &why)
    {
        error = "line " + std::to_string(line_) + ": " + why;
        return false;
    }
    bool origin(std::string_view value);
    bool media(std::string_view value);
    bool connection(std::string_view value);
    bool attribute(std::string_view value);
    bool rtpmap(std::string_view value);
    bool fmtp(std::string_view value);
    bool source_filter(std::string_view value);
    bool video_parameter(std::string_view name, std::string_view value);
    bool section_done();
    // The newest stream, or null before the first m= line; handlers use this to tell session lines
    // from media lines. The pointer must not be kept across media(), which adds to the list.
    SdpStream *current() { return session_.streams.empty() ? nullptr : &session_.streams.back(); }

    SdpSession &session_;
    size_t line_ = 0;
    // version_ holds for the whole description. mapped_ (an accepted rtpmap) and sized_ (an fmtp
    // that left size and rate known) describe the newest section only, and media() clears them.
    bool version_ = false, mapped_ = false, sized_ = false;
    // The c= line given before any section, copied into each stream as it is created.
    Connection session_connection_;
};

bool Reader::line(size_t number, std::string_view text)
{
    line_ = number;
    if (text.size() > kMaxLineBytes)
        return fail("longer than " + std::to_string(kMaxLineBytes) + " bytes");
    // Also drops the carriage return, so lines may end in CR LF or LF alone.
    text = trim(text);
    if (text.empty())
        return true;
    if (text.size() < 2 || text[1] != '=')
        return fail("is not type=value");
    const std::string_view value = text.substr(2);
    if (!version_ && text[0] != 'v')
        return fail("the description must begin with v=0");
    switch (text[0]) {
    case 'v':
        if (value != "0" || version_)
            return fail("expects v=0 once, first");
        version_ = true;
        return true;
    case 'o': return origin(value);
    case 's':
        // Only the session's own s= line names it; one inside a media section is ignored.
        if (!current())
            session_.name = std::string(value);
        return true;
    case 'm': return media(value);
    case 'c': return connection(value);
    case 'a': return attribute(value);
    default: return true; // t=, i=, b= and the like say nothing a receiver needs
    }
}

bool Reader::origin(std::string_view value)
{
    next_field(value); // user name
    if (!number<uint64_t>(next_field(value), session_.id, 0, UINT64_MAX))
        return fail("o= expects a numeric session id");
    next_field(value); // version
    // Each call consumes one field and && runs left to right, so the two tests read consecutive
    // fields.
    if (next_field(value) != "IN" || next_field(value) != "IP4")
        return fail("o= expects IN IP4");
    const std::string_view address = next_field(value);
    if (!sdp_ipv4(address))
        return fail("o= expects an IPv4 address");
    // media() copies this into each new stream as its source, so it reaches only sections that
    // start after it.
    session_.origin = std::string(address);
    return true;
}

// A media section is complete with its rtpmap, its address and, for
// video, its picture size and rate.
bool Reader::section_done()
{
    const SdpStream *stream = current();
    if (!stream)
        return true;
    if (!mapped_)
        return fail("the media section before has no rtpmap");
    if (stream->media == SdpMedia::video && !sized_)
        return fail("the video section before has no fmtp with width, height and exactframerate");
    return true;
}

bool Reader::media(std::string_view value)
{
    if (session_.streams.size() == kMaxStreams)
        return fail("more than " + std::to_string(kMaxStreams) + " media sections");
    // Must run before the new stream is added, while current() and the flags still describe the
    // previous section.
    if (!section_done())
        return false;
    SdpStream stream;
    const std::string_view kind = next_field(value);
    if (kind != "video" && kind != "audio")
        return fail("m= expects video or audio");
    stream.media = kind == "audio" ? SdpMedia::audio : SdpMedia::video;
    if (!number<uint16_t>(next_field(value), stream.port, 1, 65535))
        return fail("m= expects a port from 1 to 65535");
    if (next_field(value) != "RTP/AVP")
        return fail("m= expects RTP/AVP");
    // The trailing check refuses a second payload type on the line.
    if (!number<uint8_t>(next_field(value), stream.payload_type, 96, 127) || !trim(value).empty())
        return fail("m= expects one dynamic payload type (96 to 127)");
    // Session values are defaults here; a c= or source-filter line inside the section replaces
    // them later.
    stream.source = session_.origin;
    stream.destination = session_connection_.address;
    stream.ttl = session_connection_.ttl;
    session_.streams.push_back(stream);
    mapped_ = sized_ = false;
    return true;
}

bool Reader::connection(std::string_view value)
{
    if (next_field(value) != "IN" || next_field(value) != "IP4")
        return fail("c= expects IN IP4");
    const std::string_view address = next_field(value);
    const size_t slash = address.find('/');
    const std::string_view host = address.substr(0, slash);
    if (!sdp_ipv4(host))
        return fail("c= expects an IPv4 address");
    Connection connection{std::string(host), 0};
    if (slash != std::string_view::npos) {
        // A multicast address's TTL, and perhaps a count of addresses: one only.
        std::string_view rest = address.substr(slash + 1);
        // After the host, "/32" gives a TTL of 32 and "/32/1" is the same; "/32/2" asks for two
        // addresses and fails.
        const size_t count = rest.find('/');
        if (!number<uint8_t>(rest.substr(0, count), connection.ttl, 0, 255) ||
            (count != std::string_view::npos && rest.substr(count + 1) != "1"))
            return fail("c= expects one address with a TTL from 0 to 255");
    }
    if (SdpStream *stream = current()) {
        stream->destination = connection.address;
        stream->ttl = connection.ttl;
    } else {
        session_connection_ = connection;
    }
    return true;
}

bool Reader::attribute(std::string_view value)
{
    const size_t colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    // Handled before the check for a current stream because it may also stand at session level.
    // The rtpmap and fmtp handlers dereference current(), so they must stay below that check.
    if (name == "source-filter")
        return source_filter(rest);
    if (!current())
        return true; // session attributes say nothing a receiver needs
    if (name == "rtpmap")
        return rtpmap(rest);
    if (name == "fmtp")
        return fmtp(rest);
    if (name == "ptime") {
        if (trim(rest) != "1" && trim(rest) != "1.000")
            return fail("the board streams audio in 1 ms packets (a=ptime:1)");
        return true;
    }
    if (name == "ts-refclk")
        current()->refclk = std::string(trim(rest));
    return true;
}

// "<pt> <rest>" of a section's own payload type.
bool payload_of(const SdpStream &stream, std::string_view &value)
{
    uint8_t pt = 0;
    // Consumes the payload type from `value`, leaving the caller at what follows it.
    return number<uint8_t>(next_field(value), pt, 0, 127) && pt == stream.payload_type;
}

bool Reader::rtpmap(std::string_view value)
{
    SdpStream &stream = *current();
    if (!payload_of(stream, value))
        return fail("rtpmap names another payload type than its m= line");
    // "L24/48000/8" splits into L24, 48000 and a rest of "8". For audio an absent channel count
    // leaves the rest empty and fails; video and ancillary data must have no rest.
    std::string_view encoding = next_field(value, '/');
    const std::string_view clock = next_field(value, '/');
    if (stream.media == SdpMedia::audio) {
        if (encoding != "L24" || clock != "48000" ||
            !number<uint32_t>(value, stream.channels, 1, 8))
            return fail("audio expects L24/48000/<1 to 8 channels>");
    } else if (encoding == "smpte291" && clock == "90000" && value.empty()) {
        // From here on the section needs no picture size, and fmtp() skips its parameters.
        stream.media = SdpMedia::anc;
    } else if (encoding != "raw" || clock != "90000" || !value.empty()) {
        return fail("video expects raw/90000 or smpte291/90000");
    }
    mapped_ = true;
    return true;
}

// Applies one fmtp parameter to the current stream. Names it does not know, such as TCS or PM,
// fall through and are accepted.
bool Reader::video_parameter(std::string_view name, std::string_view value)
{
    SdpStream &stream = *current();
    if (name == "sampling" && value != "YCbCr-4:2:2")
        return fail("the board streams YCbCr-4:2:2 only");
    if (name == "width" && !number<uint32_t>(value, stream.width, 2, kMaxWidth))
        return fail("width expects 2 to " + std::to_string(kMaxWidth));
    if (name == "height" && !number<uint32_t>(value, stream.height, 1, kMaxHeight))
        return fail("height expects 1 to " + std::to_string(kMaxHeight));
    // The range check alone would let 9 through.
    if (name == "depth" && (!number<uint32_t>(value, stream.depth, 8, 10) || stream.depth == 9))
        return fail("depth expects 8 or 10");
    if (name == "exactframerate" && !rate(value, stream.rate_num, stream.rate_den))
        return fail("exactframerate expects N or N/1001");
    if (name == "interlace")
        stream.interlaced = true;
    if (name == "segmented")
        stream.segmented = true;
    return true;
}

bool Reader::fmtp(std::string_view value)
{
    SdpStream &stream = *current();
    // The rtpmap has to come first because it decides whether an m=video section is video or
    // ancillary data.
    if (!mapped_ || !payload_of(stream, value))
        return fail("fmtp needs the rtpmap of its m= line's payload type before it");
    if (stream.media != SdpMedia::video)
        return true;
    while (!trim(value).empty()) {
        std::string_view parameter = next_field(value, ';');
        // A flag such as interlace has no equals sign: the whole parameter is its name and its
        // value is empty.
        const size_t equals = parameter.find('=');
        const std::string_view name = trim(parameter.substr(0, equals));
        const std::string_view text = equals == std::string_view::npos
                                          ? std::string_view{}
                                          : trim(parameter.substr(equals + 1));
        if (!video_parameter(name, text))
            return false;
    }
    // Depth is not required: without it the stream keeps its initial depth.
    sized_ = stream.width && stream.height && stream.rate_num;
    return true;
}

// "incl IN IP4 <destination> <source>": the one sender a receiver takes
// packets from.
bool Reader::source_filter(std::string_view value)
{
    if (next_field(value) != "incl" || next_field(value) != "IN" || next_field(value) != "IP4")
        return fail("source-filter expects incl IN IP4");
    next_field(value); // the destination, as c= gives it
    const std::string_view source = next_field(value);
    if (!sdp_ipv4(source) || !trim(value).empty())
        return fail("source-filter expects one IPv4 source address");
    // Inside a section the filter sets that stream's source; before the first one it replaces the
    // origin, which later sections inherit.
    if (SdpStream *stream = current())
        stream->source = std::string(source);
    else
        session_.origin = std::string(source);
    return true;
}

bool Reader::finish()
{
    if (!version_)
        return fail("the description is empty");
    // No m= line follows the last section, so it is checked here.
    if (!section_done())
        return false;
    if (session_.origin.empty())
        return fail("the description has no o= line");
    if (session_.streams.empty())
        return fail("the description has no media section");
    for (const SdpStream &stream : session_.streams)
        if (stream.destination.empty()) {
            // Set directly, without fail(), as the last line read is not where the fault lies.
            error = "a media section has no c= address";
            return false;
        }
    return true;
}

} // namespace

bool sdp_ipv4(std::string_view text, uint32_t *address)
{
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = text.find('.');
        // The first three parts must end in a dot and the fourth must not, so both "1.2.3" and
        // "1.2.3.4.5" fail.
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        uint32_t byte = 0;
        const std::string_view digits = text.substr(0, dot);
        // At most three digits, so "0001" fails; leading zeros within that are read as decimal.
        if (digits.size() > 3 || !number<uint32_t>(digits, byte, 0, 255))
            return false;
        value = value << 8 | byte;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    // The pointer may be null when only validity matters; it is written only on success.
    if (address)
        *address = value;
    return true;
}

bool sdp_multicast(std::string_view address)
{
    uint32_t value = 0;
    // The top four bits 1110 mean a first byte from 224 to 239.
    return sdp_ipv4(address, &value) && value >> 28 == 0xe;
}

std::string sdp_write(const SdpSession &session)
{
    std::string out = "v=0\r\n";
    // The id also fills the version field, which origin() skips when reading.
    out += "o=- " + std::to_string(session.id) + " " + std::to_string(session.id) + " IN IP4 " +
           session.origin + "\r\n";
    out += "s=" + session.name + "\r\n";
    out += "t=0 0\r\n";
    for (const SdpStream &stream : session.streams)
        write_stream(out, stream);
    return out;
}

bool sdp_read(std::string_view text, SdpSession &session, std::string &error)
{
    // Clears earlier contents. After a failure the session holds whatever was read before the
    // fault, so callers should use it only on true.
    session = SdpSession{};
    Reader reader(session);
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and the empty rest ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!reader.line(++number, line)) {
            error = reader.error;
            return false;
        }
    }
    if (!reader.finish()) {
        error = reader.error;
        return false;
    }
    return true;
}

} // namespace kx::board::net
