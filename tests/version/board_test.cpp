// The version family end to end on the virtual board.
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Located from this source file's path. Normalising folds tests/version/../../share into share by
// text alone, without looking at the disk.
const std::string kSample =
    (std::filesystem::path(__FILE__).parent_path() / "../../share/certification/virtual-board.cert")
        .lexically_normal()
        .string();

// Opens the virtual board with extra ZAQ_VIRTUAL keys; the variable is
// put back afterwards.
class VirtualBoard {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. had_ tells an unset variable from an empty one, so the destructor can restore
    // either. The result of the open is stored for the test to judge, because some tests expect it
    // to fail.
    explicit VirtualBoard(const std::string &keys = "")
    {
        const char *old = std::getenv("ZAQ_VIRTUAL");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        std::string config = "state=none" + (keys.empty() ? "" : "," + keys);
        setenv("ZAQ_VIRTUAL", config.c_str(), 1);
        result = kx_openex(&kx, "PCI", 1, 0, 0, 0);
    }
    // kx is null when the open failed, and then there is nothing to close. The variable is
    // restored only after the card is closed.
    ~VirtualBoard()
    {
        if (kx)
            kx_close(kx);
        if (had_)
            setenv("ZAQ_VIRTUAL", old_.c_str(), 1);
        else
            unsetenv("ZAQ_VIRTUAL");
    }
    kx_handle kx = nullptr;
    int result = -1;

private:
    bool had_ = false;
    std::string old_;
};

// The two results are separate: result tells whether the check could be carried out, certified is
// its verdict on the board. Both start at odd negative values, so one that the call left unwritten
// does not read as zero.
struct Certification {
    int result = -100;
    int sw = 0, fw = 0, certified = -5;
};

Certification certify(kx_handle kx, const std::string &path)
{
    Certification c;
    c.result = kx_version_certify(kx, path.c_str(), &c.sw, &c.fw, &c.certified, 0);
    return c;
}

TEST(VersionBoard, SampleFileCertifiesTheVirtualBoard)
{
    for (const char *keys : {"", "devtype=6"}) {
        VirtualBoard board(keys);
        ASSERT_EQ(board.result, KX_OK) << keys;
        Certification c = certify(board.kx, kSample);
        EXPECT_EQ(c.result, KX_OK) << keys << " " << kSample;
        EXPECT_EQ(c.certified, KX_OK) << keys;
        EXPECT_EQ(static_cast<uint32_t>(c.sw), KX_VERSION_PACK(4, 3, 5, 17));
        EXPECT_EQ(static_cast<uint32_t>(c.fw), KX_VERSION_PACK(3, 1, 0, 12));
    }
}

TEST(VersionBoard, CertificationFollowsTheBoard)
{
    struct Case {
        const char *keys;
        int certified;
        uint32_t fw;
    };
    const Case cases[] = {
        {"firmware=3.1.0.10", KX_OK, KX_VERSION_PACK(3, 1, 0, 12)},
        {"firmware=3.1.0.13", KX_ERROR_FIRMWARE, KX_VERSION_PACK(3, 1, 0, 12)},
        {"cardversion=3.0.0.0", KX_ERROR_FIRMWARE, 0}, // beyond the section's card versions
        {"devtype=7", KX_ERROR_FIRMWARE, 0},           // no section for this board
    };
    for (const Case &c : cases) {
        VirtualBoard board(c.keys);
        ASSERT_EQ(board.result, KX_OK) << c.keys;
        Certification out = certify(board.kx, kSample);
        EXPECT_EQ(out.result, KX_OK) << c.keys;
        EXPECT_EQ(out.certified, c.certified) << c.keys;
        EXPECT_EQ(static_cast<uint32_t>(out.fw), c.fw) << c.keys;
    }
}

