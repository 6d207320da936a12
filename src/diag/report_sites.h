// The error and assertion reports that carry a fixed site: a source name
// and a line number that the report's readers know it by. The numbers are
// part of the report's text, not where its code stands, so they live here,
// each named by what it reports.
#pragma once

namespace kx::diag {

struct ReportSite {
    const char *source;
    int line;
};

namespace site {

// FIFO creation: the driver refused the FIFO, the jack table behind its
// geometry, or a buffer's info blocks.
constexpr ReportSite kFifoCreate{"kx_fifo", 187};
constexpr ReportSite kFifoJackTable{"kx_fifo", 204};
constexpr ReportSite kFifoInfoPart{"kx_fifo", 382};
// FIFO creation: a video pair's part answered neither 0 nor "no such page"
// (assertions), pairs 1 to 4.
constexpr ReportSite kFifoVideoPart[4] = {
    {"kx_fifo", 253}, {"kx_fifo", 287}, {"kx_fifo", 318}, {"kx_fifo", 351}};
// A posted DMA transfer of a FIFO buffer failed.
constexpr ReportSite kFifoDma{"kx_fifo", 3064};

// Mapped board memory: querying a region, mapping and unmapping the shared
// region failed.
constexpr ReportSite kRegionQuery{"kx_sys", 1205};
constexpr ReportSite kRegionMap{"kx_sys", 1230};
constexpr ReportSite kRegionUnmap{"kx_sys", 1449};

// The transport: a FIFO request (direct mode, second backend) or a Direct
// API request for a jack past the lock tables (assertions).
constexpr ReportSite kFifoJackLock{"kx_sys", 386};
constexpr ReportSite kSecondBackendFifoJackLock{"kx_sys", 271};
constexpr ReportSite kDirectJackLock{"kx_sys", 396};

} // namespace site

// The error report of a failed request at `site`: "source:line", then
// "Error:0x" and the code in hex, then the code's text.
void failure_report(ReportSite site, int code);
// The assertion report of `expression` at `site`.
void assertion_report(const char *expression, ReportSite site);

} // namespace kx::diag
