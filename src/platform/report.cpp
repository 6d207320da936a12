/*
 * Delivers debug lines and messages to the installed report function or, when there is none, to
 * defaults: debug text to the target named in the environment, other kinds to standard error. Both
 * kinds pass through deliver, which shares one mutex-guarded handler with kx_report_install.
 */
#include "platform/report.h"

#include "zaqoem/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace kx::platform {

namespace {

struct Handler {
    std::mutex mutex;
    kx_report_fn fn = nullptr;
    void *context = nullptr;
};

Handler &handler()
{
    static Handler installed;
    return installed;
}

void write_all(int fd, const std::string &text)
{
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return; // reports never fail the caller
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Debug lines go where ZAQ_DEBUG_OUTPUT says: "stderr", or a file that is
// appended to. Unset or empty drops them.
void default_debug(const char *text)
{
    const char *target = std::getenv("ZAQ_DEBUG_OUTPUT");
    if (!target || !*target)
        return;
    std::string line(text);
    if (std::strcmp(target, "stderr") == 0) {
        write_all(STDERR_FILENO, line);
        return;
    }
    // Opened anew for each line; O_APPEND puts each write at the file's current end, so several
    // writers do not overwrite each other.
    int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    write_all(fd, line);
    ::close(fd);
}

void default_report(const char *title, const char *text)
{
    std::string line = std::string(title) + ": " + text;
    // Line breaks inside a report become spaces, so that it takes exactly one line.
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    write_all(STDERR_FILENO, line);
}

void deliver(int kind, const char *title, const char *text)
{
    // Copied under the lock and called after it, so a report function may itself report or install
    // another. It may still run just after being replaced, so its context must outlive that.
    kx_report_fn fn;
    void *context;
    {
        Handler &h = handler();
        std::lock_guard lock(h.mutex);
        fn = h.fn;
        context = h.context;
    }
    if (fn) {
        fn(context, kind, title, text);
    } else if (kind == KX_REPORT_DEBUG) {
        default_debug(text);
    } else {
        default_report(title, text);
    }
}

} // namespace

// An installed function gets a null title for debug output.
void debug_output(const char *text) { deliver(KX_REPORT_DEBUG, nullptr, text); }

void message_box(int kind, const char *title, const char *text) { deliver(kind, title, text); }

} // namespace kx::platform

extern "C" KX_API void kx_report_install(kx_report_fn fn, void *context)
{
    auto &h = kx::platform::handler();
    std::lock_guard lock(h.mutex);
    h.fn = fn;
    h.context = fn ? context : nullptr;
}
