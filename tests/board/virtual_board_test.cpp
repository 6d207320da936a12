// End to end against the virtual board.
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kxtest::read_log;
using kxtest::ReportCapture;

class VirtualBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZAQ_VIRTUAL", "state=none,cards=2", 1);
        kxtest::reset_card("PCI,card=0");
        kxtest::reset_card("PCI,card=1");
    }
    void configure(const std::string &config) { setenv("ZAQ_VIRTUAL", config.c_str(), 1); }
    void TearDown() override { setenv("ZAQ_VIRTUAL", "state=none", 1); }
};

TEST_F(VirtualBoard, OpenBlackAndTraceLinesReadBack)
{
    configure("state=none,trace=4");
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_black(kx), KX_OK);
    EXPECT_EQ(kx_colorbar(kx), KX_OK);
    EXPECT_EQ(read_log(kx), "kx_black(kx) = KX_OK\nkx_colorbar(kx) = KX_OK\n");
    EXPECT_EQ(read_log(kx), ""); // reading consumes the log
    EXPECT_EQ(kx_close(kx), KX_OK);
}

TEST_F(VirtualBoard, DeviceInUseAndNotFound)
{
    configure("state=none,cards=2");
    kx_handle first = kx_open("PCI,card=1");
    ASSERT_NE(first, nullptr);
    kx_handle second = nullptr;
    EXPECT_EQ(kx_openex(&second, "PCI,card=1", 1, 0, 0, 0), KX_ERROR_DEVICEINUSE);
    EXPECT_EQ(kx_openex(&second, "PCI,card=2", 1, 0, 0, 0), KX_ERROR_DEVICENOTFOUND);
    EXPECT_EQ(kx_openex(&second, "PCI,card=0", 1, 0, 0, 0), KX_OK);
    kx_close(second);
    kx_close(first);
    EXPECT_EQ(kx_openex(&second, "PCI,card=1", 1, 0, 0, 0), KX_OK); // free again
    kx_close(second);
}

TEST_F(VirtualBoard, SecondBackendRouting)
{
    configure("state=none,devtype=6,trace=4");
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_black(kx), KX_OK);
    EXPECT_EQ(kx_debugoption(kx, "trace=2"), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(read_log(kx), "kx_black(kx) = KX_OK\n");
    EXPECT_EQ(kx_close(kx), KX_OK);
}

TEST_F(VirtualBoard, TraceOptionReachesTheNextOpen)
{
    configure("state=none");
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_debugoption(kx, "trace=0x4"), KX_OK);
    EXPECT_EQ(kx_debugoption(kx, "trace=nonsense"), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_black(kx), KX_OK); // this handle still has no flags
    kx_close(kx);
    kx = kx_open("PCI");
    EXPECT_EQ(kx_black(kx), KX_OK);
    EXPECT_EQ(read_log(kx), "debugoption: trace=0x4\nkx_black(kx) = KX_OK\n");
    EXPECT_EQ(kx_debugoption_clear(kx), KX_OK);
    kx_close(kx);
}

TEST_F(VirtualBoard, BadConfigurationIsRefusedWithAMessage)
{
    const char *bad[] = {"cards=0",    "cards=9", "cards=two",         "devtype=0x",
                         "color=blue", "trace",   "trace=0x1ffffffff", "state="};
    for (const char *config : bad) {
        configure(config);
        ReportCapture reports;
        kx_handle kx = nullptr;
        EXPECT_EQ(kx_openex(&kx, "PCI", 1, 0, 0, 0), KX_ERROR_DEVICENOTFOUND) << config;
        auto errors = reports.of_kind(KX_REPORT_ERROR);
        ASSERT_EQ(errors.size(), 1u) << config;
        EXPECT_EQ(errors[0].text.rfind("ZAQ_VIRTUAL: ", 0), 0u) << errors[0].text;
    }
}

