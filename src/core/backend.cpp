/*
 * Collects the rows that family files register at load time into one table indexed by slot, where
 * unregistered slots stay null.
 */
#include "core/backend.h"

namespace kx::core {

namespace {
BackendTable &registered_table()
{
    // Built on first use, so registrations work in whatever order the files' static objects are
    // constructed.
    static BackendTable table{};
    return table;
}
} // namespace

BackendRegistration::BackendRegistration(std::initializer_list<BackendRow> rows)
{
    BackendTable &table = registered_table();
    for (const BackendRow &row : rows)
        table[static_cast<size_t>(row.slot)] = row.fn;
}

const BackendTable &second_backend_table() { return registered_table(); }

} // namespace kx::core
