// Building blocks of sweep entries: a case that knows which handle its
// call got, a case on a handle of its own, and out-parameters that show
// whether a failed call wrote them.
#pragma once

#include "core/frame.h"
#include "hardening/sweep.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace kxsweep {

// Remembers the handle setup had and the one the call got: a call with
// another (the NULL or garbage handle runs) is a misuse, which must write
// nothing even where a failed request may.
class HandleCase : public Case {
public:
    int setup(kx_handle kx) final
    {
        setup_kx_ = kx;
        second_backend_ = kx::core::is_backend_magic(kx);
        return prepare(kx);
    }
    int call(kx_handle kx) final
    {
        call_kx_ = kx;
        return run(kx);
    }

protected:
    virtual int prepare(kx_handle) { return KX_OK; }
    virtual int run(kx_handle kx) = 0;
    bool misused() const { return call_kx_ != setup_kx_; }
    // Whether setup's handle is served by the second backend, whose answers
    // differ where the backend table says.
    bool second_backend() const { return second_backend_; }
    // An out-pointer as the call passes it: NULL once a case that allows
    // it (overriding null_outputs with `return null_ = true;`) was asked to.
    template <typename T>
    T *out(T *pointer) const
    {
        return null_ ? nullptr : pointer;
    }

    kx_handle setup_kx_ = nullptr;
    kx_handle call_kx_ = nullptr;
    bool null_ = false;
    bool second_backend_ = false;
};

// The card a case's own handle is opened on (the sweep's handle holds card 0).
constexpr const char *kOwnCard = "PCI,card=1";

// A case on a handle of its own, opened by setup and closed by teardown:
// for calls whose requests depend on what earlier calls left in the handle
// (queried once per handle) or that end the handle. The call runs on that
// handle, or on the NULL or garbage handle it is given instead.
class OwnHandleCase : public HandleCase {
public:
    int prepare(kx_handle) final
    {
        own_ = kx_open(kOwnCard);
        if (!own_)
            return KX_ERROR_DEVICENOTFOUND;
        return prepare_own(own_);
    }
    int run(kx_handle kx) final { return run_on(kx == setup_kx_ ? own_ : kx); }
    void teardown(kx_handle) override
    {
        if (own_)
            kx_close(own_);
        own_ = nullptr;
    }

protected:
    virtual int prepare_own(kx_handle) { return KX_OK; }
    virtual int run_on(kx_handle kx) = 0;

    kx_handle own_ = nullptr;
};

// Bytes an out-parameter points to, filled with a pattern no call writes.
template <size_t Bytes>
struct Guarded {
    static constexpr uint8_t kPattern = 0xee;
    Guarded() { bytes.fill(kPattern); }
    bool untouched() const
    {
        for (uint8_t b : bytes)
            if (b != kPattern)
                return false;
        return true;
    }
    template <typename T>
    T *as()
    {
        static_assert(sizeof(T) <= Bytes);
        return reinterpret_cast<T *>(bytes.data());
    }
    char *text() { return reinterpret_cast<char *>(bytes.data()); }

    alignas(8) std::array<uint8_t, Bytes> bytes;
};

// An int out-parameter that starts at a value no call writes.
constexpr int kUntouchedInt = 0x5eedf00d;

// A call with one int out-value that the function writes whatever its
// request answered (the answer's word as the block holds it): only a
// misused call must leave it alone.
template <int (*Call)(kx_handle, int *)>
class AnsweredValueCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override { return Call(kx, out(&value_)); }
    void check_untouched() override
    {
        if (misused()) {
            EXPECT_EQ(value_, kUntouchedInt);
        }
    }
    int value_ = kUntouchedInt;
};

// The result of a call the library keeps for compatibility but does not
// offer (it always answers KX_ERROR_NOTIMPLEMENTED): that answer is its
// success, so the sweep checks what it does with misuse.
inline int unoffered(int result) { return result == KX_ERROR_NOTIMPLEMENTED ? KX_OK : result; }

} // namespace kxsweep
