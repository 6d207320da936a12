/*
 * Checks how text naming network streams becomes endpoint records, first item by item through
 * parse_net_endpoints, then through the whole board configuration with parse_config. The caller
 * passes the direction as a flag beside the text, and in the accepted items even jacks send and
 * odd jacks receive. Each parse reports success as a bool and fills a config and an error string,
 * so the tests look at the records after a success and at the error after a refusal.
 */
#include "board/config.h"
#include "board/net/endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kx::board;

constexpr uint32_t kLoopback = 0x7f000001;

TEST(NetEndpoints, ItemsTheKeysTake)
{
    struct Case {
        const char *text;
        bool sending;
        NetEndpoint expected;
    };
    const Case cases[] = {
        {"0:0>127.0.0.1:5004", true, {NetMedia::video, 0, 0, true, {kLoopback, 5004}, {}, 0}},
        {"video/2:4>239.1.1.1:5004@127.0.0.2",
         true,
         {NetMedia::video, 2, 4, true, {0xef010101, 5004}, {0x7f000002, 0}, 0}},
        {"audio/1:0>127.0.0.1:6000@127.0.0.1:7000",
         true,
         {NetMedia::audio, 1, 0, true, {kLoopback, 6000}, {kLoopback, 7000}, 0}},
        {"0:1<127.0.0.1>127.0.0.1:5004",
         false,
         {NetMedia::video, 0, 1, false, {kLoopback, 0}, {kLoopback, 5004}, 0}},
        {"anc/7:15<10.0.0.1:9000>239.2.2.2:5006@10.0.0.2",
         false,
         {NetMedia::anc, 7, 15, false, {0x0a000001, 9000}, {0xef020202, 5006}, 0x0a000002}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh config for each item, so that the count of 1 below speaks for this item alone.
        NetConfig config;
        std::string error;
        ASSERT_TRUE(parse_net_endpoints(c.text, c.sending, config, error)) << error;
        // Must hold before endpoints[0] is read.
        ASSERT_EQ(config.count, 1u);
        const NetEndpoint &e = config.endpoints[0];
        EXPECT_EQ(e.media, c.expected.media);
        EXPECT_EQ(e.card, c.expected.card);
        EXPECT_EQ(e.jack, c.expected.jack);
        EXPECT_EQ(e.sending, c.expected.sending);
        EXPECT_EQ(e.remote, c.expected.remote);
        EXPECT_EQ(e.local, c.expected.local);
        EXPECT_EQ(e.interface, c.expected.interface);
    }
}

TEST(NetEndpoints, RefusedItems)
{
    const struct {
        const char *text;
        bool sending;
    } cases[] = {
        {"0:1>127.0.0.1:5004", true},            // an input jack cannot send
        {"0:0<127.0.0.1>127.0.0.1:5004", false}, // an output jack cannot receive
        {"0:0>127.0.0.1", true},                 // no port
        {"0:0>127.0.0.1:0", true},               // port 0
        {"0:0>127.0.0.1:65536", true},
        {"0:0>0.0.0.0:5004", true}, // no destination
        {"0:0>127.0.0.256:5004", true},
        {"0:0>127.0.0:5004", true},
        {"0:0>127.0.0.1.1:5004", true},
        {"8:0>127.0.0.1:5004", true},          // card 8
        {"0:16>127.0.0.1:5004", true},         // jack 16
        {"sound/0:0>127.0.0.1:5004", true},    // unknown medium
        {"0:1<127.0.0.1>127.0.0.1", false},    // no port to listen on
        {"0:1>127.0.0.1:5004", false},         // no source
        {"0:1<0.0.0.0>127.0.0.1:5004", false}, // any source: refused, a source is named
        {"0:1<127.0.0.1>127.0.0.1:5004@x", false},
        {"0:0>127.0.0.1:5004+0:0>127.0.0.1:5006", true}, // the same jack twice
        {"", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        NetConfig config;
        std::string error;
        const bool parsed = parse_net_endpoints(c.text, c.sending, config, error);
        // The empty text is the one row that must parse; it leaves the list empty.
        if (*c.text) {
            EXPECT_FALSE(parsed);
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_TRUE(parsed); // nothing named
            EXPECT_EQ(config.count, 0u);
        }
    }
}

// Through ZAQ_VIRTUAL: both keys add to one list, a stream per jack and
// medium; a bad item names the key.
TEST(NetEndpoints, FromTheBoardConfiguration)
{
    Config config;
    std::string error;
    ASSERT_TRUE(parse_config(
        "net_send=0:0>127.0.0.1:5004+audio/0:0>127.0.0.1:5006,net_recv=0:1<127.0.0.1>127.0.0.1:5004",
        config, error))
        << error;
    // Video and audio on jack 0 from net_send, plus video on jack 1 from net_recv.
    ASSERT_EQ(config.net.count, 3u);
    EXPECT_NE(find_endpoint(config.net, 0, 0, NetMedia::audio), nullptr);
    EXPECT_EQ(find_endpoint(config.net, 0, 1, NetMedia::audio), nullptr);
    // The null check comes first, so a missing endpoint fails the test instead of crashing it.
    EXPECT_TRUE(find_endpoint(config.net, 0, 1, NetMedia::video) &&
                !find_endpoint(config.net, 0, 1, NetMedia::video)->sending);
    EXPECT_FALSE(parse_config("net_recv=0:1<127.0.0.1>127.0.0.1", config, error));
    EXPECT_NE(error.find("net_recv"), std::string::npos) << error;
}

} // namespace
