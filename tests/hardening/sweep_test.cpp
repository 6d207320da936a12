// The fault sweep's runner: one test per entry of the table, each on a
// reset card of the virtual board served through the fault driver, and one
// test that the table names every function the headers declare.
#include "hardening/sweep.h"

#include "core/handle.h"
#include "support/fault_driver.h"
#include "support/recording_driver.h"
#include "support/virtual_board.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kxsweep::Case;
using kxsweep::Entry;
using kxsweep::Fault;
using kxtest::FaultDriver;
using kxtest::FaultMode;
using kxtest::TransferMode;

// The sweep's handle is on card 0; card 1 is for the handles of the run
// across kx_close and for cases that need a handle of their own.
// The fast clock: no run waits for real time.
constexpr const char *kBoard = "state=none,cards=2,clock=fast";
constexpr const char *kTracedBoard = "state=none,cards=2,clock=fast,trace=0x1ff";
constexpr const char *kSecondBackendBoard = "state=none,cards=2,clock=fast,devtype=6";
constexpr unsigned kTraceCommand = 39;
constexpr const char *kSpareCard = "PCI,card=1";

using Clock = std::chrono::steady_clock;
// A run that takes longer hangs: the watchdog ends the test with what hung.
constexpr auto kRunLimit = std::chrono::seconds(60);
// The repeated call from a second thread: it blocks only on a held lock.
using Limit = std::chrono::milliseconds;
constexpr Limit kSecondThreadLimit = std::chrono::seconds(10);

// Fails the test, and ends its process, when one run outlasts kRunLimit: a
// hung call would otherwise hang CTest until its own timeout, without
// saying which run hung.
class Watchdog {
public:
    explicit Watchdog(std::string function) : function_(std::move(function))
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void run(std::string what)
    {
        std::lock_guard lock(mutex_);
        run_ = std::move(what);
        deadline_ = Clock::now() + kRunLimit;
        changed_.notify_all();
    }
    std::string current() const
    {
        std::lock_guard lock(mutex_);
        return run_;
    }

    // Ends the test process with a failure naming the run that hung.
    [[noreturn]] static void hung(const std::string &function, const std::string &run,
                                  const char *why)
    {
        ADD_FAILURE() << function << ": " << run << ": " << why;
        std::fprintf(stderr, "%s: %s: %s\n", function.c_str(), run.c_str(), why);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && !stopping_ &&
                Clock::now() >= deadline_)
                hung(function_, run_, "did not finish within the watchdog's limit");
        }
    }

    const std::string function_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string run_ = "start";
    Clock::time_point deadline_ = Clock::now() + kRunLimit;
    bool stopping_ = false;
    std::thread thread_;
};

Fault fault_of(FaultMode mode)
{
    switch (mode) {
    case FaultMode::code: return Fault::code;
    case FaultMode::failed: return Fault::failed;
    case FaultMode::pending: return Fault::pending;
    case FaultMode::completed: return Fault::completed;
    }
    return Fault::code;
}

// What the library makes of each way a request fails: the driver's code as
// it stands, 83 for a request that failed outright, and success for one
// that completed later with the board's answer.
int injected_code(FaultMode mode)
{
    switch (mode) {
    case FaultMode::failed: return KX_ERROR_IOCTL_FAILED;
    case FaultMode::completed: return KX_OK;
    default: return kxtest::kFaultCode;
    }
}

std::string name_of(int result)
{
    std::ostringstream text;
    text << result << " (" << kx_geterrortext(result) << ")";
    return text.str();
}

// Memory that is not a handle: as large as one, filled with a pattern that
// is no magic the library knows.
kx_handle garbage_handle()
{
    alignas(kx_handle_record) static unsigned char bytes[sizeof(kx_handle_record)];
    std::fill(std::begin(bytes), std::end(bytes), static_cast<unsigned char>(0xa5));
    return reinterpret_cast<kx_handle>(bytes);
}

