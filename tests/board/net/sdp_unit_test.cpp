// Session descriptions written for the board's senders and read back.
#include "board/net/sdp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kx::board::net;

// Builds the three-stream session that the write, read-back and segmented tests share. The audio
// and anc streams start as copies of the video one, so they carry its addresses and raster fields
// until a later line overwrites them. Tests pick streams by position: 0 is video, 1 is audio, 2 is
// anc.
SdpSession jack_session()
{
    SdpSession session;
    session.id = 42;
    session.origin = "127.0.0.1";
    session.name = "zaqoem card 0 jack 0";
    // The media kind and payload type are left at their defaults, which the write test expects to
    // come out as m=video with payload type 96.
    SdpStream video;
    video.destination = "127.0.0.2";
    video.source = "127.0.0.1";
    video.port = 5004;
    video.width = 1920;
    video.height = 1080;
    video.rate_num = 30000;
    video.rate_den = 1001;
    video.depth = 10;
    video.interlaced = true;
    SdpStream audio = video;
    audio.media = SdpMedia::audio;
    audio.port = 5006;
    audio.payload_type = 97;
    audio.channels = 8;
    // Only audio names a reference clock. The write test expects this string unchanged after
    // a=ts-refclk:, while video, which sets none, must get the localmac form.
    audio.refclk = "ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:0";
    // Copied from video rather than audio, so the eight channels and the PTP clock above don't
    // carry over.
    SdpStream anc = video;
    anc.media = SdpMedia::anc;
    anc.port = 5008;
    anc.payload_type = 100;
    anc.destination = "239.10.0.1";
    anc.ttl = 16;
    session.streams = {video, audio, anc};
    return session;
}