// Raises the driver version in a copy of the sample and certifies it twice. With the stale
// checksum the file itself is rejected; once the checksum is renewed the file is accepted, and the
// verdict is a driver mismatch.
TEST(VersionBoard, HigherRequiredDriverIsNotCertified)
{
    std::ifstream in(kSample, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    size_t at = text.find("SDK = 4.3.5.17");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of the old entry. The new one is a character shorter, so the size for the
    // checksum must be taken after this edit.
    text.replace(at, 14, "SDK = 4.3.6.0");

    // mkstemp writes the generated name into this array, so it cannot be a pointer to a literal.
    // The descriptor is closed at once because the file is written through streams.
    char path[] = "/tmp/zaqoem-board-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    VirtualBoard board;
    ASSERT_EQ(board.result, KX_OK);
    {
        // The temporary stream closes at the end of the statement, so the text is on file before
        // certify reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The old checksum no longer fits the changed line.
    EXPECT_EQ(certify(board.kx, path).result, KX_ERROR_CHECKWORD);

    int size = static_cast<int>(text.size());
    char line[32];
    // Computed while the text still holds the old CHECKSUM line. The result is accepted after that
    // line is replaced, so the checksum cannot depend on the value written there.
    std::snprintf(line, sizeof line, "CHECKSUM = %x",
                  static_cast<unsigned>(
                      kx_version_certify_csu(board.kx, text.data(), size, KX_CERTIFY_GUARD)));
    // Replaces the last CHECKSUM entry up to its newline and keeps the newline itself.
    at = text.rfind("CHECKSUM");
    text.replace(at, text.find('\n', at) - at, line);
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    Certification c = certify(board.kx, path);
    EXPECT_EQ(c.result, KX_OK);
    EXPECT_EQ(c.certified, KX_ERROR_DRIVER_MISMATCH);
    EXPECT_EQ(static_cast<uint32_t>(c.sw), KX_VERSION_PACK(4, 3, 6, 0));
    unlink(path);
}

TEST(VersionBoard, VersionRecordsAndVerdict)
{
    VirtualBoard board;
    ASSERT_EQ(board.result, KX_OK);
    struct Case {
        int module;
        uint32_t version;
        const char *first;
    };
    const Case cases[] = {
        {KX_MODULE_LIBRARY, KX_VERSION_RECORD_PACK(4, 3, 5, 17), "clib-oem"},
        {KX_MODULE_DRIVER, KX_VERSION_RECORD_PACK(4, 3, 5, 17), "zaqdriver"},
        {KX_MODULE_FIRMWARE, KX_VERSION_RECORD_PACK(3, 1, 0, 12), "firmware"},
        {KX_MODULE_CARD, KX_VERSION_RECORD_PACK(2, 1, 0, 0), "card"},
    };
    for (const Case &c : cases) {
        kx_version_info record;
        ASSERT_EQ(kx_version_status(board.kx, &record, sizeof record, 0, c.module, 0), KX_OK);
        EXPECT_EQ(record.version, c.version) << c.first;
        EXPECT_STREQ(record.first_name, c.first);
    }
    // A module number without a record is refused with a parameter error.
    kx_version_info record;
    EXPECT_EQ(kx_version_status(board.kx, &record, sizeof record, 0, 9, 0), KX_ERROR_PARAMETER);

    EXPECT_EQ(kx_version_check(board.kx, 4, 3, 5, 17), KX_OK);
    // A version other than the installed one gives 1, which is a verdict and not an error code.
    EXPECT_EQ(kx_version_check(board.kx, 4, 3, 5, 16), 1);

    char current[KX_FIRMWARE_TEXT_SIZE], recommended[KX_FIRMWARE_TEXT_SIZE], text[128];
    EXPECT_EQ(kx_version_check_firmware(board.kx, current, sizeof current, recommended,
                                        sizeof recommended),
              KX_OK);
    EXPECT_STREQ(current, "3.1.0.12-5");
    EXPECT_STREQ(recommended, "3.1.0.12-5");
    // With nothing to object to, the reason comes back as an empty string.
    EXPECT_EQ(kx_version_verify(board.kx, 0, text, sizeof text), KX_OK);
    EXPECT_STREQ(text, "");
}

TEST(VersionBoard, ConfiguredFirmwareKindsAndVersions)
{
    struct Case {
        const char *keys;
        int check;
        const char *current;
        int verdict;
        const char *reason;
    };
    const Case cases[] = {
        {"firmwarekind=4,firmware=3.1.0.13", 1, "3.1.0", KX_ERROR_FIRMWARE,
         "Firmware version 3.1.0.13 != recommended version 3.1.0.12"},
        {"firmwarekind=8", KX_OK, "3.1.0.12-1.0.0-2.1.3", KX_OK, ""},
        {"firmwarekind=9,firmware=3.1.0.14", 1, "3.1.0.14-2.1.3", KX_OK, ""},
        {"firmwarekind=9,firmware=3.1.0.11", 1, "3.1.0.11-2.1.3", KX_ERROR_FIRMWARE,
         "Firmware version 3.1.0.11_2.1.3 recommended version 3.1.0.12_2.1.3"},
        {"firmware=4.0.0.0", 1, "4.0.0.0-5", KX_ERROR_FIRMWARE, "Unknown Firmware version 4.0.0.0"},
    };
    for (const Case &c : cases) {
        VirtualBoard board(c.keys);
        ASSERT_EQ(board.result, KX_OK) << c.keys;
        char current[KX_FIRMWARE_TEXT_SIZE], text[128];
        EXPECT_EQ(kx_version_check_firmware(board.kx, current, sizeof current, nullptr, 0), c.check)
            << c.keys;
        EXPECT_STREQ(current, c.current) << c.keys;
        EXPECT_EQ(kx_version_verify(board.kx, 0, text, sizeof text), c.verdict) << c.keys;
        EXPECT_STREQ(text, c.reason) << c.keys;
    }
}

TEST(VersionBoard, BadVersionKeysAreRefused)
{
    // A version needs exactly four decimal parts. The rows try too few, too many, an empty part,
    // letters, a hex prefix and 256, one above what a byte holds.
    const char *cases[] = {
        "firmware=3.1.0",   "firmware=3.1.0.256",  "firmware=0x3.1.0.12", "firmware=3.1.0.12.1",
        "firmware=3..0.12", "cardversion=a.b.c.d", "firmwarekind=3",      "firmwarekind=10",
    };
    for (const char *keys : cases) {
        // Must exist before the board is opened, because the error is reported during the open.
        kxtest::ReportCapture reports;
        VirtualBoard board(keys);
        EXPECT_NE(board.result, KX_OK) << keys;
        auto errors = reports.of_kind(KX_REPORT_ERROR);
        // Stops here if the count is wrong, since errors[0] is read next. One bad key must give
        // one report, and the report must quote that key.
        ASSERT_EQ(errors.size(), 1u) << keys;
        EXPECT_NE(errors[0].text.find("ZAQ_VIRTUAL: " + std::string(keys) + ": expects"),
                  std::string::npos)
            << errors[0].text;
    }
}

} // namespace
