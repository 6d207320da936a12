/*
 * Expands a fixed report site, with an error code or an expression, into the arguments of the
 * general reports.
 */
#include "diag/report_sites.h"

#include "diag/trace.h"

namespace kx::diag {

void failure_report(ReportSite site, int code)
{
    error_report("%s:%d\nError:0x%x\n%s\n", site.source, site.line, static_cast<unsigned>(code),
                 text(code));
}

void assertion_report(const char *expression, ReportSite site)
{
    assertion_report(expression, site.source, site.line);
}

} // namespace kx::diag
