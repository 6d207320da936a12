// The state file's life across processes: created, checked and reset under
// the file lock; a file that is not whole is reset, never trusted; a file
// that cannot serve says which file and why.
#include "board/state.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
// true when it exited with 0.
bool child_succeeded(pid_t child, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
            EXPECT_TRUE(child_succeeded(children[card], 30)) << "round " << round << " card " << card;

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
        EXPECT_TRUE(child_succeeded(check, 30)) << "round " << round;
    }
}

} // namespace
