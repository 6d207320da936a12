#include "vtr/pause.h"

#include "zaqoem/diag.h"

namespace kx::vtr {

void pause(kx_handle kx, unsigned milliseconds)
{
    kx_usleep(kx, static_cast<int>(milliseconds * 1000));
}

} // namespace kx::vtr