// The runs of one entry on one handle.
class Sweep {
public:
    // On the second backend (`second_backend`) many slots are empty or
    // answer otherwise: an entry flagged as not offered there must be
    // refused as its flag says and gets the misuse runs only; every other
    // entry gets every run.
    Sweep(const Entry &entry, FaultDriver &driver, kx_handle kx, Watchdog &watchdog,
          bool second_backend, Limit second_thread_limit)
        : entry_(entry), driver_(driver), kx_(kx), watchdog_(watchdog),
          second_backend_(second_backend), second_thread_limit_(second_thread_limit)
    {
    }

    void run()
    {
        if (!valid()) {
            if (not_offered())
                misuses();
            return;
        }
        faults();
        if (entry_.make()->null_outputs()) {
            null_outputs_ = true;
            if (valid())
                faults();
            null_outputs_ = false;
        }
        misuses();
        if (!(entry_.flags & kxsweep::kNoObject) && ended())
            across_close();
    }

private:
    bool has(unsigned flag) const { return (entry_.flags & flag) != 0; }
    bool not_offered() const
    {
        return second_backend_ && has(kxsweep::kNotOnSecondBackend | kxsweep::kDirectHandlesOnly);
    }

    // A flagged entry's setup or valid call on the second backend answered
    // `result`: the refusal its flag names, or the flag is wrong.
    void refused_as_not_offered(int result, const char *what)
    {
        ::testing::Test::RecordProperty("second_backend", "not offered");
        refused_ = true;
        const int refusal =
            has(kxsweep::kDirectHandlesOnly) ? KX_ERROR_KXMAGIC : KX_ERROR_NOTIMPLEMENTED;
        EXPECT_EQ(result, refusal)
            << entry_.function << " is flagged as not offered on the second "
            << "backend, but there its " << what << " returned " << name_of(result);
    }

    void misuses()
    {
        if (has(kxsweep::kNoHandle))
            return;
        misuse(nullptr, "a NULL handle");
        misuse(garbage_handle(), "a garbage handle");
        misuse(closed_handle, "a closed handle");
    }

    // A handle of the spare card, closed again: freed memory. Made after the
    // case's setup, which would otherwise be free to open a handle at its
    // address; none when that setup holds the spare card itself (the
    // close tests of the core cover those cases).
    static std::optional<kx_handle> closed_handle()
    {
        kx_handle kx = FaultDriver::installed()->open(kSpareCard);
        if (!kx)
            return std::nullopt;
        kx_close(kx);
        return kx;
    }

    // Every request of the call failed in turn, in every mode, then every
    // transfer.
    void faults()
    {
        for (FaultMode mode :
             {FaultMode::code, FaultMode::failed, FaultMode::pending, FaultMode::completed})
            for (unsigned i = 1; i <= requests_; ++i)
                fault(i, mode);
        for (TransferMode mode :
             {TransferMode::failed, TransferMode::short_count, TransferMode::pending})
            for (unsigned i = 1; i <= transfers_; ++i)
                transfer_fault(i, mode);
    }

    // A fresh case, set up on `kx`; nullptr (with a failure) when setup failed.
    std::unique_ptr<Case> prepared(kx_handle kx, const std::string &run)
    {
        watchdog_.run(run);
        std::unique_ptr<Case> made = entry_.make();
        if (null_outputs_)
            made->null_outputs();
        int result = made->setup(kx);
        if (result != KX_OK && not_offered()) {
            if (!refused_)
                refused_as_not_offered(result, "setup");
            made->teardown(kx);
            return nullptr;
        }
        if (result != KX_OK) {
            ADD_FAILURE() << entry_.function << ": " << run << ": setup failed with "
                          << name_of(result);
            made->teardown(kx);
            return nullptr;
        }
        return made;
    }

