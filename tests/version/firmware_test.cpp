/*
 * Checks the two calls that judge a board's firmware: one compares the current with the
 * recommended version and formats both, the other also checks the driver version and explains its
 * verdict in words. A FirmwareAnswer describes the reply, firmware_answer() lays it out in the
 * reply's words, and the scripted driver returns it. The kind in the reply decides which extra
 * parts are compared and printed. Device type 6 selects a second backend with rules of its own, so
 * several tables exist once per backend. The verdict call uses two replies, firmware first and
 * driver version second.
 */
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// Stays an aggregate so that the tables can write a version as four numbers in braces.
struct Version4 {
    uint32_t a, b, c, d;
};

// The extra parts come in pairs, the current value before the recommended one. Cases leave out the
// pairs they don't need, which makes them 0.
struct FirmwareAnswer {
    uint32_t kind;
    Version4 current, recommended;
    uint32_t cx1 = 0, rx1 = 0, cx2 = 0, rx2 = 0, cx3 = 0, rx3 = 0;
};

// Words 4 to 7 hold the current version and 8 to 11 the recommended one. The kind follows in word
// 12, and the three pairs fill words 13 to 18.
Answer firmware_answer(const FirmwareAnswer &f)
{
    Answer answer;
    answer.words = {
        {4, f.current.a},     {5, f.current.b},     {6, f.current.c},      {7, f.current.d},
        {8, f.recommended.a}, {9, f.recommended.b}, {10, f.recommended.c}, {11, f.recommended.d},
        {12, f.kind},         {13, f.cx1},          {14, f.rx1},           {15, f.cx2},
        {16, f.rx2},          {17, f.cx3},          {18, f.rx3},
    };
    return answer;
}

Answer query_answer(uint32_t value) { return Answer{KX_OK, {{6, value}}}; }

// The two versions differ in the last part only, which the short texts of kind 4 do not show.
constexpr Version4 k31012{3, 1, 0, 12};
constexpr Version4 k31013{3, 1, 0, 13};

TEST(VersionCheckFirmware, SendsAnEmptyFirmwareRequest)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    driver.script(firmware_answer({4, k31012, k31012}));
    char current[32], recommended[32];
    EXPECT_EQ(kx_version_check_firmware(kx, current, sizeof current, recommended,
                                        sizeof recommended),
              KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The request is 37 words, which is the 148 bytes given in word 0. Past the length, the key
    // and command 96, the words must be 0.
    std::vector<uint32_t> expected(37, 0);
    expected[0] = 148;
    expected[1] = driver.key;
    expected[2] = 96;
    EXPECT_EQ(sent[0].words, expected);
    EXPECT_STREQ(current, "3.1.0");
    EXPECT_TRUE(driver.trace_lines().empty());
    kx_close(kx);
}

TEST(VersionCheckFirmware, TextsAndMismatchByKind)
{
    struct Case {
        FirmwareAnswer answer;
        int expected;
        const char *current;
        const char *recommended;
    };
    const Case cases[] = {
        {{4, k31012, k31012}, 0, "3.1.0", "3.1.0"},
        {{4, k31012, k31013}, 1, "3.1.0", "3.1.0"},
        {{4, {1, 1, 0, 0}, {2, 1, 0, 0}}, 0, "1.1.0", "2.1.0"}, // majors up to 2 may differ
        {{4, {3, 1, 0, 0}, {2, 1, 0, 0}}, 1, "3.1.0", "2.1.0"},
        {{4, {3, 2, 0, 0}, {3, 1, 0, 0}}, 1, "3.2.0", "3.1.0"},
        {{5, k31012, k31012, 7, 7, 2, 2}, 0, "3.1.0.12-2-7", "3.1.0.12-2-7"},
        {{5, k31012, k31012, 7, 7, 2, 3}, 1, "3.1.0.12-2-7", "3.1.0.12-3-7"},
        {{6, k31012, k31012, 5, 6}, 1, "3.1.0.12-5", "3.1.0.12-6"},
        {{6, k31012, k31012, 5, 5, 1, 2},
         0,
         "3.1.0.12-5",
         "3.1.0.12-5"}, // extra 2 not a kind-6 part
        {{7, k31012, k31012, 0x0103, 0x0104}, 1, "3.1.0.12-1.3", "3.1.0.12-1.4"},
        {{8, k31012, k31012, 0x020103, 0x020103, 0, 0, 0x010000, 0x010000},
         0,
         "3.1.0.12-1.0.0-2.1.3",
         "3.1.0.12-1.0.0-2.1.3"},
        {{8, k31012, k31012, 0x020103, 0x020103, 0, 0, 0x010000, 0x010001},
         1,
         "3.1.0.12-1.0.0-2.1.3",
         "3.1.0.12-1.0.1-2.1.3"},
        // Recommended extras 2 and 3 of 0 are not compared.
        {{8, k31012, k31012, 0x020103, 0x020103, 4, 0, 9, 0},
         0,
         "3.1.0.12-2.1.3",
         "3.1.0.12-2.1.3"},
        {{8, k31012, k31012, 0x020103, 0x020103, 4, 5}, 1, "3.1.0.12-2.1.3", "3.1.0.12-2.1.3"},
        {{9, k31012, k31012, 0x020103, 0x020102}, 1, "3.1.0.12-2.1.3", "3.1.0.12-2.1.2"},
        {{3, k31012, k31013}, 1, "", ""},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        driver.script(firmware_answer(c.answer));
        char current[64], recommended[64];
        // The filling shows whether the call ended its text, and for kind 3 whether it wrote the
        // empty text at all.
        std::memset(current, 'x', sizeof current);
        std::memset(recommended, 'x', sizeof recommended);
        EXPECT_EQ(kx_version_check_firmware(kx, current, sizeof current, recommended,
                                            sizeof recommended),
                  c.expected)
            << c.current << " / " << c.recommended;
        EXPECT_STREQ(current, c.current);
        EXPECT_STREQ(recommended, c.recommended);
        kx_close(kx);
    }
}