TEST_F(VirtualBoard, StateFilePersistsAndIsHeldAcrossProcesses)
{
    char path[] = "/tmp/zaqoem-state-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    configure(std::string("state=") + path);

    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_debugoption(kx, "trace=4"), KX_OK);

    // Another process sees the card held, then the stored option once free.
    pid_t child = fork();
    if (child == 0) {
        kx_handle other = nullptr;
        int busy = kx_openex(&other, "PCI", 1, 0, 0, 0);
        _exit(busy == KX_ERROR_DEVICEINUSE ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    kx_close(kx);

    child = fork();
    if (child == 0) {
        kx_handle other = kx_open("PCI");
        if (!other || kx_black(other) != KX_OK)
            _exit(1);
        kx_close(other);
        _exit(0);
    }
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(read_log(kx), "debugoption: trace=4\nkx_black(kx) = KX_OK\n");
    kx_close(kx);
    unlink(path);
}

TEST_F(VirtualBoard, StaleStateFileIsReset)
{
    char path[] = "/tmp/zaqoem-state-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string garbage(100000, '\x5a');
    ASSERT_EQ(write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
    close(fd);
    configure(std::string("state=") + path);
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(read_log(kx), "");
    kx_close(kx);
    unlink(path);
}

TEST_F(VirtualBoard, StateFileBehindALinkIsRefused)
{
    char dir[] = "/tmp/zaqoem-dir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/state";
    ASSERT_EQ(symlink("/tmp/somewhere-else", link.c_str()), 0);
    configure("state=" + link);
    ReportCapture reports;
    kx_handle kx = nullptr;
    EXPECT_EQ(kx_openex(&kx, "PCI", 1, 0, 0, 0), KX_ERROR_DEVICENOTFOUND);
    EXPECT_EQ(reports.of_kind(KX_REPORT_ERROR).size(), 1u);
    unlink(link.c_str());
    rmdir(dir);
}

TEST_F(VirtualBoard, BlocksOfAnotherConnectionAreRefused)
{
    configure("state=none");
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    uint32_t tiny[4] = {16, KX_BLOCK_MARKER};
    EXPECT_EQ(tq_driver_call(kx, 23, tiny), KX_ERROR_PARAMETER); // too short a display block
    uint32_t block[64] = {256, KX_BLOCK_MARKER};
    EXPECT_EQ(tq_driver_call(kx, 250, block), KX_ERROR_NOTIMPLEMENTED); // no such command
    kx_close(kx);
}

} // namespace

namespace {

TEST(VirtualBoardState, FileOfAnotherBuildInUseIsNotReset)
{
    char path[] = "/tmp/zaqoem-state-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string other_build(1000, '\x11');
    ASSERT_EQ(write(fd, other_build.data(), other_build.size()),
              static_cast<ssize_t>(other_build.size()));
    // A process of that build holds card 0.
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = off_t{1} << 30;
    region.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &region), 0);

    setenv("ZAQ_VIRTUAL", (std::string("state=") + path).c_str(), 1);
    kxtest::ReportCapture reports;
    kx_handle kx = nullptr;
    EXPECT_EQ(kx_openex(&kx, "PCI", 1, 0, 0, 0), KX_ERROR_DEVICENOTFOUND);
    auto errors = reports.of_kind(KX_REPORT_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("another build"), std::string::npos) << errors[0].text;
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, 1000); // left as it was
    close(fd);
    unlink(path);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

} // namespace

namespace {

TEST(VirtualBoardReset, PutsTheCardBackToPowerOn)
{
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 2), KX_OK);
    EXPECT_EQ(kx_option_save(kx, KX_OPTION_SYNCMODE, 2), KX_OK);
    EXPECT_EQ(kx_debugoption(kx, "trace=4"), KX_OK);
    EXPECT_EQ(kx_debugoption(kx, "reset"), KX_OK);
    int value = -1;
    EXPECT_EQ(kx_option_get(kx, KX_OPTION_SYNCMODE, &value), KX_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(kx_option_load(kx, KX_OPTION_SYNCMODE, &value), KX_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(read_log(kx), "debugoption: reset\n");
    kx_close(kx);
    kx = kx_open("PCI");
    EXPECT_EQ(kx_black(kx), KX_OK);
    EXPECT_EQ(read_log(kx), ""); // no trace flags left from before the reset
    kx_close(kx);
}

} // namespace

namespace {

TEST(VirtualBoardFaults, ANamedFaultSetAtRunTimeShowsInTheNextCall)
{
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_debugoption(kx, "fail_command=23"), KX_OK); // the display command
    EXPECT_EQ(kx_black(kx), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_black(kx), KX_OK); // once
    EXPECT_EQ(kx_debugoption(kx, "fail_command=x"), KX_ERROR_PARAMETER);
    kx_debugoption(kx, "reset");
    kx_close(kx);
}

