// kx-compliance: checks, family by family, that a driver answers what the
// library relies on. Each family file adds its checks to the list in the
// order they run; a check reports pass, fail or not supported with a reason.
#pragma once

#include <zaqoem.h>

#include <string>
#include <vector>

namespace compliance {

enum class Verdict { pass, fail, unsupported };

struct Outcome {
    Verdict verdict;
    std::string reason;
};

Outcome pass(std::string detail);
Outcome fail(std::string reason);
// A check whose first call the driver refused as not implemented.
Outcome unsupported(std::string reason);

// The board under test.
struct Board {
    kx_handle kx = nullptr;
};

struct Check {
    const char *name; // family.what
    Outcome (*run)(Board &board);
};

// printf-style text of up to three integer values.
std::string text(const char *pattern, long long a = 0, long long b = 0, long long c = 0);
// The name of an error code ("KX_ERROR_TRANSFER"), from its text.
std::string error_name(int code);
// "call: KX_ERROR_..." for a call that failed.
std::string failed(const char *call, int code);
// The outcome of a check's first call that failed: not supported when the
// driver answered that it does not implement it, else a failure.
Outcome first_call_failed(const char *call, int code);

// The families, in the order they run: the open reply and device control
// first, so that a driver that cannot open or configure says so before the
// streaming checks depend on it.
void add_control_checks(std::vector<Check> &checks);
void add_memory_checks(std::vector<Check> &checks);
void add_fifo_checks(std::vector<Check> &checks);
void add_vtr_checks(std::vector<Check> &checks);
void add_queue_checks(std::vector<Check> &checks);

} // namespace compliance