    // The representative call succeeds; its requests and transfers are counted.
    bool valid()
    {
        std::unique_ptr<Case> c =
            prepared(kx_,
                     null_outputs_ ? "the valid call with NULL out-pointers" : "the valid call");
        if (!c)
            return false;
        driver_.count_from_now();
        int result = c->call(kx_);
        requests_ = driver_.requests();
        transfers_ = driver_.transfers();
        const unsigned trace_lines = driver_.trace_lines();
        ::testing::Test::RecordProperty("requests", static_cast<int>(requests_));
        ::testing::Test::RecordProperty("transfers", static_cast<int>(transfers_));
        driver_.settle();
        c->teardown(kx_);
        if (not_offered()) {
            refused_as_not_offered(result, "valid call");
            return false;
        }
        EXPECT_EQ(result, KX_OK) << entry_.function << ": the valid call returned "
                                 << name_of(result);
        // Trace lines are the tracing's requests, not the function's. (On
        // the second backend whether a call reaches the driver differs.)
        const unsigned own = requests_ - trace_lines + transfers_;
        if (second_backend_) {
            return result == KX_OK;
        }
        if (has(kxsweep::kNoRequest)) {
            EXPECT_EQ(own, 0u) << entry_.function << " is flagged kNoRequest but made " << requests_
                               << " requests and " << transfers_ << " transfers";
        } else {
            EXPECT_GT(own, 0u) << entry_.function << " made no request: flag it kNoRequest";
        }
        return result == KX_OK;
    }

    // After a failed call: a new call on the same handle succeeds, and the
    // same call from a second thread finishes (no lock stayed held).
    void still_usable(const std::string &after)
    {
        if (std::unique_ptr<Case> c = prepared(kx_, "the call after " + after)) {
            int result = c->call(kx_);
            driver_.settle();
            c->teardown(kx_);
            EXPECT_EQ(result, KX_OK)
                << entry_.function << ": after " << after
                << " the handle is unusable: the next call returned " << name_of(result);
        }
        std::string run = "the call from a second thread after " + after;
        if (std::unique_ptr<Case> c = prepared(kx_, run)) {
            std::promise<int> done;
            std::future<int> result = done.get_future();
            std::thread other([&done, &c, kx = kx_] { done.set_value(c->call(kx)); });
            if (result.wait_for(second_thread_limit_) != std::future_status::ready)
                Watchdog::hung(entry_.function, run, "did not finish: a lock is still held");
            other.join();
            driver_.settle();
            c->teardown(kx_);
            int value = result.get();
            EXPECT_EQ(value, KX_OK)
                << entry_.function << ": " << run << " returned " << name_of(value);
        }
    }

    // The i-th request of the call fails in `mode`.
    void fault(unsigned i, FaultMode mode)
    {
        std::ostringstream what;
        what << "request " << i << " of " << requests_ << " answered with "
             << kxtest::fault_mode_name(mode) << (null_outputs_ ? ", NULL out-pointers" : "");
        injected(
            what.str(), [&] { driver_.arm(i, mode); },
            [&](Case &c) { return c.expected_in(fault_of(mode), injected_code(mode)); });
    }

    // The i-th device read or write of the call fails outright, moves
    // fewer bytes than asked, or completes later (and the call succeeds).
    void transfer_fault(unsigned i, TransferMode mode)
    {
        std::ostringstream what;
        what << "transfer " << i << " of " << transfers_ << " " << kxtest::transfer_mode_name(mode)
             << (null_outputs_ ? ", NULL out-pointers" : "");
        injected(
            what.str(), [&] { driver_.arm_transfer(i, mode); },
            [mode](Case &c) {
                switch (mode) {
                case TransferMode::failed: return c.expected_transfer();
                case TransferMode::short_count: return c.expected_short_transfer();
                case TransferMode::pending: return c.expected(KX_OK);
                }
                return c.expected_transfer();
            });
    }

