// A sweep case whose call can pass NULL for the out-pointers its function
// allows to be NULL: the sweep asks for that form with null_outputs().
#pragma once

#include "hardening/sweep.h"

namespace kxsweep {

template <typename Base>
class OptionalOutputs : public Base {
public:
    using Base::Base;
    bool null_outputs() override
    {
        null_ = true;
        return true;
    }

protected:
    // `p`, or NULL in the form without the optional out-values.
    template <typename T>
    T *out(T *p) const
    {
        return null_ ? nullptr : p;
    }

    bool null_ = false;
};

} // namespace kxsweep
