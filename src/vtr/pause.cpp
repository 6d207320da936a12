/*
 * Hands a pause to the handle's device; kx must not be null.
 */
#include "vtr/pause.h"

#include "core/handle.h"

namespace kx::vtr {

void pause(kx_handle kx, unsigned milliseconds)
{
    platform::device_pause(kx->device, milliseconds);
}

} // namespace kx::vtr
