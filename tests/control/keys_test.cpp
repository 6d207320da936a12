/*
 * Checks key loading, key read-back, random bytes and the public key in two ways. The first tests
 * script a recording driver and compare request blocks, copied bytes and trace lines; the later
 * ones open the virtual board and check its answers end to end. Tests that need two cards set
 * ZAQ_VIRTUAL before kx_open and put it back at the end, since the environment is shared by the
 * whole process. The board keeps loaded keys and their slots between calls, so the order of loads
 * and read-backs matters.
 */
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::empty_block;
using kxtest::read_log;
using kxtest::RecordingDriver;
using kxtest::ReportCapture;

constexpr unsigned kCommandKeyLoad = 122;

// The key field starts at byte 28, after seven words, and takes the other 256 of the 284 bytes. A
// longer key would make the copy run past the block. Unused key bytes stay 0 and are compared as
// well.
std::vector<uint32_t> key_block(uint32_t key, uint32_t keyid, uint32_t flags,
                                const std::string &bytes)
{
    auto words = empty_block(284, key, kCommandKeyLoad);
    words[4] = keyid;
    words[5] = flags;
    words[6] = static_cast<uint32_t>(bytes.size());
    std::memcpy(reinterpret_cast<char *>(words.data()) + 28, bytes.data(), bytes.size());
    return words;
}

TEST(KeyLoad, EncodingsBecomeRawBytes)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // The low bits of flags choose the encoding: 1 raw, 2 base64, 4 hex, while 3 and 5 are raw and
    // hex with the bytes reversed. Plain bytes are sent, so the encoding becomes 1 and the higher
    // bits pass through: 0x7000 | 2 goes out as 0x7001. In QUJD*A== the star gives 63, and 63 << 2
    // is 0xfc.
    struct Case {
        std::string value;
        int flags;
        std::string bytes;
        uint32_t flags_sent;
    } cases[] = {
        {std::string("\x01\x02\x03", 3), 1, std::string("\x01\x02\x03", 3), 1},
        {std::string("\x01\x02\x03", 3), 3, std::string("\x03\x02\x01", 3), 1},
        {"QUJD", 2, "ABC", 1},
        {"QUI=", 2, "AB", 1},
        {"QQ==", 0x7000 | 2, "A", 0x7001},
        {"QUJDRA", 2, "ABCD", 1},      // an unpadded short group
        {"QUJD*A==", 2, "ABC\xfc", 1}, // an unknown character reads as 63
        {"0aFf", 4, "\x0a\xff", 1},
        {"0AfF", 4, "\x0a\xff", 1},
        {"0aFf", 0x100 | 5, "\xff\x0a", 0x101},
        {"zz1", 4, std::string(1, '\0'), 1}, // other digits count as 0; an odd one is dropped
    };
    for (const Case &c : cases) {
        driver.clear();
        // A copy, because a base64 load may rewrite the caller's text, as the next test shows.
        std::string value = c.value;
        EXPECT_EQ(kx_kdmkey_load(kx, 9, value.data(), static_cast<int>(value.size()), c.flags),
                  KX_OK)
            << c.value;
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u) << c.value;
        EXPECT_EQ(sent[0].words, key_block(driver.key, 9, c.flags_sent, c.bytes)) << c.value;
    }
    kx_close(kx);
}

TEST(KeyLoad, Base64OverSeveralLinesIsCompactedInPlace)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    std::string one_line = "AAECAwQFBgcICQoLDA0ODw==";
    // The same text broken up by white space. Its 24 other characters are six groups, 18 bytes
    // less 2 for the padding, so both loads send 16.
    std::string lines = "AAECAwQF\r\n\tBgcICQoL DA0O\nDw==\n";
    EXPECT_EQ(kx_kdmkey_load(kx, 1, one_line.data(), static_cast<int>(one_line.size()), 2), KX_OK);
    EXPECT_EQ(kx_kdmkey_load(kx, 1, lines.data(), static_cast<int>(lines.size()), 2), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].words, sent[1].words);
    EXPECT_EQ(sent[0].word(6), 16u);
    EXPECT_STREQ(lines.c_str(), one_line.c_str()); // compacted and ended
    kx_close(kx);
}

