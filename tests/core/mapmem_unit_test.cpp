// The mapped region's layout after a failed query, on the virtual board.
#include "core/handle.h"
#include "support/fault_driver.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

namespace {

// A region query that failed leaves no layout behind: the next init asks
// again, so the data area starts behind the driver's header, where the
// board says, and not at the start of the mapping.
TEST(MapMemLayout, AFailedRegionQueryIsAskedAgain)
{
    kxtest::ReportCapture reports;
    kxtest::FaultDriver driver;
    kxtest::reset_card();
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);

    constexpr unsigned kMappedRegionQuery = 3; // after the queries of regions 0 and 1
    driver.arm(kMappedRegionQuery, kxtest::FaultMode::code);
    EXPECT_EQ(kx_mapmem_init(kx, 0, 0, 1), kxtest::kFaultCode);
    ASSERT_TRUE(driver.fired());

    driver.count_from_now();
    ASSERT_EQ(kx_mapmem_init(kx, 0, 0, 1), KX_OK);
    EXPECT_EQ(driver.requests(), 2u); // region 2 again, then the map
    const kx::core::MappedRegion &region = kx->regions[kx::core::kMappedRegion];
    EXPECT_EQ(region.start, 4096u);
    EXPECT_GT(region.data_size, 0u);
    EXPECT_EQ(region.data,
              reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(region.address)) + 4096);

    kx_mapmem_exit(kx, 0, 0, 1);
    kx_close(kx);
}

} // namespace
