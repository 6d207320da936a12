// The parameter command (71) as the VTR master and slave use it: an
// operation, a code and a value, answered in the value word.
#pragma once

#include "core/commands.h"
#include "core/transport.h"
#include "vtr/protocol.h"

namespace kx::vtr {

// Sends the request; `answer` receives the value word as it came back,
// whatever the result.
inline int parameter(kx_handle kx, uint32_t operation, int code, int value, int &answer)
{
    core::Request<protocol::parameter::kBytes> block;
    block[protocol::parameter::kOperation] = operation;
    block[protocol::parameter::kCode] = static_cast<uint32_t>(code);
    block[protocol::parameter::kValue] = static_cast<uint32_t>(value);
    int result = core::send(kx, command::kOption, block);
    answer = block.signed_word(protocol::parameter::kValue);
    return result;
}

} // namespace kx::vtr
