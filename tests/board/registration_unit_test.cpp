// The virtual board's load-time tables: a registration that would overwrite
// another or overflow its table stops the program with an assertion report
// naming it, rather than leaving a command, engine or connection end out.
#include "board/command.h"
#include "core/commands.h"

#include <gtest/gtest.h>

namespace {

using namespace kx::board;

int answer(Card &, Block &) { return 0; }
void idle_engine(Card &, uint64_t) {}
void end_nothing(Card &, uint32_t) {}

// One more than a table of any size this board could have.
constexpr unsigned kMoreThanAnyTable = 1000;

void register_served_command_again()
{
    CommandRegistration again{{kx::command::kVtrStatus, answer}};
}
void register_command_past_table() { CommandRegistration past{{kCommands, answer}}; }
void register_tick_engines_past_table()
{
    for (unsigned i = 0; i < kMoreThanAnyTable; ++i)
        TickEngineRegistration{kPhaseLast, idle_engine};
}
void register_connection_ends_past_table()
{
    for (unsigned i = 0; i < kMoreThanAnyTable; ++i)
        ConnectionEndRegistration{end_nothing};
}

struct FaultyRegistration {
    const char *what;
    void (*run)();
    const char *report;
};

const FaultyRegistration kFaultyRegistrations[] = {
    {"a command a family already serves", register_served_command_again,
     "Assert:ZAQOEM: virtual board: command 26 is registered twice"},
    {"a command past the handler table", register_command_past_table,
     "Assert:ZAQOEM: virtual board: command 256 is beyond its table of 256 commands"},
    {"tick engines past the engine table", register_tick_engines_past_table,
     "Assert:ZAQOEM: virtual board: more than 32 tick engines registered"},
    {"connection ends past their table", register_connection_ends_past_table,
     "Assert:ZAQOEM: virtual board: more than 16 connection ends registered"},
};

TEST(BoardRegistration, OverwritingOrOverflowingRegistrationsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FaultyRegistration &faulty : kFaultyRegistrations) {
        SCOPED_TRACE(faulty.what);
        EXPECT_DEATH(faulty.run(), faulty.report);
    }
}

} // namespace
