/*
 * Checks the two passes over a certificate's text: one sums the bytes of its version statements,
 * the other looks for the first malformed line. Both take a buffer with its size and a guard
 * value, and both work without a handle. The sum is compared with a plain byte sum over the
 * expected lines, and the syntax pass with its result and the one trace line it may write. Nothing
 * is scripted, because neither pass needs an answer from the driver.
 */
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using kxtest::RecordingDriver;

// The size comes from the string and not from a terminator, so texts with a zero byte are passed
// whole.
int csu(const std::string &text, int guard = KX_CERTIFY_GUARD)
{
    return kx_version_certify_csu(nullptr, text.data(), static_cast<int>(text.size()), guard);
}

int csy(kx_handle kx, const std::string &text, int guard = KX_CERTIFY_GUARD)
{
    return kx_version_certify_csy(kx, text.data(), static_cast<int>(text.size()), guard);
}

// Casting to signed char makes the expected sum the same on platforms where plain char is
// unsigned.
int byte_sum(const std::string &text)
{
    int sum = 0;
    for (char c : text)
        sum += static_cast<signed char>(c);
    return sum;
}

TEST(VersionCertifyChecksum, SumsTheVersionLinesAsRead)
{
    const std::string sdk = "SDK = 4.3.5.17";
    const std::string firmware = "FIRMWARE = 3.1.0.12";
    const std::string cardversion = "CARDVERSION <= 2.0.0.0";
    // The line ends are not part of the sum, so the three statements are added without them.
    const int expected = byte_sum(sdk) + byte_sum(firmware) + byte_sum(cardversion);
    struct Case {
        const char *name;
        std::string text;
        int sum;
    };
    // Runs of blanks and tabs shrink to one blank before summing, but a single leading blank stays
    // and adds 32. The bytes 0xff and 0xfe count as -1 and -2, hence the -3. The zero byte is
    // added as a separate string, since inside a literal it would end the text.
    const Case cases[] = {
        {"plain", sdk + "\n" + firmware + "\n" + cardversion + "\n", expected},
        {"other lines do not count",
         "// comment\nCARD = 20\n" + sdk + "\nCHIPTYPE = 1\n" + firmware + "\nCARDEND\n" +
             cardversion + "\nCHECKSUM = 99\n",
         expected},
        {"a changed comment does not count",
         "// other words\n" + sdk + "\n" + firmware + "\n" + cardversion + "\n", expected},
        {"white space runs collapse",
         "SDK  =   4.3.5.17\nFIRMWARE \t = 3.1.0.12\r\n\r\nCARDVERSION <=  2.0.0.0", expected},
        {"any line end", sdk + "\r" + firmware + std::string(1, '\0') + cardversion, expected},
        {"a kept blank counts", " " + sdk + "\n", byte_sum(" " + sdk)},
        {"bytes are signed", sdk + "\xff\xfe\n", byte_sum(sdk) - 3},
        {"empty", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csu(c.text), c.sum) << c.name;
}

TEST(VersionCertifyChecksum, GuardAndBufferChecks)
{
    EXPECT_EQ(csu("SDK = 1.2.3.4\n", KX_CERTIFY_GUARD + 1), -1);
    // A null buffer is refused for a size of 10 but accepted for a size of 0, where the sum is 0.
    EXPECT_EQ(kx_version_certify_csu(nullptr, nullptr, 10, KX_CERTIFY_GUARD), -1);
    EXPECT_EQ(kx_version_certify_csu(nullptr, "SDK", -1, KX_CERTIFY_GUARD), -1);
    EXPECT_EQ(kx_version_certify_csu(nullptr, nullptr, 0, KX_CERTIFY_GUARD), 0);
    // Only `size` bytes are read.
    EXPECT_EQ(kx_version_certify_csu(nullptr, "SDK = 1.2.3.4\nSDK = 9", 12, KX_CERTIFY_GUARD),
              byte_sum("SDK = 1.2.3."));

    EXPECT_EQ(csy(nullptr, "SDK = 1.2.3.4\n", 0), KX_ERROR_PARAMETER);
    // Unlike the sum, the syntax check refuses a null buffer even when the size is 0.
    EXPECT_EQ(kx_version_certify_csy(nullptr, nullptr, 0, KX_CERTIFY_GUARD), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_version_certify_csy(nullptr, "SDK", -1, KX_CERTIFY_GUARD), KX_ERROR_PARAMETER);
}

// Values are scanned as scanf scans them: hexadecimal digits (decimal for
// CHIPTYPE), an optional sign and 0x, the count of numbers is what counts.
TEST(VersionCertifySyntax, ValuesNeedTheirCountOfNumbersOnly)
{
    // Four numbers are enough for a version, so a fifth part or trailing letters pass. An empty
    // part stops the scan: 4..3.5 gives one number and 4.3.5. gives three. CHIPTYPE = x7 is
    // refused because no digit comes first, while 7x already has its number.
    const std::pair<const char *, int> cases[] = {
        {"CARD = 1f\n", KX_OK},
        {"CARD = 0x14\n", KX_OK},
        {"CARD = -3\n", KX_OK},
        {"SDK = a.b.c.d\n", KX_OK},
        {"FIRMWARE = 3.1.0.1a\n", KX_OK},
        {"FIRMWARE = 3.1.0.12zz\n", KX_OK},
        {"SDK = 4.3.5.256\n", KX_OK},
        {"SDK = 4.3.5.17.9\n", KX_OK},
        {"CARDVERSION <= 0x2.+1.0.0\n", KX_OK},
        {"CHIPTYPE = -1\n", KX_OK},
        {"CHIPTYPE = 7x\n", KX_OK},
        {"CHIPTYPE = x7\n", KX_ERROR_NOTSUPPORTED},
        {"SDK = 4..3.5\n", KX_ERROR_NOTSUPPORTED},
        {"SDK = 4.3.5.\n", KX_ERROR_NOTSUPPORTED},
        {"SDK = 4,3,5,17\n", KX_ERROR_NOTSUPPORTED},
        {"CARD = g\n", KX_ERROR_NOTSUPPORTED},
        {"CARD = -\n", KX_ERROR_NOTSUPPORTED},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(csy(nullptr, text), expected) << text;
}

// Checking stops at the first bad line, so BOGUS is reported and the malformed CARD after it is
// not.
TEST(VersionCertifySyntax, FirstBadLineIsReportedUnderTheVersionCategory)
{
    struct Case {
        std::string text;
        int expected;
        const char *line; // the trace line, if any
    };
    // The first text shows what is accepted besides plain statements: words after CARDEND,
    // CHECKSUM without a value, and an empty line. The 0 in front of a message is the same whether
    // the first or the second line is bad, so it does not locate the line.
    const Case cases[] = {
        {"// c\nCARD = 20\nCARDVERSION <= 2.0.0.0\nCHIPTYPE = 3\nSDK = 4.3.5.17\n"
         "FIRMWARE = 3.1.0.12\nCARDEND whatever\nCHECKSUM\n\n",
         KX_OK, nullptr},
        {"CARD = 20\nSDK <= 4.3.5.17\n", KX_ERROR_NOTSUPPORTED, "0: --> Unknown operator \"<=\"\n"},
        {"CARDVERSION = 2.0.0.0\n", KX_ERROR_NOTSUPPORTED, "0: --> Unknown operator \"=\"\n"},
        {"FIRMWARE = 3.g.0.12\n", KX_ERROR_NOTSUPPORTED,
         "0: --> Unknown version format \"3.g.0.12\"\n"},
        {"SDK =\n", KX_ERROR_NOTSUPPORTED, "0: --> Unknown version format \"\"\n"},
        {"CARD = x14\n", KX_ERROR_NOTSUPPORTED, "0: --> Unknown card version format \"x14\"\n"},
        {"CHIPTYPE = a\n", KX_ERROR_NOTSUPPORTED, "0: --> Unknown chiptype format \"a\"\n"},
        {"SDK = 4.3.5.17\nBOGUS = 1\nCARD = x\n", KX_ERROR_NOTSUPPORTED,
         "0, found unknown command: BOGUS.\n"},
        {"// " + std::string(130, 'x') + "\n", KX_ERROR_NOTSUPPORTED,
         "0: --> Line longer than 123 characters\n"},
    };
    for (const Case &c : cases) {
        // A new driver for each text keeps the trace to the lines of this one check.
        RecordingDriver driver;
        driver.trace_flags = KX_TRACE_VERSION;
        kx_handle kx = driver.open();
        EXPECT_EQ(csy(kx, c.text), c.expected) << c.text;
        auto lines = driver.trace_lines();
        if (c.line) {
            // Stops before lines[0] is read from an empty trace.
            ASSERT_EQ(lines.size(), 1u) << c.text;
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        kx_close(kx);
        // Without the version category nothing is traced; the result is the same.
        RecordingDriver quiet;
        quiet.trace_flags = KX_TRACE_SETUP;
        kx_handle other = quiet.open();
        EXPECT_EQ(csy(other, c.text), c.expected);
        EXPECT_TRUE(quiet.trace_lines().empty());
        kx_close(other);
    }
    EXPECT_EQ(csy(nullptr, "BOGUS\n"), KX_ERROR_NOTSUPPORTED); // no handle, no trace
}

} // namespace
