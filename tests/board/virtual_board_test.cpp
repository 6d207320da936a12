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

namespace {

using kxtest::ReportCapture;
using kxtest::read_log;

class VirtualBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZAQ_VIRTUAL", "state=none,cards=2", 1);
        kxtest::reset_card("PCI,card=0");
        kxtest::reset_card("PCI,card=1");
    }
    void configure(const std::string &config)
    {
        setenv("ZAQ_VIRTUAL", config.c_str(), 1);
    }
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
    const char *bad[] = {"cards=0", "cards=9", "cards=two", "devtype=0x", "color=blue",
                         "trace", "trace=0x1ffffffff", "state="};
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

} // namespace
