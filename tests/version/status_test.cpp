#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

constexpr uint32_t kLibraryDriverPacked = 0x11040305;

std::vector<uint32_t> version_request(uint32_t key, uint32_t device, uint32_t module_index)
{
    std::vector<uint32_t> words(36, 0);
    words[0] = 144;
    words[1] = key;
    words[2] = 63;
    words[4] = device;
    words[5] = module_index;
    return words;
}

Answer version_answer(uint32_t version, const std::string &first, const std::string &second)
{
    Answer answer;
    answer.words = {{6, 0x66}, {7, 1}, {8, version}, {9, 0x09092024}, {10, 0x00301200}, {11, 0x11}};
    answer.bytes = {{48, first + std::string(1, '\0')}, {80, second + std::string(1, '\0')}};
    return answer;
}

TEST(VersionStatus, ModuleRecordFromTheDriverAnswer)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    driver.script(version_answer(KX_VERSION_PACK(3, 1, 0, 12), "firmware", "kind 6"));
    kx_version_info record;
    std::memset(&record, 0xaa, sizeof record);
    ASSERT_EQ(kx_version_status(kx, &record, sizeof record, 3, KX_MODULE_FIRMWARE, 0), KX_OK);
    auto sent = driver.sent(63);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words, version_request(driver.key, 3, 1));
    EXPECT_EQ(record.version, KX_VERSION_RECORD_PACK(3, 1, 0, 12));
    EXPECT_EQ(record.flags, 0x11u);
    EXPECT_EQ(record.reserved, 0u);
    EXPECT_EQ(record.date, 0x09092024u);
    EXPECT_EQ(record.time, 0x00301200u);
    EXPECT_EQ(record.device, 0x66u);
    EXPECT_EQ(record.module, 2u);
    EXPECT_STREQ(record.first_name, "firmware");
    EXPECT_STREQ(record.second_name, "kind 6");
    // Nothing beyond the second text's terminator is left from before.
    EXPECT_EQ(record.second_name[63], '\0');
    kx_close(kx);
}

TEST(VersionStatus, LibraryRecordKeepsTheDriverWordsButNotItsVersion)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    driver.script(version_answer(KX_VERSION_PACK(9, 9, 9, 9), "zaqdriver", "ReleaseVersion"));
    kx_version_info record{};
    ASSERT_EQ(kx_version_status(kx, &record, sizeof record, 0, KX_MODULE_LIBRARY, 7), KX_OK);
    EXPECT_EQ(driver.sent(63).at(0).words, version_request(driver.key, 0, 0));
    EXPECT_EQ(record.version, 0x03041105u);
    EXPECT_STREQ(record.first_name, "clib-oem");
    EXPECT_STREQ(record.second_name, "DebugVersion");
    EXPECT_EQ(record.flags, 0x11u);
    EXPECT_EQ(record.device, 0x66u);
    EXPECT_EQ(record.module, 2u);

    // The build date and time agree with tq_dll_version's text.
    char version[KX_DLL_VERSION_SIZE], date[KX_DLL_DATE_SIZE];
    ASSERT_EQ(tq_dll_version(nullptr, version, date), KX_OK);
    EXPECT_STREQ(version, "4.3.5.17");
    ASSERT_EQ(std::strlen(date), 21u) << date;
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned month = 0;
    for (unsigned m = 0; m < 12; ++m)
        if (std::strncmp(date, months[m], 3) == 0)
            month = m + 1;
    auto digit = [](char c) { return c == ' ' ? 0u : static_cast<unsigned>(c - '0'); };
    uint32_t bcd_date = digit(date[4]) << 28 | digit(date[5]) << 24 | (month / 10) << 20 |
                        (month % 10) << 16 | digit(date[7]) << 12 | digit(date[8]) << 8 |
                        digit(date[9]) << 4 | digit(date[10]);
    uint32_t bcd_time = digit(date[13]) << 12 | digit(date[14]) << 8 | digit(date[16]) << 20 |
                        digit(date[17]) << 16;
    EXPECT_NE(month, 0u);
    EXPECT_EQ(std::string(date + 11, 2), "  ");
    EXPECT_EQ(record.date, bcd_date);
    EXPECT_EQ(record.time, bcd_time);

    auto lines = driver.trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "kx_version_status(kx,pversion{clib-oem,DebugVersion},versionsize=144,"
                        "deviceid=0,moduleid=0,spare) = KX_OK\n");
    kx_close(kx);
}

