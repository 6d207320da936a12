// The state file's life across processes: created, checked and reset under
// the file lock; a file that is not whole is reset, never trusted; a file
// that cannot serve says which file and why.
#include "board/state.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kx::board;

// A fresh directory for one test's state files, removed with what it holds.
struct StateFolder {
    StateFolder()
    {
        char pattern[] = "/tmp/zaqoem-statefile-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~StateFolder() { std::system(("rm -rf " + path).c_str()); }
    std::string path;
};

// Waits for a child, killing it when it has not ended within `seconds`;
// its exit code, or -1 when it was killed.
int child_exit(pid_t child, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child process on the board `config`; its exit code is
// body's result.
template <typename Body>
pid_t in_child(const std::string &config, Body body)
{
    pid_t child = fork();
    if (child == 0) {
        setenv("ZAQ_VIRTUAL", config.c_str(), 1);
        _exit(body());
    }
    return child;
}

TEST(StateFile, RacingOpenersOfANewFileKeepEverySetting)
{
    constexpr int kCards = 8;
    constexpr int kRounds = 6;
    StateFolder folder;
    for (int round = 0; round < kRounds; ++round) {
        std::string config = "cards=8,state=" + folder.path + "/board" + std::to_string(round);
        // Every child waits for the pipe to close, so all open the new file at once.
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int card = 0; card < kCards; ++card)
            children.push_back(in_child(config, [&, card] {
                close(start[1]);
                char byte;
                (void)read(start[0], &byte, 1);
                kx_handle kx = kx_open(("PCI,card=" + std::to_string(card)).c_str());
                if (!kx)
                    return 1;
                int set = kx_option_set(kx, KX_OPTION_SYNCMODE, 2);
                kx_close(kx);
                return set == KX_OK ? 0 : 2;
            }));
        close(start[0]);
        close(start[1]);
        for (int card = 0; card < kCards; ++card)
            EXPECT_EQ(child_exit(children[card], 30), 0) << "round " << round << " card " << card;

        pid_t check = in_child(config, [] {
            for (int card = 0; card < kCards; ++card) {
                kx_handle kx = kx_open(("PCI,card=" + std::to_string(card)).c_str());
                int value = -1;
                if (!kx || kx_option_get(kx, KX_OPTION_SYNCMODE, &value) != KX_OK || value != 2)
                    return 10 + card;
                kx_close(kx);
            }
            return 0;
        });
        EXPECT_EQ(child_exit(check, 30), 0) << "round " << round;
    }
}

// A board whose card 0 was set up and closed by another process: syncmode 2.
std::string set_up_board(const std::string &path)
{
    std::string config = "state=" + path;
    pid_t child = in_child(config, [] {
        kx_handle kx = kx_open("PCI");
        int set = kx ? kx_option_set(kx, KX_OPTION_SYNCMODE, 2) : -1;
        kx_close(kx);
        return set == KX_OK ? 0 : 1;
    });
    EXPECT_EQ(child_exit(child, 30), 0);
    return config;
}

// Card 0's syncmode as a new process finds it, within a few seconds
// (requests and closing included); -1 when it fails or hangs.
int syncmode_found(const std::string &config)
{
    int pipes[2];
    if (pipe(pipes) != 0)
        return -1;
    pid_t child = in_child(config, [&] {
        close(pipes[0]);
        kx_handle kx = kx_open("PCI");
        int value = -1;
        if (!kx || kx_option_get(kx, KX_OPTION_SYNCMODE, &value) != KX_OK || kx_black(kx) != KX_OK)
            return 1;
        kx_close(kx);
        return write(pipes[1], &value, sizeof value) == sizeof value ? 0 : 1;
    });
    close(pipes[1]);
    int value = -1;
    bool ok = child_exit(child, 8) == 0 && read(pipes[0], &value, sizeof value) == sizeof value;
    close(pipes[0]);
    return ok ? value : -1;
}

// Alters the state file of a board in place.
void alter(const std::string &path, const std::function<void(BoardState &)> &change)
{
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void *mapped = mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    change(*static_cast<BoardState *>(mapped));
    munmap(mapped, sizeof(BoardState));
    close(fd);
}

void fill_random(void *start, size_t size)
{
    std::mt19937 random(17);
    auto *bytes = static_cast<unsigned char *>(start);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(random());
}

TEST(StateFile, ABodyThatIsNotWholeIsResetNeverTrusted)
{
    struct Case {
        const char *what;
        std::function<void(BoardState &)> change;
        int syncmode; // what the next opener finds
    };
    const Case cases[] = {
        {"left as released", [](BoardState &) {}, 2},
        {"random body",
         [](BoardState &state) {
             fill_random(&state.shared, sizeof(BoardState) - sizeof(StateHeader));
         },
         0},
        // The lock word names its owner's thread id; this one has exited.
        {"a card lock held by a thread gone (the card itself is whole)",
         [](BoardState &state) {
             pid_t gone = fork();
             if (gone == 0)
                 _exit(0);
             waitpid(gone, nullptr, 0);
             std::memcpy(&state.shared.card_locks[0], &gone, sizeof gone);
         },
         2},
        {"random card lock bytes (the card itself is whole)",
         [](BoardState &state) {
             fill_random(&state.shared.card_locks[0], sizeof(pthread_mutex_t));
         },
         2},
        {"an absurd fault",
         [](BoardState &state) {
             state.cards[0].faults.value[static_cast<unsigned>(Fault::delay_us)] = 1702000000;
         },
         0},
    };
    StateFolder folder;
    for (const Case &test : cases) {
        std::string path = folder.path + "/board";
        std::string config = set_up_board(path);
        alter(path, test.change);
        EXPECT_EQ(syncmode_found(config), test.syncmode) << test.what;
        // The board serves as before once reset.
        EXPECT_EQ(syncmode_found(config), test.syncmode) << test.what;
        unlink(path.c_str());
    }
}

TEST(StateFile, AStateFileTruncatedInUseFailsRequestsWithoutACrash)
{
    StateFolder folder;
    std::string path = folder.path + "/board";
    std::string config = set_up_board(path);
    pid_t child = in_child(config, [&] {
        kx_handle kx = kx_open("PCI");
        if (!kx || truncate(path.c_str(), 0) != 0)
            return 1;
        kxtest::ReportCapture reports;
        if (kx_black(kx) != KX_ERROR_DRIVER_MAPPEDSIZE)
            return 2;
        auto errors = reports.of_kind(KX_REPORT_ERROR);
        if (errors.empty() || errors[0].text.find(path + " was truncated") == std::string::npos)
            return 3;
        kx_close(kx);
        // Opened again once none of its cards is held: a new board.
        kx = kx_open("PCI");
        int value = -1;
        if (!kx || kx_option_get(kx, KX_OPTION_SYNCMODE, &value) != KX_OK || value != 0)
            return 4;
        kx_close(kx);
        return 0;
    });
    EXPECT_EQ(child_exit(child, 30), 0);
}

// The memory companion lives beside the state only where the file system
// has room for it.
bool memory_beside_state(const std::string &folder)
{
    struct statvfs space;
    return statvfs(folder.c_str(), &space) == 0 &&
           uint64_t{space.f_bavail} * space.f_frsize >= uint64_t{4} << 30;
}

TEST(StateFile, AnUnusableMemoryFileIsNamedWithItsFault)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &folder, const std::string &memory)> make;
        const char *reported;
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const std::string &folder, const std::string &memory) {
             ASSERT_EQ(symlink((folder + "/elsewhere").c_str(), memory.c_str()), 0);
         },
         " is a symbolic link"},
        {"another user's",
         [](const std::string &, const std::string &memory) {
             int fd = open(memory.c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             close(fd);
             if (chown(memory.c_str(), geteuid() + 1, getegid()) != 0)
                 GTEST_SKIP() << "cannot give a file to another user";
         },
         " belongs to another user"},
        {"a directory",
         [](const std::string &, const std::string &memory) {
             ASSERT_EQ(mkdir(memory.c_str(), 0700), 0);
         },
         ": Is a directory"},
    };
    for (const Case &test : cases) {
        StateFolder folder;
        if (!memory_beside_state(folder.path))
            GTEST_SKIP() << "no room for board memory beside the state";
        std::string path = folder.path + "/board";
        std::string memory = path + ".memory";
        test.make(folder.path, memory);
        if (::testing::Test::IsSkipped())
            continue;
        pid_t child = in_child("state=" + path, [&] {
            kxtest::ReportCapture reports;
            kx_handle kx = nullptr;
            if (kx_openex(&kx, "PCI", 1, 0, 0, 0) != KX_ERROR_DEVICENOTFOUND)
                return 1;
            auto errors = reports.of_kind(KX_REPORT_ERROR);
            return errors.size() == 1 && errors[0].text.find(memory) != std::string::npos &&
                           errors[0].text.find(test.reported) != std::string::npos
                       ? 0
                       : 2;
        });
        EXPECT_EQ(child_exit(child, 30), 0) << test.what;
    }
}

