// The names of option and query codes, as the trace lines show them.
#pragma once

namespace kx::control {

// The public name of an option or query code; "?" for a code without one.
const char *option_name(int code);
const char *query_name(int code);

} // namespace kx::control
