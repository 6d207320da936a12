// The codestream module's messages, sent to a handle's trace output.
#pragma once

#include "fifo/jp2k.h"
#include "zaqoem/types.h"

namespace kx::fifo {

jp2k::Messages jp2k_trace_messages(kx_handle kx);

} // namespace kx::fifo