TEST(KeyLoad, RefusalsSendNothing)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    std::string big(600, 'A');
    std::string hex(600, 'f');
    // Two limits apply to the decoded size: above 256 bytes the key field is too small, and above
    // 258 the scratch is, which gives a different error. Hex 514 decodes to 257 and 518 to 259;
    // base64 348 decodes to 261. Encodings 0, 6 and 15 are refused.
    struct Case {
        char *value;
        int size;
        int flags;
        int expected;
    } cases[] = {
        {big.data(), 4, 0, KX_ERROR_PARAMETER},        {big.data(), 4, 6, KX_ERROR_PARAMETER},
        {big.data(), 4, 15, KX_ERROR_PARAMETER},       {nullptr, 4, 1, KX_ERROR_PARAMETER},
        {big.data(), -1, 1, KX_ERROR_PARAMETER},       {big.data(), -2, 4, KX_ERROR_PARAMETER},
        {big.data(), 257, 1, KX_ERROR_BUFFER_TOLARGE}, // fits the scratch, not the key field
        {big.data(), 258, 3, KX_ERROR_BUFFER_TOLARGE}, {big.data(), 259, 1, KX_ERROR_PROGRAM},
        {hex.data(), 514, 4, KX_ERROR_BUFFER_TOLARGE}, {hex.data(), 518, 5, KX_ERROR_PROGRAM},
        {big.data(), 344, 2, KX_ERROR_BUFFER_TOLARGE}, // 258 decoded bytes
        {big.data(), 348, 2, KX_ERROR_PROGRAM},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kx_kdmkey_load(kx, 1, c.value, c.size, c.flags), c.expected)
            << "size " << c.size << " flags " << c.flags;
    EXPECT_TRUE(driver.requests().empty());
    // The largest keys that fit are sent.
    EXPECT_EQ(kx_kdmkey_load(kx, 1, big.data(), 256, 1), KX_OK);
    EXPECT_EQ(kx_kdmkey_load(kx, 1, hex.data(), 512, 4), KX_OK);
    // 340 characters are 85 groups and 255 bytes. One more group would make 258.
    EXPECT_EQ(kx_kdmkey_load(kx, 1, big.data(), 340, 2), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].word(6), 256u);
    EXPECT_EQ(sent[1].word(6), 256u);
    EXPECT_EQ(sent[2].word(6), 255u);
    kx_close(kx);
}

TEST(KeyLoad, TraceShowsNoKeyMaterial)
{
    ReportCapture reports;
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    std::string value = "c2EagyO6ZUrhjF=="; // "secret-key"
    driver.script(KX_ERROR_WRONGMODE);
    EXPECT_EQ(kx_kdmkey_load(kx, 5, value.data(), static_cast<int>(value.size()), 0x10 | 2),
              KX_ERROR_WRONGMODE);
    char expected[200];
    // The trace describes the decoded key, not the arguments: size is 10 bytes and not 16
    // characters, and flags 0x12 appears as 0x11. The value is printed as a pointer.
    std::snprintf(expected, sizeof expected,
                  "kx_kdmkey_load(kx,keyid=5,value=%p,size=10,flags=0x11) = "
                  "KX_ERROR_WRONGMODE. Currently this command is not possible.\n",
                  static_cast<void *>(value.data()));
    EXPECT_EQ(driver.trace_lines(), std::vector<std::string>{expected});
    for (const auto &line : reports.debug_lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos);
        EXPECT_EQ(line.find("c2Vj"), std::string::npos);
    }
    kx_close(kx);
}

