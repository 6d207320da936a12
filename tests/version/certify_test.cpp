/*
 * Checks how a board is judged against a certificate file of text statements, without real
 * hardware. A test builds the statements, appends their checksum and passes them to certify(),
 * which writes a temporary file, scripts the driver's answers for a Board, makes the call and
 * returns an Outcome. Scripted answers are used up in the order the library asks its questions, so
 * script_board() has to follow that order. The call's result says whether the file could be
 * evaluated; the verdict on the board comes back through a separate output. Outputs start at
 * marker values, which shows whether a refused call left them alone.
 */
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

constexpr uint32_t kSdk = KX_VERSION_PACK(4, 3, 5, 17);
constexpr uint32_t kFirmware = KX_VERSION_PACK(3, 1, 0, 12);

int checksum_of(const std::string &text)
{
    return kx_version_certify_csu(nullptr, text.data(), static_cast<int>(text.size()),
                                  KX_CERTIFY_GUARD);
}

// The sum adds signed bytes and can be negative; the cast prints such a sum as its 32-bit pattern.
// Eight digits and the terminator fit the buffer easily.
std::string hex_checksum_of(const std::string &body)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(checksum_of(body)));
    return text;
}

// The body must end with a line end, or the CHECKSUM statement would join its last line. Appending
// the statement does not spoil the sum, because CHECKSUM lines are not counted in it.
std::string with_checksum(const std::string &body)
{
    return body + "CHECKSUM = " + hex_checksum_of(body) + "\n";
}

