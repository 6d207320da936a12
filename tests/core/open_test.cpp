#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;
using kxtest::ReportCapture;

class Open : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("TARVEX");
        unsetenv("QUORBEX_CMD");
    }
    RecordingDriver driver;
};

TEST_F(Open, SetupStrings)
{
    struct Case {
        const char *setup;
        int openprogram, opentype;
        int result;
        const char *device;
        uint32_t program, type, channel; // words 4, 5, 13 of the open request
    };
    const Case cases[] = {
        {nullptr, 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0, 0},
        {"", 2, 3, KX_OK, "\\\\.\\ZAQDriver0", 2, 3, 0},
        {"PCI", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0, 0},
        {"PCI,card=1,type=output", 1, 0, KX_OK, "\\\\.\\ZAQDriver1", 1, 3, 0},
        {"PCI,channel=0", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0, 1},
        {"PCI,type=input,channel=2", 1, 3, KX_OK, "\\\\.\\ZAQDriver0", 1, 0xc, 3},
        {"PCI,type=noio", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0xa0000000u, 0},
        {"PCI,type=capture", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0x10000, 0},
        {"PCI,type=waitforclose", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0x20000, 0},
        {"PCI,type=default", 1, 3, KX_OK, "\\\\.\\ZAQDriver0", 1, 0, 0},
        {"PCI,openprogram=5", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 0x1000005, 0, 0},
        {"TLX,card=3", 1, 0, KX_OK, "\\\\.\\TLXAccel3", 1, 0, 0},
        {"PCIjunk", 1, 0, KX_OK, "\\\\.\\ZAQDriver0", 1, 0, 0}, // text without "," ends the parse
        // A value that is no decimal integer names no card: refused, rather
        // than read as another card than the one meant.
        {"PCI,card=1abc", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,card=", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,card", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,card=-", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,card= 1", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,card=2147483648", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,channel=1x", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,openprogram=5,card=0x1", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,card=+2,type=output", 1, 0, KX_OK, "\\\\.\\ZAQDriver2", 1, 3, 0},
        {"PCI,card=2,", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0}, // an empty option
        {"PCI,type=record", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,speed=1", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI,type", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"XYZ", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"pci", 1, 0, KX_ERROR_KXOPENSTRING, nullptr, 0, 0, 0},
        {"PCI", 5, 0, KX_ERROR_PARAMETER, nullptr, 0, 0, 0},
        {"PCI", 0, 0, KX_ERROR_PARAMETER, nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        RecordingDriver local;
        kx_handle kx = reinterpret_cast<kx_handle>(1);
        int result = kx_openex(&kx, c.setup, c.openprogram, c.opentype, 0, KX_OPEN_NOTRACE);
        SCOPED_TRACE(c.setup ? c.setup : "(null)");
        EXPECT_EQ(result, c.result);
        if (c.result != KX_OK) {
            EXPECT_EQ(kx, nullptr);
            EXPECT_TRUE(local.opened_names().empty());
            continue;
        }
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(local.opened_names(), std::vector<std::string>{c.device});
        auto request = local.open_request();
        ASSERT_EQ(request.words.size(), 16u);
        EXPECT_EQ(request.word(0), 64u);
        EXPECT_EQ(request.word(1), KX_BLOCK_MARKER);
        EXPECT_EQ(request.word(2), 15u);
        EXPECT_EQ(request.word(4), c.program);
        EXPECT_EQ(request.word(5), c.type);
        EXPECT_EQ(request.word(13), c.channel);
        EXPECT_EQ(kx_close(kx), KX_OK);
    }
}

TEST_F(Open, LongAndOddSetupStrings)
{
    std::string long_setup = "PCI";
    for (int i = 0; i < 5000; ++i)
        long_setup += ",card=1";
    kx_handle kx = nullptr;
    EXPECT_EQ(kx_openex(&kx, long_setup.c_str(), 1, 0, 0, 0), KX_OK);
    kx_close(kx);
    EXPECT_EQ(kx_openex(&kx, "PCI,card=99999999999999999999", 1, 0, 0, 0), KX_ERROR_KXOPENSTRING);
    EXPECT_EQ(kx_openex(&kx, "PCI,\xff\x01", 1, 0, 0, 0), KX_ERROR_KXOPENSTRING);
}

TEST_F(Open, EnvironmentSetup)
{
    struct Case {
        const char *tarvex;
        const char *quorbex;
        const char *device;
    };
    const Case cases[] = {
        {nullptr, "TCPIP:host", "\\\\.\\ZAQDriver0"}, // a transport name is ignored
        {nullptr, "SHM", "\\\\.\\ZAQDriver0"},
        {nullptr, "PCI,card=2", "\\\\.\\ZAQDriver2"},
        {"PCI,card=4", "PCI,card=2", "\\\\.\\ZAQDriver4"}, // TARVEX wins
        {"TLX,card=1", nullptr, "\\\\.\\TLXAccel1"},
    };
    for (const Case &c : cases) {
        RecordingDriver local;
        c.tarvex ? setenv("TARVEX", c.tarvex, 1) : unsetenv("TARVEX");
        c.quorbex ? setenv("QUORBEX_CMD", c.quorbex, 1) : unsetenv("QUORBEX_CMD");
        kx_handle kx = nullptr;
        ASSERT_EQ(kx_openex(&kx, nullptr, 1, 0, 0, 0), KX_OK);
        EXPECT_EQ(local.opened_names(), std::vector<std::string>{c.device});
        kx_close(kx);
    }
    setenv("TARVEX", "PCI,card=4", 1);
    kx_handle kx = nullptr;
    RecordingDriver local;
    ASSERT_EQ(kx_openex(&kx, "PCI,card=1", 1, 0, 0, 0), KX_OK); // a given setup wins
    EXPECT_EQ(local.opened_names(), std::vector<std::string>{"\\\\.\\ZAQDriver1"});
    kx_close(kx);
    setenv("QUORBEX_CMD", "BAD", 1);
    unsetenv("TARVEX");
    EXPECT_EQ(kx_openex(&kx, nullptr, 1, 0, 0, 0), KX_ERROR_KXOPENSTRING);
}

TEST_F(Open, UnnumberedCardSendsNoOpenRequest)
{
    kx_handle kx = driver.open("PCI,card=-1");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(driver.opened_names(), std::vector<std::string>{"\\\\.\\ZAQDriver"});
    EXPECT_TRUE(driver.open_request().words.empty());
    EXPECT_EQ(kx_black(kx), KX_OK); // direct mode, the marker as connection key
    EXPECT_EQ(driver.requests().at(0).word(1), KX_BLOCK_MARKER);
    kx_close(kx);
}

TEST_F(Open, Failures)
{
    struct Case {
        unsigned open_error;
        bool script_open;
        Answer answer;
        int expected;
    };
    Answer at_once_ok;
    Answer at_once_active;
    at_once_active.result = -1;
    Answer at_once_refused;
    at_once_refused.result = KX_ERROR_WRONG_HARDWARE;
    Answer failed;
    failed.mode = KX_DRIVER_FAILED;
    failed.error = 31;
    const Case cases[] = {
        {KX_DRIVER_ERROR_ACCESS_DENIED, false, {}, KX_ERROR_DEVICEINUSE},
        {KX_DRIVER_ERROR_NOT_FOUND, false, {}, KX_ERROR_DEVICENOTFOUND},
        {1234, false, {}, KX_ERROR_DEVICENOTFOUND},
        {0, true, at_once_ok, KX_ERROR_PROGRAM},
        {0, true, at_once_active, KX_ERROR_PROGRAM},
        {0, true, at_once_refused, KX_ERROR_WRONG_HARDWARE},
        {0, true, failed, KX_ERROR_IOCTL_FAILED},
    };
    for (const Case &c : cases) {
        RecordingDriver local;
        local.open_error = c.open_error;
        local.script_open = c.script_open;
        local.open_answer = c.answer;
        kx_handle kx = reinterpret_cast<kx_handle>(1);
        EXPECT_EQ(kx_openex(&kx, "PCI", 1, 0, 0, 0), c.expected);
        EXPECT_EQ(kx, nullptr);
        // A device that was opened is closed again.
        EXPECT_EQ(local.closes(), c.open_error == 0 ? 1 : 0);
    }
    EXPECT_EQ(kx_openex(nullptr, "PCI", 1, 0, 0, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_open("XYZ"), nullptr);
}

TEST_F(Open, OpenAndCloseTraceUnderSetupFlag)
{
    ReportCapture reports;
    driver.trace_flags = KX_TRACE_SETUP;
    driver.driver_version = (1u << 16) | (2u << 8) | 3u | (4u << 24);
    kx_handle kx = nullptr;
    ASSERT_EQ(kx_openex(&kx, "PCI,channel=1,type=output", 2, 0, 500, 0), KX_OK);
    std::vector<std::string> expected = {
        "kx_openex(setup='PCI,channel=1,type=output',openprogram=2,opentype=3,timeout=500,spare) = KX_OK\n",
        "kx_openex: zaqoem 4.3.5.17 driver 1.2.3.4\n",
        "kx_openex: cardid:0 channelid:2 opentype:0x3 openprogram:0x2\n",
    };
    EXPECT_EQ(driver.trace_lines(), expected);
    EXPECT_EQ(reports.debug_lines(), expected);
    kx_close(kx);
    expected.push_back("kx_close(kx)\n");
    EXPECT_EQ(driver.trace_lines(), expected);
    expected.push_back("kx_close(kx) = KX_OK\n"); // debugger output only
    EXPECT_EQ(reports.debug_lines(), expected);
    EXPECT_EQ(driver.cancels(), 1);
    EXPECT_EQ(driver.closes(), 1);
}

TEST_F(Open, KxOpenTracesOnlyItsOwnLine)
{
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    auto lines = driver.trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "kx_open(setup='PCI') = %p\n",
                  static_cast<void *>(kx));
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(driver.open_request().word(4), 1u);
    kx_close(kx);
}

TEST_F(Open, OtherFlagsDoNotTraceOpen)
{
    driver.trace_flags = KX_TRACE_TRANSPORT;
    kx_handle kx = nullptr;
    ASSERT_EQ(kx_openex(&kx, "PCI", 1, 0, 0, 0), KX_OK);
    kx_close(kx);
    EXPECT_TRUE(driver.trace_lines().empty());
}

TEST_F(Open, ATraceLineLongerThan511IsCut)
{
    driver.trace_flags = KX_TRACE_SETUP;
    std::string setup = "PCI";
    for (int i = 0; i < 100; ++i)
        setup += ",card=0";
    kx_handle kx = nullptr;
    ASSERT_EQ(kx_openex(&kx, setup.c_str(), 1, 0, 0, 0), KX_OK);
    auto lines = driver.trace_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].size(), 511u);
    EXPECT_EQ(lines[0].substr(0, 20), "kx_openex(setup='PCI");
    EXPECT_EQ(driver.sent(39).at(0).words.size(), 134u);
    kx_close(kx);
}

} // namespace