// Looks for fragments of the text instead of comparing all of it. A fragment that spans several
// lines also fixes their order and CRLF ends, but the order between fragments isn't checked. The
// anc stream must go out as m=video and differ by its smpte291 rtpmap.
TEST(Sdp, WritesTheFormatParametersOfEachStream)
{
    const std::string text = sdp_write(jack_session());
    const char *lines[] = {
        "v=0\r\no=- 42 42 IN IP4 127.0.0.1\r\ns=zaqoem card 0 jack 0\r\nt=0 0\r\nm=video 5004 RTP/AVP 96\r\n",
        "c=IN IP4 127.0.0.2\r\na=source-filter: incl IN IP4 127.0.0.2 127.0.0.1\r\na=rtpmap:96 raw/90000\r\n",
        "a=fmtp:96 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=30000/1001; depth=10; TCS=SDR; "
        "colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPNL; interlace\r\n"
        "a=ts-refclk:localmac=00-00-00-00-00-00\r\na=mediaclk:direct=0\r\n",
        "m=audio 5006 RTP/AVP 97\r\n",
        "a=rtpmap:97 L24/48000/8\r\na=fmtp:97 channel-order=SMPTE2110.(U08)\r\na=ptime:1\r\n"
        "a=ts-refclk:ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:0\r\n",
        "m=video 5008 RTP/AVP 100\r\nc=IN IP4 239.10.0.1/16\r\n"
        "a=source-filter: incl IN IP4 239.10.0.1 127.0.0.1\r\na=rtpmap:100 smpte291/90000\r\n",
    };
    for (const char *line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// Feeds the writer's output straight to the reader, so a change to the format on one side alone
// fails here.
TEST(Sdp, WhatIsWrittenReadsBackTheSame)
{
    const SdpSession written = jack_session();
    SdpSession read;
    std::string error;
    ASSERT_TRUE(sdp_read(sdp_write(written), read, error)) << error;
    EXPECT_EQ(read.id, 42u);
    EXPECT_EQ(read.origin, "127.0.0.1");
    EXPECT_EQ(read.name, written.name);
    // Has to stop the test on a mismatch, because the loop and the checks below index three
    // streams.
    ASSERT_EQ(read.streams.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const SdpStream &a = written.streams[i], &b = read.streams[i];
        // The anc stream is written as m=video, so the reader can't take the kind from the m= line
        // alone; the smpte291 rtpmap tells the two apart.
        EXPECT_EQ(a.media, b.media) << i;
        EXPECT_EQ(a.destination, b.destination) << i;
        EXPECT_EQ(a.source, b.source) << i;
        EXPECT_EQ(a.port, b.port) << i;
        EXPECT_EQ(a.payload_type, b.payload_type) << i;
        // Only the multicast stream has a /16 to read back; an address without a suffix must give
        // 0.
        EXPECT_EQ(b.ttl, a.destination == "239.10.0.1" ? 16 : 0) << i;
    }
    EXPECT_EQ(read.streams[0].width, 1920u);
    EXPECT_EQ(read.streams[0].height, 1080u);
    EXPECT_EQ(read.streams[0].rate_num, 30000u);
    EXPECT_EQ(read.streams[0].rate_den, 1001u);
    EXPECT_EQ(read.streams[0].depth, 10u);
    EXPECT_TRUE(read.streams[0].interlaced);
    EXPECT_FALSE(read.streams[0].segmented);
    EXPECT_EQ(read.streams[1].channels, 8u);
    EXPECT_EQ(read.streams[1].refclk, "ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:0");
}

TEST(Sdp, SegmentedFramesAreInterlacedAndSegmented)
{
    SdpSession session = jack_session();
    session.streams[0].segmented = true;
    const std::string text = sdp_write(session);
    // The CRLF in the searched text makes segmented the last parameter, right after interlace.
    EXPECT_NE(text.find("TP=2110TPNL; interlace; segmented\r\n"), std::string::npos) << text;
    SdpSession read;
    std::string error;
    ASSERT_TRUE(sdp_read(text, read, error)) << error;
    EXPECT_TRUE(read.streams[0].interlaced);
    EXPECT_TRUE(read.streams[0].segmented);
}

TEST(Sdp, ReadsADescriptionWrittenElsewhere)
{
    // LF line ends, a session-level c=, a source filter at session level,
    // attributes the board ignores, parameters in another order.
    const char *text =
        "v=0\n"
        "o=jdoe 7 3 IN IP4 127.0.0.9\n"
        "s=camera\n"
        "c=IN IP4 239.1.1.1/32\n"
        "t=0 0\n"
        "a=source-filter: incl IN IP4 239.1.1.1 127.0.0.8\n"
        "a=group:DUP primary\n"
        "m=video 20000 RTP/AVP 112\n"
        "a=rtpmap:112 raw/90000\n"
        "a=fmtp:112 depth=8;width=720;height=576;sampling=YCbCr-4:2:2;exactframerate=25;interlace\n"
        "b=AS:200000\n"
        "m=audio 20002 RTP/AVP 113\n"
        "c=IN IP4 127.0.0.3\n"
        "a=rtpmap:113 L24/48000/2\n"
        "a=ptime:1\n";
    SdpSession session;
    std::string error;
    ASSERT_TRUE(sdp_read(text, session, error)) << error;
    ASSERT_EQ(session.streams.size(), 2u);
    const SdpStream &video = session.streams[0];
    EXPECT_EQ(video.destination, "239.1.1.1");
    EXPECT_EQ(video.ttl, 32);
    EXPECT_EQ(video.source, "127.0.0.8");
    EXPECT_EQ(video.port, 20000);
    EXPECT_EQ(video.payload_type, 112);
    EXPECT_EQ(video.width, 720u);
    EXPECT_EQ(video.height, 576u);
    // A rate without a slash is a whole number, so exactframerate=25 must read as 25/1.
    EXPECT_EQ(video.rate_num, 25u);
    EXPECT_EQ(video.rate_den, 1u);
    EXPECT_EQ(video.depth, 8u);
    EXPECT_TRUE(video.interlaced);
    const SdpStream &audio = session.streams[1];
    EXPECT_EQ(audio.media, SdpMedia::audio);
    EXPECT_EQ(audio.destination, "127.0.0.3");
    // The session's source still applies to audio, although its own c= changed the destination to
    // one the filter doesn't name.
    EXPECT_EQ(audio.source, "127.0.0.8");
    EXPECT_EQ(audio.channels, 2u);
}

TEST(Sdp, RefusesWhatTheBoardCannotReceiveAndSaysWhere)
{
    const std::string head = "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=x\nt=0 0\n";
    // Stops before the fmtp so that each case can append its own; by itself it must be refused for
    // lacking the width, height and rate.
    const std::string video =
        "m=video 5004 RTP/AVP 96\nc=IN IP4 127.0.0.1\na=rtpmap:96 raw/90000\n";
    const std::string fmtp =
        "a=fmtp:96 sampling=YCbCr-4:2:2; width=1280; height=720; exactframerate=50\n";
    const std::string audio = "m=audio 5006 RTP/AVP 97\nc=IN IP4 127.0.0.1\n";
    struct Case {
        std::string text, error;
    };
    // Each expected error is matched as a substring, so an entry may give the line prefix, the
    // message or just part of it.
    const Case cases[] = {
        {"", "empty"},
        {"o=- 1 1 IN IP4 127.0.0.1\n", "line 1: the description must begin with v=0"},
        {"v=1\n", "line 1: expects v=0"},
        {head, "no media section"},
        {head + "o=- 1 1 IN IP6 ::1\n", "line 5: o= expects IN IP4"},
        {head + "m=video 0 RTP/AVP 96\n", "line 5: m= expects a port"},
        {head + "m=video 70000 RTP/AVP 96\n", "line 5: m= expects a port"},
        {head + "m=video 5004 RTP/SAVP 96\n", "expects RTP/AVP"},
        {head + "m=video 5004 RTP/AVP 33\n", "dynamic payload type"},
        {head + "m=video 5004 RTP/AVP 96 97\n", "dynamic payload type"},
        {head + "m=application 5004 RTP/AVP 96\n", "video or audio"},
        {head + "m=video 5004 RTP/AVP 96\nc=IN IP4 300.1.1.1\n",
         "line 6: c= expects an IPv4 address"},
        {head + "m=video 5004 RTP/AVP 96\nc=IN IP4 239.1.1.1/32/4\n", "one address"},
        {head + video, "no fmtp with width, height"},
        {head + video + "a=fmtp:96 sampling=RGB; width=1280; height=720; exactframerate=50\n",
         "YCbCr-4:2:2 only"},
        {head + video + "a=fmtp:96 width=99999; height=720; exactframerate=50\n", "width expects"},
        {head + video + "a=fmtp:96 width=1280; height=720; exactframerate=50; depth=12\n",
         "depth expects 8 or 10"},
        {head + video + "a=fmtp:96 width=1280; height=720; exactframerate=60000/1002\n",
         "exactframerate"},
        {head + video + "a=fmtp:97 width=1280; height=720; exactframerate=50\n",
         "fmtp needs the rtpmap"},
        {head + "m=video 5004 RTP/AVP 96\nc=IN IP4 127.0.0.1\na=rtpmap:96 H264/90000\n",
         "raw/90000 or smpte291"},
        {head + "m=video 5004 RTP/AVP 96\na=rtpmap:96 smpte291/90000\n", "no c= address"},
        {head + audio + "a=rtpmap:97 L24/44100/2\n", "L24/48000"},
        {head + audio + "a=rtpmap:97 L24/48000/9\n", "L24/48000"},
        {head + audio + "a=rtpmap:97 L16/48000/2\n", "L24/48000"},
        {head + audio + "a=rtpmap:97 L24/48000/2\na=ptime:0.125\n", "1 ms packets"},
        {head + audio + "a=rtpmap:96 L24/48000/2\n", "another payload type"},
        {head + audio + audio, "line 7: the media section before has no rtpmap"},
        {head + "a=" + std::string(2000, 'x') + "\n", "line 5: longer than 1024"},
        {head + "zz\n", "line 5: is not type=value"},
        {head + video + fmtp + "a=source-filter: incl IN IP4 127.0.0.1 host.example\n",
         "one IPv4 source"},
    };
    for (const Case &c : cases) {
        SdpSession session;
        std::string error;
        EXPECT_FALSE(sdp_read(c.text, session, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << "got \"" << error << "\" for\n"
                                                          << c.text;
    }
    // The counterpart to the refusals: the same pieces must parse when complete. The fmtp gives no
    // depth, so this also shows that depth may be left out.
    SdpSession session;
    std::string error;
    EXPECT_TRUE(sdp_read(head + video + fmtp, session, error)) << error;
}

// An address needs exactly four decimal parts, each at most 255; empty parts and the four-digit
// 0001 are refused. Multicast means a first part from 224 to 239, with 223 and 240 tested just
// outside, and text that isn't an address is never multicast.
TEST(Sdp, AddressesAreDottedIpv4)
{
    struct Case {
        const char *text;
        bool ipv4, multicast;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"239.255.255.255", true, true},
        {"224.0.0.0", true, true},
        {"240.0.0.1", true, false},
        {"223.255.255.255", true, false},
        {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},
        {"1.2.3.256", false, false},
        {"1..3.4", false, false},
        {"0001.2.3.4", false, false},
        {"", false, false},
        {"a.b.c.d", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sdp_ipv4(c.text), c.ipv4) << c.text;
        EXPECT_EQ(sdp_multicast(c.text), c.multicast) << c.text;
    }
}

} // namespace