TEST(KeyReadback, CopiesAtMostTheStoredData)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // The answer is 160 bytes with the data from byte 20, which leaves 140. The call hands out at
    // most 138 of them, as the size of 200 shows.
    std::string stored(140, '\0');
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<char>(i + 1);
    struct Case {
        int size;
        size_t copied;
    } cases[] = {{0, 0}, {10, 10}, {138, 138}, {200, 138}};
    for (const Case &c : cases) {
        driver.clear();
        driver.script(Answer{KX_OK, {{4, 77}}, {{20, stored}}});
        int keyid = -1;
        // The markers lie behind the expected bytes. A copy one byte too long would replace the
        // one checked: with size 10 it would become 11.
        std::vector<char> data(220, '#');
        EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data.data(), c.size), KX_OK);
        EXPECT_EQ(keyid, 77);
        EXPECT_EQ(std::string(data.data(), c.copied), stored.substr(0, c.copied));
        EXPECT_EQ(data[c.copied], '#') << c.size;
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        // The block is zero past its header, so the caller's size is not sent and limits just the
        // copy.
        auto block = empty_block(160, driver.key, 124);
        EXPECT_EQ(sent[0].words, block);
    }
    // A failure leaves the outputs alone; NULL outputs are skipped.
    driver.clear();
    driver.script(Answer{KX_ERROR_WRONGMODE, {{4, 77}}, {{20, stored}}});
    int keyid = -1;
    char data[4] = {};
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, 4), KX_ERROR_WRONGMODE);
    EXPECT_EQ(keyid, -1);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(kx_kdmkey_readback(kx, nullptr, nullptr, 100), KX_OK);
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, -1), KX_ERROR_PARAMETER);
    // The size of -1 was refused without a request. The two counted are the scripted failure and
    // the call with NULL outputs.
    EXPECT_EQ(driver.requests().size(), 2u);
    kx_close(kx);
}

TEST(RandomAndPublicKey, BoundsAndCopies)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    std::string random(128, '\0'), key(512, '\0');
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<char>(i * 7 + 1);
        if (i < random.size())
            random[i] = static_cast<char>(255 - i);
    }
    std::vector<char> buffer(700, '#');
    // A random request takes at most 128 bytes, and 129 is refused rather than shortened. The
    // public key differs: 600 is accepted below.
    EXPECT_EQ(kx_random(kx, buffer.data(), 129), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_random(kx, buffer.data(), -1), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_random(kx, nullptr, 16), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_publickey(kx, nullptr, 16), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_publickey(kx, buffer.data(), -5), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());

    // The payload starts at byte 48, and 48 + 512 gives the 560 bytes of the blocks expected
    // below.
    driver.script(Answer{KX_OK, {}, {{48, random}}});
    EXPECT_EQ(kx_random(kx, buffer.data(), 128), KX_OK);
    EXPECT_EQ(std::string(buffer.data(), 128), random);
    EXPECT_EQ(buffer[128], '#');
    driver.script(Answer{KX_OK, {}, {{48, random}}});
    EXPECT_EQ(kx_random(kx, buffer.data() + 200, 3), KX_OK);
    EXPECT_EQ(std::string(buffer.data() + 200, 4), random.substr(0, 3) + "#");

    // An oversized buffer is cleared, then 512 bytes are filled.
    driver.script(Answer{KX_OK, {}, {{48, key}}});
    EXPECT_EQ(kx_publickey(kx, buffer.data(), 600), KX_OK);
    EXPECT_EQ(std::string(buffer.data(), 512), key);
    EXPECT_EQ(std::string(buffer.data() + 512, 88), std::string(88, '\0'));
    EXPECT_EQ(buffer[600], '#');
    driver.script(Answer{KX_ERROR_WRONGMODE, {}, {{48, key}}});
    std::fill(buffer.begin(), buffer.end(), '#');
    // A failure leaves zeros and not the markers: the buffer is cleared even when the request
    // fails, and the scripted key is not copied.
    EXPECT_EQ(kx_publickey(kx, buffer.data(), 520), KX_ERROR_WRONGMODE);
    EXPECT_EQ(std::string(buffer.data(), 520), std::string(520, '\0'));

    auto sent = driver.requests();
    // The five refused calls sent nothing, so index 0 is the first random request, command 130,
    // and index 2 the first public key request, command 129.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].words, empty_block(560, driver.key, 130));
    EXPECT_EQ(sent[2].words, empty_block(560, driver.key, 129));
    auto lines = driver.trace_lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "kx_random(kx,,129) = KX_ERROR_PARAMETER. Parameter error.\n");
    EXPECT_EQ(lines[5], "kx_random(kx,,128) = KX_OK\n");
    EXPECT_EQ(lines[7], "kx_publickey(kx) = KX_OK\n");
    kx_close(kx);
}