TEST(StateFile, AMemoryFileTruncatedInUseIsSizedBackAndReported)
{
    StateFolder folder;
    if (!memory_beside_state(folder.path))
        GTEST_SKIP() << "no room for board memory beside the state";
    std::string path = folder.path + "/board";
    std::string config = set_up_board(path);
    pid_t child = in_child(config, [&] {
        kx_handle kx = kx_open("PCI");
        if (!kx || truncate((path + ".memory").c_str(), 0) != 0)
            return 1;
        kxtest::ReportCapture reports;
        if (kx_black(kx) != KX_ERROR_DRIVER_MAPPEDSIZE)
            return 2;
        auto errors = reports.of_kind(KX_REPORT_ERROR);
        if (errors.empty() ||
            errors[0].text.find(path + ".memory was truncated") == std::string::npos)
            return 3;
        int value = -1;
        if (kx_option_get(kx, KX_OPTION_SYNCMODE, &value) != KX_OK || value != 2)
            return 4;
        kx_close(kx);
        return 0;
    });
    EXPECT_EQ(child_exit(child, 30), 0);
}

} // namespace

// A request that finds its card's lock held past lock_wait (here by another
// process that stopped while holding it) is refused, with a report naming
// the state file, instead of waiting for as long as the holder likes.
TEST(StateFile, ACardLockHeldPastTheBoundRefusesTheRequestAndSaysWhy)
{
    StateFolder folder;
    std::string path = folder.path + "/board";
    std::string config = set_up_board(path) + ",lock_wait=1";
    int opened[2], locked[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(locked), 0);
    pid_t child = in_child(config, [&] {
        kx_handle kx = kx_open("PCI");
        char go = 0;
        if (!kx || write(opened[1], "o", 1) != 1 || read(locked[0], &go, 1) != 1)
            return 1;
        kxtest::ReportCapture reports;
        auto start = std::chrono::steady_clock::now();
        int result = kx_black(kx);
        auto waited = std::chrono::steady_clock::now() - start;
        if (result != KX_ERROR_TIMEOUT)
            return 2;
        if (waited > std::chrono::milliseconds(2500))
            return 3;
        auto errors = reports.of_kind(KX_REPORT_ERROR);
        if (errors.empty() || errors[0].text.find(path) == std::string::npos ||
            errors[0].text.find("more than 1 s") == std::string::npos)
            return 4;
        return 0; // the stuck lock is left to the parent
    });
    char seen = 0;
    ASSERT_EQ(read(opened[0], &seen, 1), 1);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void *mapped = mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    pthread_mutex_t &card_lock = static_cast<BoardState *>(mapped)->shared.card_locks[0];
    ASSERT_EQ(pthread_mutex_lock(&card_lock), 0);
    ASSERT_EQ(write(locked[1], "l", 1), 1);
    EXPECT_EQ(child_exit(child, 30), 0);
    pthread_mutex_unlock(&card_lock);
    munmap(mapped, sizeof(BoardState));
    close(fd);
    for (int end : {opened[0], opened[1], locked[0], locked[1]})
        close(end);
}