TEST(VersionCheckFirmware, BuffersAreBoundedAndOptional)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    FirmwareAnswer answer{6, k31012, k31013, 5, 5};
    char small[8];
    std::memset(small, 'x', sizeof small);
    char untouched[4] = "abc";

    driver.script(firmware_answer(answer));
    EXPECT_EQ(kx_version_check_firmware(kx, small, 5, nullptr, 64), 1);
    EXPECT_STREQ(small, "3.1.");
    // The first byte past the stated size must be unchanged.
    EXPECT_EQ(small[5], 'x');

    driver.script(firmware_answer(answer));
    // With a size of 0 or below, nothing is written, not even a terminator, yet the comparison is
    // still made.
    EXPECT_EQ(kx_version_check_firmware(kx, untouched, 0, untouched, -3), 1);
    EXPECT_STREQ(untouched, "abc");

    driver.script(KX_ERROR_FIRMWARE);
    // When the request fails, the error is returned and the buffers keep their content.
    // kx_version_verify differs here: it empties its text.
    EXPECT_EQ(kx_version_check_firmware(kx, untouched, 4, untouched, 4), KX_ERROR_FIRMWARE);
    EXPECT_STREQ(untouched, "abc");
    kx_close(kx);
}

TEST(VersionCheckFirmware, SecondBackendKnowsKindsFourToSix)
{
    struct Case {
        FirmwareAnswer answer;
        int expected;
        const char *current;
    };
    const Case cases[] = {
        {{6, k31012, k31012, 5, 6}, 1, "3.1.0.12-5"},
        {{5, k31012, k31012, 7, 7, 2, 3}, 1, "3.1.0.12-2-7"},
        {{7, k31012, k31012, 0x0103, 0x0104}, 0, ""},
        {{9, k31012, k31013, 0x020103, 0x020103}, 1, ""},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        driver.device_type = 6;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        driver.script(firmware_answer(c.answer));
        // The buffers start non-empty so that an expected empty text proves they were cleared.
        char current[64] = "x", recommended[64] = "x";
        EXPECT_EQ(kx_version_check_firmware(kx, current, sizeof current, recommended,
                                            sizeof recommended),
                  c.expected)
            << c.answer.kind;
        EXPECT_STREQ(current, c.current);
        EXPECT_EQ(driver.sent(96).size(), 1u);
        kx_close(kx);
    }
}

struct VerifyCase {
    FirmwareAnswer answer;
    uint32_t driver_version;
    int expected;
    const char *text;
};

constexpr uint32_t kDriverOk = 0x11040305;

// Runs each case on a new driver and checks verdict, text and requests. An ASSERT in here leaves
// just this function, which skips the remaining cases.
void run_verify_cases(const VerifyCase *cases, size_t count, uint32_t device_type)
{
    for (size_t i = 0; i < count; ++i) {
        const VerifyCase &c = cases[i];
        RecordingDriver driver;
        driver.device_type = device_type;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        driver.script(firmware_answer(c.answer));
        // Must be scripted second, because the firmware request goes out before the driver query.
        driver.script(query_answer(c.driver_version));
        char text[256];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(kx_version_verify(kx, 0x7fffffff, text, sizeof text), c.expected) << c.text;
        EXPECT_STREQ(text, c.text);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].command(), 96u);
        EXPECT_EQ(sent[1].command(), 74u);
        EXPECT_EQ(sent[1].word(4), 2u); // the driver's version
        EXPECT_TRUE(driver.trace_lines().empty());
        kx_close(kx);
    }
}