TEST(Keys, SecondBackendHasNoSecurityUnit)
{
    RecordingDriver driver;
    driver.device_type = 6;
    driver.trace_flags = KX_TRACE_VERSION;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    std::string value = "00ff";
    char data[8];
    int keyid = 3;
    EXPECT_EQ(kx_kdmkey_load(kx, 4, value.data(), 4, 4), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, 8), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_random(kx, data, 8), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_publickey(kx, data, 8), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(keyid, 3);
    char load[200], readback[200];
    // This backend refuses the key without decoding it, so the trace carries size and flags as
    // passed, 4 and 0x4.
    std::snprintf(load, sizeof load,
                  "kx_kdmkey_load(kx,keyid=4,value=%p,size=4,flags=0x4) = "
                  "KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n",
                  static_cast<void *>(value.data()));
    std::snprintf(readback, sizeof readback,
                  "kx_kdmkey_readback(kx,*keyid=0,data=%p,size=8) = "
                  "KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n",
                  static_cast<void *>(data));
    // The random and public key calls were refused as well but leave no line under this trace
    // flag.
    EXPECT_EQ(driver.trace_lines(), (std::vector<std::string>{load, readback}));
    kx_close(kx);
}

// ---- end to end on the virtual board

TEST(KeysBoard, LoadedKeyReadsBackAsIdentityAndDigest)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    int keyid = 0;
    uint8_t data[KX_KEY_READBACK_BYTES];
    // KX_ERROR_NODATA needs a card that holds no key, so this call comes before the first load.
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, sizeof data), KX_ERROR_NODATA);

    std::string raw = "abc";
    EXPECT_EQ(kx_kdmkey_load(kx, 42, raw.data(), 3, KX_KEY_RAW), KX_OK);
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, sizeof data), KX_OK);
    EXPECT_EQ(keyid, 42);
    // Three 32-bit words, 12 bytes, lead the read-back, which is why the digest is compared from
    // byte 12.
    const uint32_t header[] = {0, 1, 3}; // slot, flags, length
    EXPECT_EQ(std::memcmp(data, header, sizeof header), 0);
    const uint8_t sha256_abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                    0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                    0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(std::memcmp(data + 12, sha256_abc, 32), 0);

    // Another key in another slot, then the first again in another encoding.
    std::string hex = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(kx_kdmkey_load(kx, 7, hex.data(), static_cast<int>(hex.size()), KX_KEY_HEX), KX_OK);
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, sizeof data), KX_OK);
    EXPECT_EQ(keyid, 7);
    EXPECT_EQ(data[0], 1); // the second slot
    std::string base64 = "YWJj";
    // YWJj is abc in base64. A key id that is already loaded keeps its slot, so 42 is found in
    // slot 0 again, and the equal digest shows that the encoding does not affect the stored bytes.
    EXPECT_EQ(kx_kdmkey_load(kx, 42, base64.data(), 4, KX_KEY_BASE64), KX_OK);
    EXPECT_EQ(kx_kdmkey_readback(kx, &keyid, data, sizeof data), KX_OK);
    EXPECT_EQ(keyid, 42);
    EXPECT_EQ(data[0], 0); // the same slot as before
    EXPECT_EQ(std::memcmp(data + 12, sha256_abc, 32), 0);
    // The read-back never carries the key itself.
    std::string readback(reinterpret_cast<char *>(data), sizeof data);
    // The string was built with an explicit length, so zero bytes in the header do not end the
    // search early.
    EXPECT_EQ(readback.find("abc"), std::string::npos);

    std::string log = read_log(kx);
    EXPECT_NE(log.find("key 42 (3 bytes)"), std::string::npos) << log;
    EXPECT_EQ(log.find("abc"), std::string::npos);
    EXPECT_EQ(log.find("0011"), std::string::npos);
    kx_close(kx);
}