TEST(VirtualBoardFaults, AnUnknownDebugOptionIsRefusedAndNotKept)
{
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    for (const char *text : {"nosuchfault=1", "fail_comand=23", "tracing=4", "=1", "reset=1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(kx_debugoption(kx, text), KX_ERROR_PARAMETER);
    }
    EXPECT_EQ(read_log(kx), "");
    EXPECT_EQ(kx_debugoption(kx, "fail_command=23"), KX_OK);
    EXPECT_EQ(read_log(kx), "debugoption: fail_command=23\n");
    kx_debugoption(kx, "reset");
    kx_close(kx);
}

// Whether a DMA transfer to board memory fails on a fresh open of card 0
// with ZAQ_VIRTUAL `config`, after `between` ran on that handle.
bool dma_fails(const char *config, void (*between)(kx_handle) = nullptr)
{
    setenv("ZAQ_VIRTUAL", config, 1);
    kx_handle kx = kx_open("PCI");
    EXPECT_NE(kx, nullptr);
    if (!kx)
        return false;
    if (between)
        between(kx);
    alignas(16) unsigned char bytes[16] = {};
    bool failed = kx_memory_dma(kx, 1, bytes, 0x800000, sizeof bytes, nullptr) == KX_ERROR_TRANSFER;
    kx_close(kx);
    return failed;
}

// A fault named in ZAQ_VIRTUAL lasts while its process holds the card; one
// set through the debug option lasts until cleared or the board is reset.
TEST(VirtualBoardFaults, AFaultLastsAsLongAsWhoSetItSays)
{
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    kxtest::reset_card();
    constexpr const char *kArmed = "state=none,fail_dma_every=1";
    constexpr const char *kPlain = "state=none";
    auto arm = [](kx_handle kx) { EXPECT_EQ(kx_debugoption(kx, "fail_dma_every=1"), KX_OK); };
    auto clear = [](kx_handle kx) { EXPECT_EQ(kx_debugoption_clear(kx), KX_OK); };
    auto reset = [](kx_handle kx) { EXPECT_EQ(kx_debugoption(kx, "reset"), KX_OK); };
    auto off = [](kx_handle kx) { EXPECT_EQ(kx_debugoption(kx, "fail_dma_every=0"), KX_OK); };

    EXPECT_TRUE(dma_fails(kArmed));
    EXPECT_FALSE(dma_fails(kPlain)) << "a ZAQ_VIRTUAL fault outlived its process's open";
    EXPECT_FALSE(dma_fails(kArmed, clear)) << "clearing the debug options ends every fault";
    EXPECT_FALSE(dma_fails(kArmed, reset)) << "a board reset ends every fault";
    EXPECT_FALSE(dma_fails(kArmed, off)) << "the debug option turns a ZAQ_VIRTUAL fault off";

    EXPECT_TRUE(dma_fails(kPlain, arm));
    EXPECT_TRUE(dma_fails(kPlain)) << "a debug-option fault lasts until cleared";
    EXPECT_TRUE(dma_fails(kPlain, [](kx_handle) {}));
    EXPECT_FALSE(dma_fails(kPlain, clear));
    EXPECT_FALSE(dma_fails(kPlain));
    EXPECT_TRUE(dma_fails(kPlain, arm));
    EXPECT_FALSE(dma_fails(kPlain, reset));
    EXPECT_FALSE(dma_fails(kPlain));
}

} // namespace

namespace {

constexpr unsigned kPendingOffset = 0x800000;

std::vector<unsigned char> read_board(kx_handle kx, size_t size)
{
    std::vector<unsigned char> bytes(size);
    EXPECT_EQ(kx_memory_dma(kx, KX_DMA_TO_HOST, bytes.data(), kPendingOffset,
                            static_cast<unsigned>(size), nullptr),
              KX_OK);
    return bytes;
}

// A transfer on the caller's record is answered pending and completes at
// the bus rate, from the board's thread (real clock) or when the caller
// waits (fast clock); the ready gives its result and the bytes are there.
TEST(VirtualBoardDma, APostedTransferCompletesLaterAndArrives)
{
    for (const char *config :
         {"state=none,dma_rate=100000000", "state=none,clock=fast,dma_rate=1000"}) {
        SCOPED_TRACE(config);
        kx_handle kx = kxtest::open_reset(config);
        ASSERT_NE(kx, nullptr);
        alignas(16) std::vector<unsigned char> bytes(65536);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        int tick_before = 0, tick_after = 0;
        kx_query(kx, KX_QUERY_TICK, 0, &tick_before);
        kx_overlapped_record record{};
        int posted = kx_memory_dma(kx, KX_DMA_TO_BOARD, bytes.data(), kPendingOffset,
                                   static_cast<unsigned>(bytes.size()), &record);
        EXPECT_EQ(posted, KX_ACTIVE);
        EXPECT_EQ(kx_memory_dma_ready(kx, &record, posted), KX_OK);
        EXPECT_EQ(read_board(kx, bytes.size()), bytes);
        kx_query(kx, KX_QUERY_TICK, 0, &tick_after);
        if (std::string(config).find("fast") != std::string::npos)
            EXPECT_GT(tick_after - tick_before, 25 * 60)
                << "64 KiB at 1000 bytes a second take board time";
        kx_close(kx);
    }
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

// A transfer still moving when the handle closes is cancelled: its record
// completes with the transfer error and board memory is as it was.
TEST(VirtualBoardDma, ATransferCancelledMidWayLeavesNothingBehind)
{
    for (const char *config : {"state=none,dma_rate=1000", "state=none,clock=fast,dma_rate=1000"}) {
        SCOPED_TRACE(config);
        // Board memory is read at the default rate; only the cancelled
        // transfer moves slowly.
        kx_handle kx = kxtest::open_reset("state=none");
        ASSERT_NE(kx, nullptr);
        const std::vector<unsigned char> before = read_board(kx, 65536);
        kx_close(kx);
        setenv("ZAQ_VIRTUAL", config, 1);
        kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        std::vector<unsigned char> bytes(65536, 0x5a);
        kx_overlapped_record record{};
        ASSERT_EQ(kx_memory_dma(kx, KX_DMA_TO_BOARD, bytes.data(), kPendingOffset,
                                static_cast<unsigned>(bytes.size()), &record),
                  KX_ACTIVE);
        kx_close(kx); // 64 s of transfer left: cancelled, not waited for
        EXPECT_EQ(record.overlapped.internal, 0u) << "the record still in flight";
        EXPECT_EQ(static_cast<int>(record.temp[3]), KX_ERROR_TRANSFER);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
        kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(read_board(kx, bytes.size()), before);
        kx_close(kx);
    }
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

} // namespace
