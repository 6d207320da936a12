/*
 * Drives the display commands through a recording driver, which captures request blocks and trace
 * lines. A test sets the driver's trace flags before it opens the handle, makes the call, then
 * compares what was captured with hand-built values. The raw block, the trace flags that let a
 * line through, and a refused argument are checked in turn.
 */
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kxtest::RecordingDriver;

TEST(Display, BlackSendsTheDisplayBlock)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_black(kx), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The block is 48 bytes, so 12 words. The size, the driver's key and command 23 lead, and of
    // the rest just word 5 is set.
    std::vector<uint32_t> expected = {48, driver.key, 23, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent[0].words, expected);
    EXPECT_EQ(sent[0].code, KX_DRIVER_IOCTL_CALL);
    kx_close(kx);
}

TEST(Display, TraceLinesAndCategories)
{
    struct Case {
        const char *line;
        std::function<int(kx_handle)> call;
        uint32_t categories;
    };
    const Case cases[] = {
        {"kx_stop(kx) = ", kx_stop, KX_TRACE_TRANSPORT},
        {"kx_black(kx) = ", kx_black, KX_TRACE_TRANSPORT},
        {"kx_colorbar(kx) = ", kx_colorbar, KX_TRACE_TRANSPORT},
        {"kx_live(kx) = ", kx_live, KX_TRACE_SETUP | KX_TRACE_TRANSPORT | KX_TRACE_FIFO},
        {"kx_showinput(kx) = ", [](kx_handle kx) { return kx_showinput(kx, 2, 0); },
         KX_TRACE_TRANSPORT | KX_TRACE_FIFO},
    };
    for (const Case &c : cases) {
        // One bit is tried at a time, so a category missing from the command's set, or added to
        // it, fails under its own flag.
        for (uint32_t flags = 1; flags <= KX_TRACE_DIRECT; flags <<= 1) {
            SCOPED_TRACE(std::string(c.line) + std::to_string(flags));
            RecordingDriver driver;
            driver.trace_flags = flags;
            kx_handle kx = driver.open();
            ASSERT_NE(kx, nullptr);
            EXPECT_EQ(c.call(kx), KX_OK);
            std::vector<std::string> expected;
            if (flags & c.categories)
                expected.push_back(std::string(c.line) + "KX_OK\n");
            EXPECT_EQ(driver.trace_lines(), expected);
            kx_close(kx);
        }
    }
}

// Traces failures only: no category of the display commands is set.
class DisplayFailures : public kxtest::DriverTest {
protected:
    DisplayFailures() { driver.trace_flags = KX_TRACE_VTR; }
};

TEST_F(DisplayFailures, ShowInputRefusalIsTracedAndSendsNothing)
{
    // The value 2 is accepted in the cases above, while 3 is refused before a request goes out.
    EXPECT_EQ(kx_showinput(kx, 3, 0), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.sent(23).empty());
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{
                  "kx_showinput(kx) = KX_ERROR_PARAMETER. Parameter error.\n"});
}

} // namespace