    // One call with the fault `arm` sets: the result the case expects, no
    // out-parameter written, and the handle usable after it.
    template <typename Arm, typename Expected>
    void injected(const std::string &run, Arm arm, Expected expected_of)
    {
        std::unique_ptr<Case> c = prepared(kx_, run);
        if (!c)
            return;
        arm();
        int result = c->call(kx_);
        driver_.settle();
        bool fired = driver_.fired();
        driver_.disarm();
        EXPECT_TRUE(fired) << entry_.function << ": " << run
                           << ": the call did not get that far this time";
        // A trace line the driver does not take changes nothing.
        const bool trace_line = driver_.fired_command() == kTraceCommand;
        const int expected = has(kxsweep::kFailureIgnored) || trace_line ? KX_OK : expected_of(*c);
        EXPECT_EQ(result, expected) << entry_.function << ": " << run << ": returned "
                                    << name_of(result) << ", expected " << name_of(expected);
        if (result != KX_OK) {
            SCOPED_TRACE(std::string(entry_.function) + ": out-parameters after " + run);
            c->check_untouched();
        }
        c->teardown(kx_);
        still_usable(run);
    }

    // The call with a handle that is none: no crash, an error (unless the
    // function needs no handle), nothing written.
    void misuse(kx_handle bad, const char *what)
    {
        misuse([bad] { return std::optional<kx_handle>(bad); }, what);
    }

    // The call with the handle `make_bad` gives once the case is set up;
    // the run is left out when it gives none.
    void misuse(const std::function<std::optional<kx_handle>()> &make_bad, const char *what)
    {
        const std::string run = std::string("the call with ") + what;
        std::unique_ptr<Case> c = prepared(kx_, run);
        if (!c)
            return;
        std::optional<kx_handle> bad = make_bad();
        if (!bad) {
            c->teardown(kx_);
            return;
        }
        driver_.count_from_now();
        int result = c->call(*bad);
        driver_.settle();
        if (!has(kxsweep::kHandleOptional)) {
            EXPECT_NE(result, KX_OK) << entry_.function << ": " << run << " succeeded";
            EXPECT_EQ(driver_.requests() + driver_.transfers(), 0u)
                << entry_.function << ": " << run << " reached the driver";
        }
        if (result != KX_OK) {
            SCOPED_TRACE(std::string(entry_.function) + ": out-parameters after " + run);
            c->check_untouched();
        }
        c->teardown(kx_);
    }

    // The call on objects ended before it is refused; false when the case
    // has no object.
    bool ended()
    {
        const std::string run = "the call on ended objects";
        std::unique_ptr<Case> c = prepared(kx_, run);
        if (!c)
            return false;
        if (!c->end_objects(kx_)) {
            c->teardown(kx_);
            return false;
        }
        int result = c->call(kx_);
        driver_.settle();
        EXPECT_NE(result, KX_OK) << entry_.function << ": " << run << " succeeded";
        if (result != KX_OK) {
            SCOPED_TRACE(std::string(entry_.function) + ": out-parameters after " + run);
            c->check_untouched();
        }
        c->teardown(kx_);
        still_usable(run);
        return true;
    }

    // Objects made on a handle that was closed since are refused through a
    // handle opened after it (which may well sit at the same address).
    void across_close()
    {
        const std::string run = "the call on objects of a closed handle";
        watchdog_.run(run);
        kx_handle first = driver_.open(kSpareCard);
        ASSERT_NE(first, nullptr) << entry_.function << ": " << run << ": open failed";
        std::unique_ptr<Case> c = prepared(first, run);
        if (!c) {
            kx_close(first);
            return;
        }
        kx_close(first);
        kx_handle second = driver_.open(kSpareCard);
        ASSERT_NE(second, nullptr) << entry_.function << ": " << run << ": open failed";
        int result = c->call(second);
        driver_.settle();
        EXPECT_NE(result, KX_OK) << entry_.function << ": " << run << " succeeded";
        c->teardown(nullptr);
        kx_close(second);
    }

