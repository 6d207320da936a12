// Runs copies of memory an application handed in so that a bad address
// (unmapped, or without the access wanted) ends the copy instead of the
// process. A handler for SIGSEGV and SIGBUS is installed on first use, in
// front of whatever handler the application had: a fault in a guarded copy
// of this thread jumps back to the guard, every other fault goes on to the
// application's handler (or the default action). Where the guard cannot
// run (a sanitizer build, whose runtime owns these signals, or an
// application that installed its own handler after ours) the caller copies
// through the kernel instead.
#pragma once

namespace kx::platform {

enum class Guarded { done, faulted, unavailable };

// Runs `work(context)` under the guard. `work` must only load and store:
// it is left in the middle when it faults.
Guarded run_guarded(void (*work)(void *), void *context);

} // namespace kx::platform
