// The diagnostics state of a virtual card: its debug log and options.
#pragma once

#include <cstdint>

namespace kx::board {

struct DiagState {
    static constexpr uint32_t kLogBytes = 16384;
    static constexpr uint32_t kOptions = 16;
    static constexpr uint32_t kOptionBytes = 256;

    // The debug log: a ring of text; the oldest text goes when it is full.
    uint32_t log_start = 0;
    uint32_t log_length = 0;
    char log[kLogBytes] = {};

    char options[kOptions][kOptionBytes] = {};
    // A "trace=N" debug option: the trace flags of the next open.
    uint32_t trace_override_set = 0;
    uint32_t trace_override = 0;

    // The trace flags the next open reports: the override, else the
    // configured ones.
    uint32_t next_open_trace(uint32_t configured) const
    {
        return trace_override_set ? trace_override : configured;
    }
    void override_trace(uint32_t flags)
    {
        trace_override = flags;
        trace_override_set = 1;
    }
};

} // namespace kx::board