    const Entry &entry_;
    FaultDriver &driver_;
    kx_handle kx_;
    Watchdog &watchdog_;
    const bool second_backend_;
    const Limit second_thread_limit_;
    bool refused_ = false; // a flagged entry was seen refused on the second backend
    unsigned requests_ = 0, transfers_ = 0;
    bool null_outputs_ = false; // the runs pass NULL for the optional out-pointers
};

// Every run of one entry, untraced, then with every trace flag set (the
// trace lines are requests of their own, and a failed one must not change
// the result), then on the second backend.
void sweep_entry(const Entry &entry, Limit second_thread_limit = kSecondThreadLimit)
{
    kxtest::ReportCapture reports; // failed requests raise error reports: keep them
    FaultDriver driver;
    Watchdog watchdog(entry.function);
    for (const char *board : {kBoard, kTracedBoard, kSecondBackendBoard}) {
        SCOPED_TRACE(std::string("board ") + board);
        setenv("ZAQ_VIRTUAL", board, 1);
        kxtest::reset_card();
        kxtest::reset_card(kSpareCard);
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        Sweep(entry, driver, kx, watchdog, board == kSecondBackendBoard, second_thread_limit).run();
        kx_close(kx);
    }
}

class EntryTest : public ::testing::Test {
public:
    explicit EntryTest(const Entry &entry) : entry_(entry) {}
    void TestBody() override { sweep_entry(entry_); }

private:
    const Entry &entry_;
};

// ---- the sweep catches what it is there to catch ---------------------------

// The failures the sweep of `entry` reports.
std::vector<std::string> sweep_failures(const Entry &entry)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        sweep_entry(entry);
    }
    std::vector<std::string> failures;
    for (int i = 0; i < results.size(); ++i)
        failures.push_back(results.GetTestPartResult(i).message());
    return failures;
}

bool any_contains(const std::vector<std::string> &failures, const std::string &text)
{
    return std::any_of(failures.begin(), failures.end(), [&](const std::string &failure) {
        return failure.find(text) != std::string::npos;
    });
}

template <typename CaseType>
Entry entry_of(const char *function, unsigned flags = kxsweep::kDefault)
{
    return Entry{function, flags, [] { return std::unique_ptr<Case>(new CaseType); }, nullptr};
}

// Reports success whatever its request answered, and has no handle check.
struct IgnoresFailure : Case {
    int call(kx_handle kx) override
    {
        kx_black(kx);
        return KX_OK;
    }
};

// Writes its out-value before it knows the result.
struct WritesOnFailure : Case {
    int call(kx_handle kx) override
    {
        value = 1;
        return kx_black(kx);
    }
    void check_untouched() override { EXPECT_EQ(value, 0) << "value written"; }
    int value = 0;
};

// Keeps using an object it was told had ended.
struct UsesEndedObject : Case {
    int call(kx_handle kx) override { return kx_black(kx); }
    bool end_objects(kx_handle) override { return true; }
};

// Takes a posted request's answer for its result without waiting for it:
// right while the driver answers at once, wrong once it answers later.
struct SkipsTheWait : Case {
    int call(kx_handle kx) override
    {
        block_ = {48, KX_BLOCK_MARKER, 0, 0, 0, 1};
        posted_ = tq_driver_post(kx, 23, block_.data(), &record_);
        kx_ = kx;
        return posted_;
    }
    void teardown(kx_handle) override
    {
        if (kx_)
            tq_driver_ready(kx_, block_.data(), &record_, posted_);
        kx_ = nullptr;
    }
    std::array<uint32_t, 12> block_{};
    kx_overlapped record_{};
    kx_handle kx_ = nullptr;
    int posted_ = KX_OK;
};