// Owns a fresh directory and the files written to it, and removes both when it goes out of scope.
// Paths handed out are useful only while the object lives.
class TempFiles {
public:
    TempFiles()
    {
        const char *base = std::getenv("TMPDIR");
        // A TMPDIR that is set but empty counts as unset; otherwise the pattern would start at the
        // root directory.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zaqoem-cert-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy of
        // the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            dir_ = buffer.data();
    }
    ~TempFiles()
    {
        // The files go first because rmdir removes only an empty directory.
        for (const std::string &path : files_)
            unlink(path.c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string &content)
    {
        // The number of files written so far makes the name unique: file0.cert, then file1.cert.
        std::string path = dir_ + "/file" + std::to_string(files_.size()) + ".cert";
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the path is returned. Binary mode keeps CR, LF and zero bytes exactly as the test
        // gave them.
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

// The defaults describe a board that the usual statements certify. A case overrides just the
// fields it is about, and the remaining ones keep it otherwise acceptable.
struct Board {
    uint32_t device_id = 20;
    uint32_t card_version = KX_VERSION_PACK(2, 1, 0, 0);
    // Reaches the library only for devices 15 and 18; for other devices script_board() ignores it.
    uint32_t chip_type = 0;
    uint32_t sdk = kSdk;
    uint32_t firmware = kFirmware;
};

// Scripts the board's answers to the queries the certification asks.
void script_board(RecordingDriver &driver, const Board &board)
{
    // The order is device id, card version, chip type where there is one, driver version, firmware
    // version. The value of an answer travels in word 6.
    driver.script(Answer{KX_OK, {{6, board.device_id}}});
    driver.script(Answer{KX_OK, {{6, board.card_version}}});
    // For other devices the chip type is not asked. An extra answer here would be taken as the
    // driver version and shift the firmware answer too.
    if (board.device_id == 15 || board.device_id == 18)
        driver.script(Answer{KX_OK, {{6, board.chip_type}}});
    driver.script(Answer{KX_OK, {{6, board.sdk}}});
    driver.script(Answer{KX_OK, {{6, board.firmware}}});
}

// The markers differ from the values the cases expect, so an output that was not written stands
// out.
struct Outcome {
    int result = -100;
    int sw = -5, fw = -5, certified = -5;
};

// Runs one complete certification with its own file and driver, so cases cannot affect one
// another. A non-null trace receives the lines recorded up to the end of the call.
Outcome certify(const Board &board, const std::string &content, uint32_t trace_flags = 0,
                std::vector<std::string> *trace = nullptr)
{
    TempFiles files;
    std::string path = files.write(content);
    RecordingDriver driver;
    driver.trace_flags = trace_flags;
    kx_handle kx = driver.open();
    script_board(driver, board);
    Outcome out;
    out.result = kx_version_certify(kx, path.c_str(), &out.sw, &out.fw, &out.certified, 0);
    if (trace)
        *trace = driver.trace_lines();
    // The trace is copied before this, so nothing that closing might record gets into it.
    kx_close(kx);
    return out;
}

// Statements before a CARD line or after CARDEND apply to any board, and those between them only
// to the named card. A board that is not certified still gives KX_OK; the mismatch is in the
// verdict.
TEST(VersionCertify, EvaluatesTheSectionOfTheBoard)
{
    struct Case {
        const char *name;
        Board board;
        std::string body;
        int certified;
        // The versions the file asks for. Zero means that no applicable statement gave one; a
        // driver requirement of 0 does not stop a board from being certified.
        uint32_t sw, fw;
    };
    const std::string simple = "CARD = 20\nSDK = 4.3.5.17\nFIRMWARE = 3.1.0.12\nCARDEND\n";
    const Case cases[] = {
        {"certified", {}, simple, 0, kSdk, kFirmware},
        {"driver too old",
         {.sdk = KX_VERSION_PACK(4, 3, 5, 16)},
         simple,
         KX_ERROR_DRIVER_MISMATCH,
         kSdk,
         kFirmware},
        {"newer driver",
         {.sdk = KX_VERSION_PACK(4, 4, 0, 0)},
         "SDK = 4.3.5.200\nFIRMWARE = 3.1.0.12\n",
         0,
         KX_VERSION_PACK(4, 3, 5, 200),
         kFirmware},
        {"firmware not listed",
         {.firmware = KX_VERSION_PACK(3, 1, 0, 11)},
         simple,
         KX_ERROR_FIRMWARE,
         kSdk,
         kFirmware},
        {"no section for the board", {.device_id = 21}, simple, KX_ERROR_FIRMWARE, 0, 0},
        {"statements outside sections count for all",
         {},
         "// global\nSDK = 4.0.0.0\nFIRMWARE = 3.1.0.12\n",
         0,
         KX_VERSION_PACK(4, 0, 0, 0),
         kFirmware},
        {"another board's section counts for nothing",
         {},
         "SDK = 4.0.0.0\nFIRMWARE = 3.1.0.12\nCARD = 21\nSDK = 9.0.0.0\nFIRMWARE = 1.0.0.0\n"
         "CARDEND\n",
         0,
         KX_VERSION_PACK(4, 0, 0, 0),
         kFirmware},
        {"after CARDEND statements count again",
         {},
         "CARD = 21\nFIRMWARE = 3.1.0.12\nCARDEND\nFIRMWARE = 3.1.0.11\n",
         KX_ERROR_FIRMWARE,
         0,
         KX_VERSION_PACK(3, 1, 0, 11)},
        {"a matching CARD empties the list",
         {},
         "FIRMWARE = 3.1.0.12\nCARD = 20\nFIRMWARE = 3.1.0.11\nCARDEND\n",
         KX_ERROR_FIRMWARE,
         0,
         KX_VERSION_PACK(3, 1, 0, 11)},
        {"a later SDK replaces an earlier one",
         {},
         "SDK = 4.0.0.0\nCARD = 20\nSDK = 4.3.5.17\nFIRMWARE = 3.1.0.12\nCARDEND\n",
         0,
         kSdk,
         kFirmware},
        {"card version above the limit",
         {},
         "CARD = 20\nFIRMWARE = 1.0.0.0\nCARDVERSION <= 2.0.0.0\nFIRMWARE = 3.1.0.12\nCARDEND\n",
         KX_ERROR_FIRMWARE,
         0,
         KX_VERSION_PACK(1, 0, 0, 0)},
        {"card version within the limit",
         {.card_version = KX_VERSION_PACK(1, 9, 0, 0)},
         "CARD = 20\nFIRMWARE = 1.0.0.0\nCARDVERSION <= 2.0.0.0\nFIRMWARE = 3.1.0.12\nCARDEND\n",
         0,
         0,
         kFirmware},
        {"card version equal to the limit",
         {.card_version = KX_VERSION_PACK(2, 0, 0, 0)},
         "CARD = 20\nCARDVERSION <= 2.0.0.0\nFIRMWARE = 3.1.0.12\nCARDEND\n",
         0,
         0,
         kFirmware},
        {"card version above two limits",
         {.card_version = KX_VERSION_PACK(3, 0, 0, 0)},
         "CARD = 20\nCARDVERSION <= 1.0.0.0\nFIRMWARE = 3.1.0.11\nCARDVERSION <= 2.0.0.0\n"
         "FIRMWARE = 3.1.0.12\nCARDEND\n",
         KX_ERROR_FIRMWARE,
         0,
         0},
        {"chip type of a board that has one",
         {.device_id = 15, .chip_type = 2},
         "CARD = 15\nCHIPTYPE = 1\nFIRMWARE = 1.0.0.0\nCHIPTYPE = 2\nFIRMWARE = 3.1.0.12\n"
         "CARDEND\n",
         0,
         0,
         kFirmware},
        {"other chip type",
         {.device_id = 18, .chip_type = 3},
         "CARD = 18\nCHIPTYPE = 2\nFIRMWARE = 3.1.0.12\nCARDEND\n",
         KX_ERROR_FIRMWARE,
         0,
         0},
        {"boards without a chip type have type 0",
         {},
         "CARD = 20\nCHIPTYPE = 0\nFIRMWARE = 3.1.0.12\nCARDEND\n",
         0,
         0,
         kFirmware},
        {"white space runs and CR LF line ends",
         {},
         "CARD\t=   20\r\n\r\n  SDK \t = 4.3.5.17  \r\nFIRMWARE = 3.1.0.12\rCARDEND\n",
         0,
         kSdk,
         kFirmware},
    };
    for (const Case &c : cases) {
        Outcome out = certify(c.board, with_checksum(c.body));
        EXPECT_EQ(out.result, KX_OK) << c.name;
        EXPECT_EQ(out.certified, c.certified) << c.name;
        // The outputs are signed, and a last part of 128 or more sets the sign bit, as in
        // 4.3.5.200. The cast restores the packed number.
        EXPECT_EQ(static_cast<uint32_t>(out.sw), c.sw) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(out.fw), c.fw) << c.name;
    }
}

TEST(VersionCertify, RecommendsTheClosestListedFirmware)
{
    const std::string list = "FIRMWARE = 2.0.0.1\nFIRMWARE = 3.0.0.5\nFIRMWARE = 3.1.0.3\n"
                             "FIRMWARE = 3.1.0.7\nFIRMWARE = 3.2.0.0\nFIRMWARE = 2.5.0.0\n";
    struct Case {
        uint32_t current;
        uint32_t recommended;
        int certified;
    };
    const Case cases[] = {
        {KX_VERSION_PACK(3, 1, 0, 9), KX_VERSION_PACK(3, 1, 0, 7), KX_ERROR_FIRMWARE},
        {KX_VERSION_PACK(3, 1, 0, 3), KX_VERSION_PACK(3, 1, 0, 7), 0},
        {KX_VERSION_PACK(3, 5, 0, 0), KX_VERSION_PACK(3, 2, 0, 0), KX_ERROR_FIRMWARE},
        {KX_VERSION_PACK(5, 0, 0, 0), KX_VERSION_PACK(2, 0, 0, 1), KX_ERROR_FIRMWARE},
    };
    for (const Case &c : cases) {
        Outcome out = certify({.firmware = c.current}, with_checksum(list));
        EXPECT_EQ(out.result, KX_OK);
        EXPECT_EQ(static_cast<uint32_t>(out.fw), c.recommended);
        EXPECT_EQ(out.certified, c.certified);
    }
}

// A ninth FIRMWARE line is dropped without an error, so the file remains valid but a board running
// that version is not certified.
TEST(VersionCertify, OnlyTheFirstEightFirmwareVersionsCount)
{
    std::string body = "CARD = 20\n";
    for (int i = 1; i <= 9; ++i)
        body += "FIRMWARE = 3.1.0." + std::to_string(i) + "\n";
    body += "CARDEND\n";
    std::string file = with_checksum(body);
    EXPECT_EQ(certify({.firmware = KX_VERSION_PACK(3, 1, 0, 8)}, file).certified, 0);
    Outcome ninth = certify({.firmware = KX_VERSION_PACK(3, 1, 0, 9)}, file);
    EXPECT_EQ(ninth.result, KX_OK);
    EXPECT_EQ(ninth.certified, KX_ERROR_FIRMWARE);
    // The recommendation comes from the kept entries too, so it is the eighth version.
    EXPECT_EQ(static_cast<uint32_t>(ninth.fw), KX_VERSION_PACK(3, 1, 0, 8));
}

// Syntax cases carry a correct checksum, so their refusal can come only from the statement itself.
// The binary case has no CHECKSUM line and still reports the syntax error, which shows that syntax
// is checked before the checksum.
TEST(VersionCertify, BadFilesAreRefused)
{
    const std::string good = "CARD = 20\nSDK = 4.3.5.17\nFIRMWARE = 3.1.0.12\nCARDEND\n";
    struct Case {
        const char *name;
        std::string content;
        int expected;
    };
    // The last CHECKSUM line decides, so a wrong one is harmless before the right one and fatal
    // after it. The length limit is 123 characters without the line end: three for the comment
    // start plus 120 pass, plus 121 do not. The binary string needs its explicit length of 12
    // because it contains a zero byte.
    const Case cases[] = {
        {"only comments", "// one\n// two\n", KX_ERROR_CHECKWORD},
        {"no CHECKSUM line", good, KX_ERROR_CHECKWORD},
        {"wrong checksum", good + "CHECKSUM = 1234\n", KX_ERROR_CHECKWORD},
        {"checksum not a number", good + "CHECKSUM = zz\n", KX_ERROR_CHECKWORD},
        {"checksum read as %x", good + "CHECKSUM = 0x" + hex_checksum_of(good) + "zz\n", KX_OK},
        {"a stale checksum before the right one", "CHECKSUM = 1\n" + with_checksum(good), KX_OK},
        {"the last checksum counts", with_checksum(good) + "CHECKSUM = 1\n", KX_ERROR_CHECKWORD},
        {"three-part version", with_checksum("SDK = 4.3.5\n"), KX_ERROR_NOTSUPPORTED},
        {"not a hexadecimal digit", with_checksum("FIRMWARE = 3.g.0.12\n"), KX_ERROR_NOTSUPPORTED},
        {"hexadecimal chip type", with_checksum("CHIPTYPE = a\n"), KX_ERROR_NOTSUPPORTED},
        {"wrong operator", with_checksum("SDK <= 4.3.5.17\n"), KX_ERROR_NOTSUPPORTED},
        {"missing operator", with_checksum("CARDVERSION\n"), KX_ERROR_NOTSUPPORTED},
        {"unknown command", with_checksum("FIRMWARES = 3.1.0.12\n"), KX_ERROR_NOTSUPPORTED},
        {"lower-case command", with_checksum("sdk = 4.3.5.17\n"), KX_ERROR_NOTSUPPORTED},
        {"overlong comment",
         with_checksum("// " + std::string(200, 'c') + " FIRMWARE = 3.1.0.12\n"),
         KX_ERROR_NOTSUPPORTED},
        {"line of 123 characters", with_checksum("// " + std::string(120, 'c') + "\n" + good),
         KX_OK},
        {"line of 124 characters", with_checksum("// " + std::string(121, 'c') + "\n" + good),
         KX_ERROR_NOTSUPPORTED},
        {"binary content", std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe\x10\n", 12),
         KX_ERROR_NOTSUPPORTED},
    };
    for (const Case &c : cases) {
        Outcome out = certify({}, c.content);
        EXPECT_EQ(out.result, c.expected) << c.name;
        // A refused file must leave the three outputs at their markers, so a caller cannot mistake
        // them for a verdict.
        if (c.expected != KX_OK) {
            EXPECT_EQ(out.sw, -5) << c.name;
            EXPECT_EQ(out.fw, -5) << c.name;
            EXPECT_EQ(out.certified, -5) << c.name;
        }
    }
}

// Values pass the syntax check with hexadecimal digits, but are read as
// decimal up to the first character that is not a digit.
TEST(VersionCertify, HexadecimalValuesPassTheCheckButReadAsDecimal)
{
    struct Case {
        const char *name;
        std::string body;
        int certified;
        uint32_t sw, fw;
    };
    const Case cases[] = {
        {"decimal reading stops at a letter",
         "CARD = 20x\nSDK = 4.3.5.1a\nFIRMWARE = 3.1.0.12b\nCARDEND\n", 0,
         KX_VERSION_PACK(4, 3, 5, 1), kFirmware},
        {"a hexadecimal part makes a version 0",
         "SDK = 4.a.5.17\nFIRMWARE = 3.a.0.12\n"
         "FIRMWARE = 3.1.0.12\n",
         0, 0, kFirmware},
        {"a part above 255 makes a version 0", "SDK = 4.3.5.256\nFIRMWARE = 3.1.0.12\n", 0, 0,
         kFirmware},
        {"a hexadecimal card number reads as another card",
         "CARD = 0x14\nSDK = 4.3.5.17\nFIRMWARE = 3.1.0.12\nCARDEND\n", KX_ERROR_FIRMWARE, 0, 0},
    };
    for (const Case &c : cases) {
        Outcome out = certify({}, with_checksum(c.body));
        EXPECT_EQ(out.result, KX_OK) << c.name;
        EXPECT_EQ(out.certified, c.certified) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(out.sw), c.sw) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(out.fw), c.fw) << c.name;
    }
}