TEST(VersionVerify, VerdictAndReason)
{
    const VerifyCase cases[] = {
        {{4, k31012, k31012}, kDriverOk, 0, ""},
        {{4, k31012, k31012},
         0x10040305,
         KX_ERROR_DRIVER_MISMATCH,
         "Driver version = 4.3.5.16 != DLL version 4.3.5.17"},
        {{4, k31012, {4, 1, 0, 12}},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Unknown Firmware version 3.1.0.12"},
        {{4, {1, 1, 0, 12}, {2, 1, 0, 12}}, kDriverOk, 0, ""},
        {{4, k31012, k31013},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware version 3.1.0.12 != recommended version 3.1.0.13"},
        {{5, k31012, k31012, 7, 7, 2, 3}, kDriverOk, 1, "Firmware 3.1.0.12-2-7 != 3.1.0.12-3-7"},
        {{6, k31012, k31012, 5, 6},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware spartan version 5 != 6"},
        {{6, k31012, k31012, 5, 5, 3, 4, 2, 9}, kDriverOk, 0, ""}, // no mux checks here
        // Kind 9: every part at least the recommended one, each on its own.
        {{9, k31012, k31013, 0x020103, 0x020103},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware version 3.1.0.12_2.1.3 recommended version 3.1.0.13_2.1.3"},
        {{9, {3, 2, 0, 0}, k31012, 0x020103, 0x020103},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware version 3.2.0.0_2.1.3 recommended version 3.1.0.12_2.1.3"},
        {{9, {4, 2, 0, 12}, k31012, 0x020103, 0x020103}, kDriverOk, 0, ""},
        {{9, k31012, k31012, 0x020102, 0x020103},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware 3.1.0.12_2.1.2 recommended version 3.1.0.12_2.1.3"},
        {{9, k31012, k31012, 0x020104, 0x020103}, kDriverOk, 0, ""},
    };
    run_verify_cases(cases, std::size(cases), 0);
}

TEST(VersionVerify, SecondBackendChecksTheMuxesAndHasNoKindNineRules)
{
    const VerifyCase cases[] = {
        {{6, k31012, k31012, 5, 5, 3, 4, 2, 2},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware csrmux version 3 != recommended version 4"},
        {{6, k31012, k31012, 5, 5, 3, 3, 2, 9},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware pixmux version 2 != recommended version 9"},
        {{6, k31012, k31012, 5, 6, 3, 4, 2, 9},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Firmware spartan version 5 != 6"},
        {{6, k31012, k31012, 5, 5, 3, 3, 2, 2}, kDriverOk, 0, ""},
        {{9, {4, 2, 0, 12}, k31012, 0x020103, 0x020103},
         kDriverOk,
         KX_ERROR_FIRMWARE,
         "Unknown Firmware version 4.2.0.12"},
        {{9, k31012, k31012, 0x020102, 0x020103}, kDriverOk, 0, ""},
        {{4, k31012, k31012},
         0x10040305,
         KX_ERROR_DRIVER_MISMATCH,
         "Driver version = 4.3.5.16 != DLL version 4.3.5.17"},
    };
    run_verify_cases(cases, std::size(cases), 6);
}

TEST(VersionVerify, TextIsCutToItsBufferAndClearedOnErrors)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    FirmwareAnswer answer{4, k31012, k31013};
    char text[16];
    std::memset(text, 'x', sizeof text);

    driver.script(firmware_answer(answer));
    driver.script(query_answer(kDriverOk));
    // A size of 9 holds the eight letters of "Firmware" and the terminator; the verdict does not
    // depend on how much text fits.
    EXPECT_EQ(kx_version_verify(kx, 0, text, 9), KX_ERROR_FIRMWARE);
    EXPECT_STREQ(text, "Firmware");
    EXPECT_EQ(text[9], 'x');

    driver.script(firmware_answer(answer));
    driver.script(query_answer(kDriverOk));
    EXPECT_EQ(kx_version_verify(kx, 0, nullptr, 100), KX_ERROR_FIRMWARE);
    driver.script(firmware_answer(answer));
    driver.script(query_answer(kDriverOk));
    // With a size of 0 the buffer is not touched, so the text from the first call is still there.
    EXPECT_EQ(kx_version_verify(kx, 0, text, 0), KX_ERROR_FIRMWARE);
    EXPECT_STREQ(text, "Firmware");

    // A failing request leaves an empty reason rather than an old one.
    driver.script(KX_ERROR_IOCTL_FAILED);
    EXPECT_EQ(kx_version_verify(kx, 0, text, sizeof text), KX_ERROR_IOCTL_FAILED);
    EXPECT_STREQ(text, "");
    // The three queries belong to the three earlier calls, one each.
    EXPECT_EQ(driver.sent(74).size(), 3u); // the failed request asked nothing more
    kx_close(kx);
}

} // namespace
