// Fault-sweep entry of the JPEG2000 encoder parameters.
#include "hardening/sweep.h"

namespace {

// Parameters of a 4:4:4 encode with five decomposition levels, sent to
// jack 0.
int encode_parameters(kx_handle kx)
{
    kx_jp2k_encode_parameters parameters{};
    for (int i = 0; i < 13; ++i)
        parameters.words[i] = i + 1;
    for (kx_jp2k_component_parameters &component : parameters.component) {
        component.word = 5;
        component.count16 = 6;
        for (int i = 0; i < 6; ++i)
            component.values16[i] = 0x800 >> i;
        component.count19a = component.count19b = 16;
        for (int i = 0; i < 16; ++i)
            component.values19a[i] = component.values19b[i] = 0x4000 + i;
    }
    return kx_jp2k_encodeparameters(kx, 0, KX_JP2K_ENCODEPARAMETERS_VERSION,
                                    KX_JP2K_ENCODEPARAMETERS_SIZE, &parameters);
}

KX_SWEEP_CALL(kx_jp2k_encodeparameters, kxsweep::kNoObject, encode_parameters);

} // namespace