TEST(VersionStatus, TextsTheDriverLeavesOpenAreCut)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    Answer answer;
    answer.bytes = {{48, std::string(32, 'A') + std::string(64, 'B')}};
    driver.script(answer);
    kx_version_info record;
    ASSERT_EQ(kx_version_status(kx, &record, sizeof record, 0, KX_MODULE_DRIVER, 0), KX_OK);
    EXPECT_EQ(std::string(record.first_name), std::string(31, 'A'));
    EXPECT_EQ(std::string(record.second_name), std::string(63, 'B'));
    kx_close(kx);
}

TEST(VersionStatus, RefusalsAndDriverErrors)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_VERSION;
    kx_handle kx = driver.open();
    unsigned char buffer[200];
    std::memset(buffer, 0xaa, sizeof buffer);

    EXPECT_EQ(kx_version_status(kx, nullptr, 144, 0, 1, 0), KX_ERROR_PARAMETER);
    // A buffer smaller than the record is never written.
    EXPECT_EQ(kx_version_status(kx, buffer, 143, 0, 1, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(buffer[0], 0xaa);
    EXPECT_TRUE(driver.requests().empty());

    driver.script(KX_ERROR_IOCTL_FAILED);
    EXPECT_EQ(kx_version_status(kx, buffer, sizeof buffer, 0, 1, 0), KX_ERROR_IOCTL_FAILED);
    for (size_t i = 0; i < KX_VERSION_INFO_SIZE; ++i)
        ASSERT_EQ(buffer[i], 0) << i; // cleared first
    EXPECT_EQ(buffer[KX_VERSION_INFO_SIZE], 0xaa);

    auto lines = driver.trace_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kx_version_status(kx,pversion{,},versionsize=144,deviceid=0,moduleid=1,"
                        "spare) = KX_ERROR_PARAMETER. Parameter error.\n");
    EXPECT_EQ(lines[2], "kx_version_status(kx,pversion{,},versionsize=200,deviceid=0,moduleid=1,"
                        "spare) = KX_ERROR_IOCTL_FAILED. An ioctl operation failed.\n");

    EXPECT_EQ(kx_version_status(nullptr, buffer, sizeof buffer, 0, 1, 0), KX_ERROR_KXNULL);
    kx_close(kx);
}

TEST(VersionCheck, ComparesWithTheLibraryAndTheDriver)
{
    struct Case {
        uint32_t driver_version;
        int major, minor, patch, fix;
        int expected;
    };
    const Case cases[] = {
        {kLibraryDriverPacked, 4, 3, 5, 17, KX_OK},
        {kLibraryDriverPacked, 4, 3, 5, 18, 1},
        {kLibraryDriverPacked, 4, 3, 17, 5, 1},
        {KX_VERSION_PACK(4, 3, 5, 16), 4, 3, 5, 17, 1},
        {kLibraryDriverPacked, 4 + 256, 3, 5, 17, 1}, // never wraps into equality
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        driver.script(version_answer(KX_VERSION_PACK(1, 0, 0, 0), "x", "y"));
        driver.script(version_answer(c.driver_version, "zaqdriver", "ReleaseVersion"));
        EXPECT_EQ(kx_version_check(kx, c.major, c.minor, c.patch, c.fix), c.expected)
            << c.major << "." << c.minor << "." << c.patch << "." << c.fix;
        auto sent = driver.sent(63);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].words, version_request(driver.key, 0, 0));
        EXPECT_EQ(sent[1].words, version_request(driver.key, 0, 0));
        kx_close(kx);
    }
}

TEST(VersionCheck, StopsAtTheFirstFailureAndTracesIt)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_FIFO;
    kx_handle kx = driver.open();
    driver.script(KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_version_check(kx, 4, 3, 5, 17), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(driver.sent(63).size(), 1u);
    auto lines = driver.trace_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "kx_version_check(kx,major=4,minor=3,patch=5,fix=17) = "
                        "KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n");
    kx_close(kx);
}

TEST(VersionCheck, SecondBackendSendsTheSameRequests)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    driver.script(version_answer(0, "", ""));
    driver.script(version_answer(kLibraryDriverPacked, "", ""));
    EXPECT_EQ(kx_version_check(kx, 4, 3, 5, 17), KX_OK);
    auto sent = driver.sent(63);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].words, version_request(driver.key, 0, 0));
    kx_close(kx);
}

TEST(DllVersion, NullBuffersAreSkipped)
{
    char version[KX_DLL_VERSION_SIZE] = "unchanged";
    EXPECT_EQ(tq_dll_version(nullptr, nullptr, nullptr), KX_OK);
    EXPECT_EQ(tq_dll_version(reinterpret_cast<kx_handle>(8), version, nullptr), KX_OK);
    EXPECT_STREQ(version, "4.3.5.17");
}

} // namespace
