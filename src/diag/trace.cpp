/*
 * Formats printf-style lines into fixed buffers and hands them to the debugger output, the
 * driver's log or a modal box. Text that does not fit is cut, at 511 characters for trace lines
 * and 255 for reports. Only trace_line sends a driver request; the reports send none, so the
 * transport can raise one for a failed request without starting another.
 */
#include "core/commands.h"
#include "diag/trace.h"

#include "core/handle.h"
#include "core/request.h"
#include "core/transport.h"
#include "platform/report.h"
#include "zaqoem/core.h"

#include <cstdarg>
#include <cstdio>

namespace kx::diag {

void trace_line(kx_handle kx, const char *format, ...)
{
    core::Request<protocol::kTextBlockBytes> block;
    // The text is formatted straight into the request, behind its header words, so the same bytes
    // serve the debugger output and the log.
    char *text = reinterpret_cast<char *>(block.bytes() + protocol::kTextOffset);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, kTraceTextBytes, format, arguments);
    va_end(arguments);
    platform::debug_output(text);
    core::send(kx, command::kTrace, block); // a lost line is not the caller's failure
}

void debug_line(const char *format, ...)
{
    char text[kTraceTextBytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::debug_output(text);
}

void error_report(const char *format, ...)
{
    char text[kReportTextBytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::message_box(KX_REPORT_ERROR, "Error:ZAQOEM", text);
    platform::debug_output(text);
}

void assertion_report(const char *expression, const char *file, int line)
{
    char text[kReportTextBytes];
    std::snprintf(text, sizeof text, "Assert Failed\n%s\nFile:'%s':%d", expression, file, line);
    platform::message_box(KX_REPORT_ASSERT, "Assert:ZAQOEM", text);
}

} // namespace kx::diag
