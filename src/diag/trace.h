// Call tracing and the error and assertion reports.
#pragma once

#include "zaqoem/diag.h"
#include "zaqoem/errors.h"
#include "zaqoem/types.h"
#include "core/handle.h"
#include "diag/protocol.h"

namespace kx::diag {

constexpr size_t kTraceTextBytes = protocol::kTextBytes; // 511 characters and the NUL
constexpr unsigned kReportTextBytes = 256;

// The trace rule: with any flag set, a failing call always traces, a
// succeeding one only under one of its own categories.
inline bool traced(unsigned flags, unsigned categories, int result)
{
    return flags != 0 && (result != 0 || (flags & categories) != 0);
}

// Emits a line unconditionally: to the debugger output and to the driver's
// log.
void trace_line(kx_handle kx, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A line for the debugger output alone (the handle may already be gone).
void debug_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A modal error report titled "Error:ZAQOEM"; the text also goes to the
// debugger output.
void error_report(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A modal assertion report titled "Assert:ZAQOEM"; execution goes on.
void assertion_report(const char *expression, const char *file, int line);

inline const char *text(int code) { return kx_geterrortext(code); }

} // namespace kx::diag

// Traces one call's line when the handle's flags ask for it. The arguments
// (the format's last %s is the result's error text) are only evaluated when
// the line is written, so an untraced call pays for the check alone.
#define KX_TRACE(kx, categories, result, ...)                                                      \
    do {                                                                                           \
        if (::kx::diag::traced((kx)->trace_flags, (categories), (result)))                         \
            ::kx::diag::trace_line((kx), __VA_ARGS__);                                             \
    } while (0)

// Traces a line under its own categories alone, whatever the call's result:
// for detail and progress lines beside a call's own line, and for the calls
// whose line the trace rules give to one category only. Each use says which.
#define KX_TRACE_DETAIL(kx, categories, ...)                                                       \
    do {                                                                                           \
        if (((kx)->trace_flags & (categories)) != 0)                                               \
            ::kx::diag::trace_line((kx), __VA_ARGS__);                                             \
    } while (0)

// KX_TRACE_DETAIL for a line to the debugger output alone, under the flags
// a handle had before it was freed.
#define KX_DEBUG_DETAIL(flags, categories, ...)                                                    \
    do {                                                                                           \
        if (((flags) & (categories)) != 0)                                                         \
            ::kx::diag::debug_line(__VA_ARGS__);                                                   \
    } while (0)