// Writes a stored frame of jack 0's raster and reads it back: the bytes
// must arrive however late the driver moves them.
struct FrameRoundTrip : Case {
    int setup(kx_handle kx) override
    {
        kx_storage_info info{};
        int result = kx_storage_status(kx, 0, nullptr, &info, sizeof info, KX_STORAGE_JACK);
        xsize_ = static_cast<int>(info.xsize);
        ysize_ = static_cast<int>(info.ysize);
        return result;
    }
    int call(kx_handle kx) override
    {
        const int bytes = xsize_ * ysize_ * 2;
        std::vector<uint8_t> written(static_cast<size_t>(bytes)), read(written.size());
        for (size_t i = 0; i < written.size(); ++i)
            written[i] = static_cast<uint8_t>(i * 13 + 5);
        int result = kx_host2kx(kx, written.data(), bytes, xsize_, ysize_, 3, 1,
                                KX_TYPE_FRAME | KX_DATASIZE_8BIT);
        if (result == KX_OK)
            result = kx_kx2host(kx, read.data(), bytes, xsize_, ysize_, 3, 1,
                                KX_TYPE_FRAME | KX_DATASIZE_8BIT);
        return result == KX_OK && read != written ? KX_ERROR_TRANSFER : result;
    }
    // Failed and short pieces are not what this case is about: it expects
    // a result no call gives, so each such run shows in the failures.
    int expected_transfer() override { return KX_ERROR_NOTIMPLEMENTED; }
    int xsize_ = 0, ysize_ = 0;
};

// Takes the general lock and leaves it held when its request fails.
struct HoldsLock : Case {
    int call(kx_handle kx) override
    {
        uint32_t block[12] = {48, KX_BLOCK_MARKER, 0, 0, 0, 1};
        int result = tq_driver_post(kx, 23, block, nullptr);
        return result == KX_OK ? tq_driver_ready(kx, block, nullptr, result) : result;
    }
};

TEST(SweepHarness, CatchesASuccessReportedForAFailedRequest)
{
    auto failures = sweep_failures(entry_of<IgnoresFailure>("ignores_failure"));
    for (const char *mode :
         {"answered with an error code: returned 0", "answered with a failed request: returned 0",
          "answered with a pending request completed with an error code: returned 0",
          "the call with a NULL handle succeeded", "the call with a garbage handle succeeded"})
        EXPECT_TRUE(any_contains(failures, mode)) << mode;
}

TEST(SweepHarness, CatchesAPendingAnswerTakenForTheResult)
{
    auto failures = sweep_failures(entry_of<SkipsTheWait>("skips_the_wait"));
    EXPECT_TRUE(any_contains(
        failures, "answered with a pending request completed successfully: returned -1"));
}

// A transfer answered pending moves its bytes when the driver completes it,
// and the call waits for them.
TEST(SweepHarness, PendingTransfersArriveBeforeTheCallReturns)
{
    auto failures =
        sweep_failures(entry_of<FrameRoundTrip>("frame_round_trip", kxsweep::kNoObject));
    EXPECT_TRUE(any_contains(failures, "transfer 2 of 2 failed"))
        << "the transfer runs did not reach both";
    for (const std::string &failure : failures)
        EXPECT_EQ(failure.find("answered pending and completed"), std::string::npos) << failure;
}

TEST(SweepHarness, CatchesAnOutParameterWrittenOnFailure)
{
    auto failures = sweep_failures(entry_of<WritesOnFailure>("writes_on_failure"));
    EXPECT_TRUE(any_contains(failures, "value written"));
}

TEST(SweepHarness, CatchesAnEndedObjectUsed)
{
    auto failures = sweep_failures(entry_of<UsesEndedObject>("uses_ended_object"));
    EXPECT_TRUE(any_contains(failures, "the call on ended objects succeeded"));
    EXPECT_TRUE(any_contains(failures, "the call on objects of a closed handle succeeded"));
}

