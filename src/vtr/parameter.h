// The parameter command (71) as the VTR master and slave use it: an
// operation, a code and a value, answered in the value word.
#pragma once

#include "core/commands.h"
#include "control/protocol.h"
#include "core/transport.h"
#include "vtr/protocol.h"

namespace kx::vtr {

// Sends the request; `answer` receives the value word as it came back,
// whatever the result.
inline int parameter(kx_handle kx, uint32_t operation, int code, int value, int &answer)
{
    using namespace control::protocol;
    core::Request<kOptionBytes> block;
    block[kOptionOperation] = operation;
    block[kOptionCode] = static_cast<uint32_t>(code);
    block[kOptionValue] = static_cast<uint32_t>(value);
    int result = core::send(kx, command::kOption, block);
    answer = block.signed_word(kOptionValue);
    return result;
}

} // namespace kx::vtr
