// The reports that carry a fixed site, each raised once: the site's source
// name and line are part of the report's text.
#include "fifo/fifo_fixture.h"

#include <string>

namespace {

using kxtest::FifoTest;
using kxtest::ReportCapture;

constexpr unsigned kParts = 107, kMap = 79;

TEST_F(FifoTest, EveryVideoPairAssertsAtItsOwnSite)
{
    struct Case {
        uint32_t part; // the pair's part code
        int flagbase;  // what asks for the pair
        int line;
    };
    const Case cases[] = {
        {3, 0, 253},
        {5, KX_FIFO_FLAG_VIDEO2, 287},
        {8, KX_FIFO_FLAG_VIDEO34, 318},
        {9, KX_FIFO_FLAG_VIDEO34 | KX_FIFO_FLAG_VIDEO2, 351},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ReportCapture reports;
        board.hook = [&c](uint32_t *b) -> std::optional<int32_t> {
            if (b[2] == kParts && b[5] == c.part)
                return KX_ERROR_PARAMETER;
            return std::nullopt;
        };
        kx_fifo *fifo = nullptr;
        EXPECT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, c.flagbase, 0), KX_ERROR_PARAMETER);
        board.hook = nullptr;
        const auto asserts = reports.of_kind(KX_REPORT_ASSERT);
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_EQ(asserts[0].text,
                  "Assert Failed\n(res == KX_OK) || (res == KX_ERROR_VIDEOPAGE)\nFile:'kx_fifo':" +
                      std::to_string(c.line));
    }
}

TEST_F(FifoTest, MappingAndUnmappingFailuresReportTheirSites)
{
    struct Case {
        uint32_t operation; // word 7 of the mapping request that fails
        int line;
    };
    for (const Case c : {Case{6, 1230}, Case{5, 1449}}) {
        SCOPED_TRACE(c.line);
        ReportCapture reports;
        board.hook = [&c](uint32_t *b) -> std::optional<int32_t> {
            if (b[2] == kMap && b[7] == c.operation)
                return KX_ERROR_PARAMETER;
            return std::nullopt;
        };
        const int mapped = kx_mapmem_init(kx, 0, 0, 1);
        const int unmapped = kx_mapmem_exit(kx, 0, 0, 1);
        board.hook = nullptr;
        EXPECT_EQ(c.operation == 6 ? mapped : unmapped, KX_ERROR_PARAMETER);
        const auto errors = reports.of_kind(KX_REPORT_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "kx_sys:" + std::to_string(c.line) + "\nError:0x1\n" +
                                      kx_geterrortext(KX_ERROR_PARAMETER) + "\n");
    }
}

class SecondBackendReportSites : public FifoTest {
protected:
    void SetUp() override
    {
        driver.device_type = 6;
        FifoTest::SetUp();
    }
};

TEST_F(SecondBackendReportSites, AFifoRequestPastTheJacksAssertsAtTheBackendsSite)
{
    ReportCapture reports;
    uint32_t block[16] = {64, KX_BLOCK_MARKER};
    block[4] = 16;
    EXPECT_EQ(tq_driver_call(kx, 54, block), KX_ERROR_FIFOCLOSED);
    const auto asserts = reports.of_kind(KX_REPORT_ASSERT);
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(
        asserts[0].text,
        "Assert Failed\n((tarvex_fifo *) pointer)->jack < arraysize(kx->locked.fifo)\nFile:'kx_sys':271");
}

} // namespace