TEST(SweepHarness, CatchesAWrongRequestFlag)
{
    auto failures = sweep_failures(entry_of<UsesEndedObject>("no_request", kxsweep::kNoRequest));
    EXPECT_TRUE(any_contains(failures, "is flagged kNoRequest but made 1 requests"));
}

// A registered entry with its flags changed.
Entry flagged(const char *function, unsigned set, unsigned cleared)
{
    for (Entry entry : kxsweep::registry())
        if (std::string(entry.function) == function) {
            entry.flags = (entry.flags | set) & ~cleared;
            return entry;
        }
    ADD_FAILURE() << "no sweep entry for " << function;
    return entry_of<IgnoresFailure>(function);
}

// A function the second backend does not offer, left unflagged, fails the
// sweep; a flag on one it offers fails it too.
TEST(SweepHarness, CatchesAWrongSecondBackendFlag)
{
    const struct {
        Entry entry;
        const char *failure;
    } cases[] = {
        {flagged("kx_jack_matrix", 0, kxsweep::kNotOnSecondBackend),
         "kx_jack_matrix: the valid call returned 3"},
        {flagged("kx_queue_open", 0, kxsweep::kDirectHandlesOnly),
         "kx_queue_open: the valid call returned 11"},
        {flagged("kx_queue_close", 0, kxsweep::kDirectHandlesOnly),
         "kx_queue_close: the valid call: setup failed with 11"},
        {flagged("kx_black", kxsweep::kNotOnSecondBackend, 0),
         "kx_black is flagged as not offered on the second backend, but there its valid call "
         "returned 0"},
        {flagged("kx_jack_matrix", kxsweep::kDirectHandlesOnly, kxsweep::kNotOnSecondBackend),
         "kx_jack_matrix is flagged as not offered on the second backend, but there its valid "
         "call returned 3"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(any_contains(sweep_failures(c.entry), c.failure)) << c.failure;
}

// A held lock hangs the second thread: the test process ends with the run
// that hung named. (The lock is never released, so a short limit shows it.)
TEST(SweepHarness, EndsTheTestWhenALockStaysHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sweep_entry(entry_of<HoldsLock>("holds_lock"), Limit(200)),
                ::testing::ExitedWithCode(1),
                "holds_lock: the call from a second thread after request 1 of 1 answered with an "
                "error code: did not finish: a lock is still held");
}

// The functions the public headers declare, read when the build was
// configured.
const std::vector<std::string> &declared()
{
    static const std::vector<std::string> names = {
#include "sweep_declared.inc"
    };
    return names;
}

TEST(SweepTable, NamesEveryDeclaredFunctionOnce)
{
    std::map<std::string, int> entries;
    for (const Entry &entry : kxsweep::registry())
        ++entries[entry.function];
    const std::set<std::string> names(declared().begin(), declared().end());
    std::ostringstream missing, unknown, doubled;
    for (const std::string &name : names)
        if (!entries.count(name))
            missing << "\n  " << name;
    for (const auto &[name, count] : entries) {
        if (!names.count(name))
            unknown << "\n  " << name;
        if (count > 1)
            doubled << "\n  " << name << " (" << count << " entries)";
    }
    EXPECT_TRUE(missing.str().empty())
        << "declared functions without a sweep entry:" << missing.str();
    EXPECT_TRUE(unknown.str().empty())
        << "sweep entries of functions no header declares:" << unknown.str();
    EXPECT_TRUE(doubled.str().empty())
        << "functions with more than one sweep entry:" << doubled.str();
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::set<std::string> registered;
    for (const Entry &entry : kxsweep::registry()) {
        if (!registered.insert(entry.function).second)
            continue; // a doubled entry: the table test names it
        ::testing::RegisterTest("Sweep", entry.function, nullptr, nullptr, __FILE__, __LINE__,
                                [&entry]() -> ::testing::Test * { return new EntryTest(entry); });
    }
    return RUN_ALL_TESTS();
}
