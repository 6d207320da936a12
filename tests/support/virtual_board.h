// Helpers for tests against the virtual board.
#pragma once

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace kxtest {

// Reads (and so drains) the card's debug log.
inline std::string read_log(kx_handle kx)
{
    std::string log(16384, '\0');
    int count = 0;
    EXPECT_EQ(kx_debugprint(kx, log.data(), static_cast<int>(log.size()), &count), KX_OK);
    log.resize(static_cast<size_t>(count));
    return log;
}

// The private board lives as long as the test process: put a card back to
// its power-on state (a board reset through the debug option) and drain its
// debug log, so a test does not see what an earlier one left.
inline void reset_card(const char *setup = "PCI")
{
    kx_handle kx = kx_open(setup);
    if (!kx)
        return;
    kx_debugoption(kx, "reset");
    read_log(kx);
    kx_close(kx);
}

// Configures the private board with `config` (ZAQ_VIRTUAL), resets card 0
// and opens it.
inline kx_handle open_reset(const std::string &config)
{
    setenv("ZAQ_VIRTUAL", config.c_str(), 1);
    reset_card();
    return kx_open("PCI");
}

// A test with a handle on a reset card of the virtual board, configured by
// `config` (ZAQ_VIRTUAL) for the test's length.
class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(std::string config = "state=none") : config_(std::move(config)) {}
    void SetUp() override
    {
        kx = open_reset(config_);
        ASSERT_NE(kx, nullptr);
    }
    void TearDown() override
    {
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }

    std::string config_;
    kx_handle kx = nullptr;
};

} // namespace kxtest
