// The critical section every request to the driver runs under: its owner
// may enter it again, and it excludes other threads, also while they wait
// for it asleep.
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using kx::platform::CriticalSection;

TEST(CriticalSection, ItsOwnerEntersAgainAndOthersWaitForTheLastLeave)
{
    CriticalSection lock;
    std::atomic<bool> entered{false};
    lock.enter();
    lock.enter();
    std::thread other([&] {
        lock.enter();
        entered = true;
        lock.leave();
    });
    lock.leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "another thread entered while the owner still held it once";
    lock.leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, ContendingThreadsEachGetItAlone)
{
    constexpr int kThreads = 4, kRounds = 50000;
    CriticalSection lock;
    long counter = 0; // guarded by the lock alone
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.enter();
                lock.enter(); // nested, as a request inside a call's own section
                overlapped |= ++inside != 1;
                ++counter;
                --inside;
                lock.leave();
                lock.leave();
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    EXPECT_FALSE(overlapped);
}

} // namespace
