// The backend table.
//
// A handle of the second backend's device type (core/protocol.h) is served
// by the second backend: every exported function hands its call, unchanged,
// to its slot in the handle's table. A family makes an operation available to the second backend by
// registering one row for it (KX_BACKEND_ROW or KX_BACKEND_SAME) in its own source file.
#pragma once

#include "zaqoem/errors.h"
#include "zaqoem/types.h"

#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>

namespace kx::core {

enum class Slot : unsigned {
#define KX_SLOT(name)        name,
#define KX_SLOT_UNUSED(name) name,
#include "core/backend_slots.def"
#undef KX_SLOT
#undef KX_SLOT_UNUSED
    count
};

using SlotFn = void (*)();
using BackendTable = std::array<SlotFn, static_cast<size_t>(Slot::count)>;

struct BackendRow {
    Slot slot;
    SlotFn fn;
};

// Rows registered at load time; a static object per family file.
class BackendRegistration {
public:
    BackendRegistration(std::initializer_list<BackendRow> rows);
};

// The second backend's table, as every handle of its device type gets it.
const BackendTable &second_backend_table();

// Taking the slot's exact function type makes a row whose implementation
// has another signature fail to compile.
template <typename Fn>
constexpr SlotFn slot_fn(Fn fn)
{
    return reinterpret_cast<SlotFn>(fn);
}

} // namespace kx::core