// A handle that is closed, or was never opened, is refused with the bad
// handle code before anything is read through it, in either mode.
TEST_F(Open, ClosedAndNeverOpenedHandlesAreRefused)
{
    for (uint32_t device_type : {0u, 6u}) {
        SCOPED_TRACE(device_type);
        RecordingDriver local;
        local.device_type = device_type;
        kx_handle closed = local.open();
        ASSERT_NE(closed, nullptr);
        ASSERT_EQ(kx_close(closed), KX_OK);
        // A block that looks like a handle of either mode but was never
        // handed out by an open.
        alignas(std::max_align_t) uint32_t forged[4096] = {};
        forged[0] = device_type == 6 ? 0x834fed21u : 0x47615743u;
        for (kx_handle kx : {closed, reinterpret_cast<kx_handle>(forged)}) {
            local.clear();
            uint32_t block[12] = {48, KX_BLOCK_MARKER};
            int value = 0;
            EXPECT_EQ(kx_black(kx), KX_ERROR_KXMAGIC);
            EXPECT_EQ(kx_option_get(kx, 0, &value), KX_ERROR_KXMAGIC);
            EXPECT_EQ(tq_driver_call(kx, 23, block), KX_ERROR_KXMAGIC);
            EXPECT_EQ(kx_queue_flush(kx, nullptr), KX_ERROR_KXMAGIC);
            EXPECT_EQ(kx_direct_free(kx, nullptr), KX_ERROR_KXMAGIC);
            EXPECT_EQ(kx_audio_option_get(kx, 0, &value), KX_ERROR_KXMAGIC);
            EXPECT_EQ(kx_close(kx), KX_ERROR_KXMAGIC);
            EXPECT_TRUE(local.requests().empty());
        }
    }
}