TEST(KeysBoard, RandomBytesDifferAndThePublicKeyStays)
{
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    std::vector<uint8_t> a(128), b(128);
    EXPECT_EQ(kx_random(kx, a.data(), 128), KX_OK);
    EXPECT_EQ(kx_random(kx, b.data(), 128), KX_OK);
    EXPECT_NE(a, b);
    std::vector<uint8_t> first(512), second(512);
    EXPECT_EQ(kx_publickey(kx, first.data(), 512), KX_OK);
    kx_close(kx);
    // Opening the card again shows that the public key outlives the handle.
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_publickey(kx, second.data(), 512), KX_OK);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::vector<uint8_t>(512, 0));
    kx_close(kx);

    setenv("ZAQ_VIRTUAL", "state=none,cards=2", 1);
    kx = kx_open("PCI,card=1");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_publickey(kx, second.data(), 512), KX_OK);
    EXPECT_NE(first, second); // each card has its own
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

// Two lower-case digits per byte, to match the digests in the tables: 0x0a gives 0a. The buffer
// holds the two digits and the NUL.
std::string hex_of(const uint8_t *bytes, size_t size)
{
    std::string text;
    char digit[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digit, sizeof digit, "%02x", bytes[i]);
        text += digit;
    }
    return text;
}

// The board's digests are SHA-256 as published: keys of the lengths around
// the hash's block and padding edges read back with their known digests.
TEST(KeysBoard, DigestsAreTheKnownSha256OfTheKey)
{
    // SHA-256 padding adds at least one byte and an 8-byte length, so 55 bytes are the most that
    // fit one 64-byte block, and 56 need a second. 64 is a full block, 119 is 64 + 55, the same
    // edge one block later, and 256 is the largest key a load accepts.
    struct Case {
        int length;
        const char *digest;
    };
    const Case cases[] = {
        {55, "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {56, "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {64, "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {119, "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
        {200, "397276ea1f65a10cbd90e9d622ab533cf9fc4e14056fc9915feb8f4a52d47dc7"},
        {256, "2d7f580fd47106545e24f104f1eef10e75818a87473ffe9a43ac698a39dde7f2"},
    };
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        std::string key;
        // The bytes run 1, 8, 15 and so on. As 7 is odd, none repeats within 256 bytes.
        for (int i = 0; i < c.length; ++i)
            key += static_cast<char>((i * 7 + 1) & 0xff);
        ASSERT_EQ(kx_kdmkey_load(kx, 5, key.data(), c.length, KX_KEY_RAW), KX_OK);
        int keyid = 0;
        uint8_t data[KX_KEY_READBACK_BYTES];
        ASSERT_EQ(kx_kdmkey_readback(kx, &keyid, data, sizeof data), KX_OK);
        EXPECT_EQ(hex_of(data + 12, 32), c.digest);
    }
    kx_close(kx);
}

// Each card's public key is the SHA-256 chain of its label and index: the
// same bytes from every build.
TEST(KeysBoard, PublicKeysAreTheKnownBytes)
{
    setenv("ZAQ_VIRTUAL", "state=none,cards=2", 1);
    struct Case {
        const char *setup;
        const char *first, *last; // 32 bytes each
    };
    const Case cases[] = {
        {"PCI,card=0", "b14e7d6f702b49eb86e71795ec810e0daa922d120797ee54dd11bf42e368720d",
         "b2d71d6017e99dd0cb295029a247dd1bd20d5ea4c5d0b7d1e919a6ce4ca60acd"},
        {"PCI,card=1", "d35f4d2e77018f1bfac2684ca0d4e7c2167725c7e26a3e6f6ce66a7fe6fd079d",
         "e564c88227555dae076633b4861b05c7d64456ee390672d83289bfbd4bfcd85c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setup);
        kx_handle kx = kx_open(c.setup);
        ASSERT_NE(kx, nullptr);
        uint8_t key[512];
        ASSERT_EQ(kx_publickey(kx, key, sizeof key), KX_OK);
        EXPECT_EQ(hex_of(key, 32), c.first);
        // The 512 bytes are sixteen groups of 32, and the last one starts at 480.
        EXPECT_EQ(hex_of(key + 480, 32), c.last);
        kx_close(kx);
    }
    // Put back so that the two-card setup does not carry over into tests that run later in the
    // process.
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

} // namespace
