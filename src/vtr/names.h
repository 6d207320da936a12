// The names of VTR master opcodes and slave options, as the trace lines
// show them.
#pragma once

namespace kx::vtr {

// The public name of a master opcode or slave option; "?" for a code
// without one.
const char *master_name(int opcode);
const char *slave_option_name(int option);

} // namespace kx::vtr
