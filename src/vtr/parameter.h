// The parameter command (71) as the VTR master and slave use it: an
// operation, a code and a value, answered in word 6.
#pragma once

#include "core/commands.h"
#include "core/transport.h"

namespace kx::vtr {

enum class Parameter : uint32_t { slave_get = 4, slave_set = 5, master_get = 6, master_set = 7 };

// Sends the request; `answer` receives word 6 as it came back, whatever the
// result.
inline int parameter(kx_handle kx, Parameter operation, int code, int value, int &answer)
{
    core::Request<28> block;
    block[4] = static_cast<uint32_t>(operation);
    block[5] = static_cast<uint32_t>(code);
    block[6] = static_cast<uint32_t>(value);
    int result = core::send(kx, command::kOption, block);
    answer = block.signed_word(6);
    return result;
}

} // namespace kx::vtr
