#include "board/clock.h"

#include "board/control/raster.h"
#include "platform/report.h"
#include "zaqoem/driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>

namespace kx::board {

namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr uint64_t kNanosPerSecond = 1000000000;
// No request blocks longer than this in real time: a wait for a tick far
// ahead returns with the tick reached, and its handler answers as a timeout.
constexpr uint64_t kMaxWaitNs = 10 * kNanosPerSecond;

uint64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

std::atomic_ref<uint64_t> fast_time(const Card &card)
{
    return std::atomic_ref<uint64_t>(card.board->shared.fast_time_ns);
}

bool fast(const Card &card) { return card.config.fast_clock && card.board; }

// Fields per second as a fraction: fps x fields x 1000 / (1000 or 1001).
struct Rate {
    uint64_t numerator, denominator;
};

Rate field_rate(const RasterInfo &raster)
{
    return {uint64_t{raster.fps} * fields_per_frame(raster) * 1000,
            raster.fractional ? 1001u : 1000u};
}

uint64_t ticks_in(const RasterInfo &raster, uint64_t ns)
{
    Rate rate = field_rate(raster);
    return static_cast<uint64_t>(static_cast<uint128>(ns) * rate.numerator /
                                 (static_cast<uint128>(rate.denominator) * kNanosPerSecond));
}

uint64_t time_of_ticks(const RasterInfo &raster, uint64_t ticks)
{
    Rate rate = field_rate(raster);
    uint128 scaled = static_cast<uint128>(ticks) * rate.denominator * kNanosPerSecond;
    return static_cast<uint64_t>((scaled + rate.numerator - 1) / rate.numerator);
}

// How ticks count now: from a tick and a board time on, at a raster's rate.
// Until a count is set they count from the epoch at the current mode's rate.
struct Count {
    const RasterInfo &raster;
    uint64_t from_ns, from_tick;
};

Count counting(const Card &card)
{
    const ClockState &clock = card.state.clock;
    if (clock.counting)
        if (const RasterInfo *raster = raster_of_mode(clock.count_raster))
            return {*raster, clock.count_ns, clock.count_tick};
    return {current_raster(card.state), 0, 0};
}

// Starts a new count when the rate of the current mode is not the one
// ticks count at, where the old count stands.
void follow_rate(Card &card)
{
    ClockState &clock = card.state.clock;
    const RasterInfo &raster = current_raster(card.state);
    if (clock.counting && clock.count_raster == raster.index)
        return;
    uint64_t now = 0, tick = 0; // the first count is the epoch's, at this rate
    if (clock.counting) {
        now = board_time_ns(card);
        tick = current_tick(card);
    }
    clock.count_raster = raster.index;
    clock.count_ns = now;
    clock.count_tick = tick;
    clock.counting = 1;
}

struct EngineRow {
    unsigned phase;
    TickEngine engine;
};

struct Engines {
    std::array<EngineRow, 32> rows{};
    unsigned count = 0;
};

Engines &engines()
{
    static Engines table;
    return table;
}

// Inputs of other cards read the tick the engines run for to know which
// played frames their publisher may have freed (cable_still_held).
void set_engines_tick(ClockState &clock, uint64_t tick)
{
    std::atomic_ref<uint64_t>(clock.engines_tick).store(tick, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

// Runs the tick engines for every tick that has begun since they last ran.
void advance(Card &card)
{
    follow_rate(card);
    ClockState &clock = card.state.clock;
    uint64_t now = current_tick(card);
    if (!clock.engines_started || now < clock.engines_tick) {
        clock.engines_started = 1;
        set_engines_tick(clock, now);
        return;
    }
    uint64_t first =
        std::max(clock.engines_tick + 1, now >= kMaxCatchUpTicks ? now - kMaxCatchUpTicks + 1 : 0);
    const Engines &table = engines();
    for (uint64_t tick = first; tick <= now; ++tick) {
        set_engines_tick(clock, tick);
        for (unsigned i = 0; i < table.count; ++i)
            table.rows[i].engine(card, tick);
    }
    set_engines_tick(clock, now);
}

// Takes the card's lock back after a sleep: the request goes on under it,
// so it waits as long as it must, saying so each time the bound passes.
void relock(const Card &card)
{
    std::string error;
    while (!lock_card(*card.board, card.index, card.config, error))
        platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", error.c_str());
}

void sleep_until(Card &card, uint64_t ns)
{
    timespec until{static_cast<time_t>(ns / kNanosPerSecond),
                   static_cast<long>(ns % kNanosPerSecond)};
    if (card.board)
        unlock_card(*card.board, card.index);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    if (card.board)
        relock(card);
}

// Moves the virtual time forward to `ns` (never back: other waiters may
// already have moved it further).
void jump_to(const Card &card, uint64_t ns)
{
    std::atomic_ref<uint64_t> time = fast_time(card);
    uint64_t seen = time.load();
    while (seen < ns && !time.compare_exchange_weak(seen, ns)) {
    }
}

} // namespace

TickEngineRegistration::TickEngineRegistration(unsigned phase, TickEngine engine)
{
    Engines &table = engines();
    if (table.count == table.rows.size())
        registration_fault("virtual board: more than %zu tick engines registered",
                           table.rows.size());
    unsigned at = table.count++;
    while (at > 0 && table.rows[at - 1].phase > phase) {
        table.rows[at] = table.rows[at - 1];
        --at;
    }
    table.rows[at] = {phase, engine};
}

uint32_t fields_per_frame(const RasterInfo &raster)
{
    return raster.interlace || raster.segmented ? 2 : 1;
}

uint64_t board_time_ns(const Card &card)
{
    return fast(card) ? fast_time(card).load() : monotonic_ns();
}

uint64_t field_period_ns(const RasterInfo &raster) { return time_of_ticks(raster, 1); }
uint64_t field_period_ns(const Card &card) { return field_period_ns(current_raster(card.state)); }

uint64_t current_tick(const Card &card)
{
    Count count = counting(card);
    uint64_t now = board_time_ns(card);
    return count.from_tick +
           (now > count.from_ns ? ticks_in(count.raster, now - count.from_ns) : 0);
}

uint64_t tick_time_ns(const Card &card, uint64_t tick)
{
    Count count = counting(card);
    if (tick >= count.from_tick)
        return count.from_ns + time_of_ticks(count.raster, tick - count.from_tick);
    // A tick of an earlier count: reckoned back at this count's rate.
    uint64_t back = time_of_ticks(count.raster, count.from_tick - tick);
    return back < count.from_ns ? count.from_ns - back : 0;
}

uint64_t tick_clock_us(const Card &card, uint64_t tick) { return tick_time_ns(card, tick) / 1000; }

uint64_t wait_for_tick(Card &card, uint64_t tick)
{
    uint64_t now = board_time_ns(card);
    uint64_t target = tick_time_ns(card, tick);
    if (target > now) {
        if (fast(card))
            jump_to(card, target);
        else
            sleep_until(card, std::min(target, now + kMaxWaitNs));
    }
    advance(card);
    return current_tick(card);
}

void pass_time(Card &card, uint64_t ns)
{
    if (fast(card))
        jump_to(card, board_time_ns(card) + ns);
    else
        sleep_until(card, monotonic_ns() + std::min(ns, kMaxWaitNs));
    advance(card);
}

void run_tick_engines(Card &card) { advance(card); }

} // namespace kx::board
