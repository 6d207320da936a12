// Name tables of the master opcodes and slave options, built from the same
// lists as the constants.
#include "vtr/names.h"

#include "zaqoem/vtr.h"

#include <array>
#include <cstddef>

namespace kx::vtr {

namespace {

constexpr char kUnnamed[] = "?";

// Both sizes bound the codes in the lists: the tables are evaluated at compile time, so a row at
// or beyond its size stops the build. Master opcodes 44 to 46 lie outside and come out as "?".
constexpr size_t kMasterCodes = 43;
constexpr size_t kSlaveOptions = 32;

constexpr std::array<const char *, kMasterCodes> master_names()
{
    // Starts as all null pointers, so a code without a row stays null and lookup can tell.
    std::array<const char *, kMasterCodes> names{};
#define KX_MASTER_ROW(code, name) names[code] = #name;
#include "zaqoem/vtrmaster.def"
#undef KX_MASTER_ROW
    return names;
}

constexpr std::array<const char *, kSlaveOptions> slave_names()
{
    std::array<const char *, kSlaveOptions> names{};
#define KX_VTRSLAVE_ROW(code, name) names[code] = #name;
#include "zaqoem/vtrslave.def"
#undef KX_VTRSLAVE_ROW
    return names;
}

constexpr auto kMasterNames = master_names();
constexpr auto kSlaveNames = slave_names();

// Does not return null, so the result can go straight to a %s.
template <size_t N>
const char *lookup(const std::array<const char *, N> &names, int code)
{
    if (code < 0 || static_cast<size_t>(code) >= N || !names[static_cast<size_t>(code)])
        return kUnnamed;
    return names[static_cast<size_t>(code)];
}

} // namespace

const char *master_name(int opcode) { return lookup(kMasterNames, opcode); }
const char *slave_option_name(int option) { return lookup(kSlaveNames, option); }

} // namespace kx::vtr