// A directory is refused like a missing file, at opening, while an empty file and a device that
// delivers no bytes are refused at reading.
TEST(VersionCertify, FilesThatCannotBeRead)
{
    TempFiles files;
    std::string empty = files.write("");
    std::string missing = files.dir() + "/missing.cert";
    struct Case {
        const char *path;
        int expected;
    };
    // The table stores bare pointers into these strings, so files, missing and empty must outlive
    // it.
    const Case cases[] = {
        {nullptr, KX_ERROR_PARAMETER},
        {missing.c_str(), KX_ERROR_FILEOPEN},
        {files.dir().c_str(), KX_ERROR_FILEOPEN},
        {empty.c_str(), KX_ERROR_FILEREAD},
        {"/dev/null", KX_ERROR_FILEREAD},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        // The board is queried before the file is opened, so even a path that cannot work needs
        // the answers.
        script_board(driver, {});
        int certified = -5;
        EXPECT_EQ(kx_version_certify(kx, c.path, nullptr, nullptr, &certified, 0), c.expected)
            << (c.path ? c.path : "NULL");
        EXPECT_EQ(certified, -5);
        kx_close(kx);
    }
}

// Device 15 is used because it has a chip type, which makes that the third query and the one that
// fails.
TEST(VersionCertify, QueryErrorsEndTheCallBeforeTheFile)
{
    TempFiles files;
    std::string path = files.write(with_checksum("FIRMWARE = 3.1.0.12\n"));
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_FIFO;
    kx_handle kx = driver.open();
    driver.script(Answer{KX_OK, {{6, 15}}});
    driver.script(Answer{KX_OK, {{6, KX_VERSION_PACK(2, 1, 0, 0)}}});
    driver.script(KX_ERROR_NOTIMPLEMENTED);
    int certified = -5;
    EXPECT_EQ(kx_version_certify(kx, path.c_str(), nullptr, nullptr, &certified, 3),
              KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(certified, -5);
    auto sent = driver.sent(74);
    // Exactly three queries were sent, so the driver and firmware versions were not asked after
    // the failure. Word 4 names the query: 13 got the device id, 83 the card version and 131 the
    // error.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].word(4), 13u);
    EXPECT_EQ(sent[1].word(4), 83u);
    EXPECT_EQ(sent[2].word(4), 131u);
    auto lines = driver.trace_lines();
    ASSERT_GE(lines.size(), 2u);
    // The inner step is traced before the call that contains it, so it is the last line but one.
    // The hardware version 131328 is 0x00020100, or 2.1.0.0.
    EXPECT_EQ(lines[lines.size() - 2],
              "get_device_information(kx, deviceid 15, hw_version 131328, chiptype 0) = "
              "KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n");
    // The verdict is shown as 0 although the caller's variable holds -5, so the trace does not
    // show what was there before.
    EXPECT_EQ(lines.back(),
              "kx_version_certify(kx, path " + path +
                  ", required_sw 0, required_fw 0, bcertified 0, spare 3) = "
                  "KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n");
    kx_close(kx);

    EXPECT_EQ(kx_version_certify(nullptr, path.c_str(), nullptr, nullptr, nullptr, 0),
              KX_ERROR_PARAMETER);
}

// The twelve lines are four finished steps, seven lines of verdict and the closing line of the
// whole call.
TEST(VersionCertify, TracesEveryStepWithTheVersionCategory)
{
    std::vector<std::string> lines;
    std::string body = "CARD = 20\nSDK = 4.3.5.17\nFIRMWARE = 3.1.0.11\nFIRMWARE = 3.1.0.12\n"
                       "CARDEND\n";
    std::string file = with_checksum(body);
    Outcome out = certify({}, file, KX_TRACE_VERSION, &lines);
    ASSERT_EQ(out.result, KX_OK);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0] + lines[1],
              "get_device_information(kx, deviceid 20, hw_version 131328, chiptype 0) = KX_OK\n"
              "get_current_versions(kx, current_sw 285475589, current_hw 201523456) = KX_OK\n");
    // The buffer address differs from run to run, so just the text before and after it is
    // compared.
    EXPECT_EQ(lines[2].rfind("extract_versions(kx, pBuffer ", 0), 0u);
    std::string extract_tail = ", size " + std::to_string(file.size()) +
                               ", deviceid 20, hw_version 131328, chiptype 0) = KX_OK\n";
    EXPECT_TRUE(lines[2].ends_with(extract_tail)) << lines[2];
    EXPECT_EQ(lines[3].rfind("get_required_versions(kx, path ", 0), 0u);
    // This step prints the same board in hexadecimal: 0x14 is device 20, and 0x00020100 is the
    // 131328 above.
    EXPECT_TRUE(lines[3].ends_with(", deviceid 0x14, hw_version 0x00020100, chiptype 0) = KX_OK\n"))
        << lines[3];
    EXPECT_EQ(lines[11].rfind("kx_version_certify(kx, path ", 0), 0u);
    EXPECT_TRUE(lines[11].ends_with(
        ", required_sw 285475589, required_fw 201523456, bcertified 0, spare 0) = KX_OK\n"))
        << lines[11];
    std::string verdict;
    for (size_t i = 4; i < 11; ++i)
        verdict += lines[i];
    EXPECT_EQ(verdict, "Current versions:\n"
                       "- sdkversion      = 4.3.5.17\n"
                       "- firmwareversion = 3.1.0.12\n"
                       "\nRecommended versions:\n"
                       "- sdkversion      = 4.3.5.17\n"
                       "- firmwareversion = 3.1.0.11\n"
                       "- firmwareversion = 3.1.0.12\n");
}

} // namespace
