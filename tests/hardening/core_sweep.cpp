// Fault-sweep entries of the core: open and close, the transport and the
// mapped board memory.
#include "hardening/sweep_cases.h"

namespace {

using namespace kxsweep;

constexpr unsigned kDisplayCommand = 23;
constexpr unsigned kBlackSubcode = 1;

// A display request (black), as the library's own kx_black builds it.
struct BlackBlock {
    uint32_t words[12] = {48, KX_BLOCK_MARKER, 0, 0, 0, kBlackSubcode, 0};
};

// ---- open and close ----------------------------------------------------

// A pending open request is the open connection itself: the driver has
// written its reply by then, and the request's completion is the end of
// the connection, which the library does not watch. So an open whose
// request goes pending succeeds, whatever the request later completes with.
constexpr const char *kOpenPendingNote =
    "the open request pending is the open connection: its later completion ends the "
    "connection, it does not fail the open";

class OpenExCase : public Case {
public:
    int call(kx_handle kx) override
    {
        (void)kx;
        return kx_openex(&opened_, kOwnCard, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0);
    }
    int expected_in(Fault fault, int injected) override
    {
        return fault == Fault::pending ? KX_OK : injected;
    }
    void check_untouched() override
    {
        EXPECT_EQ(opened_, nullptr) << "a failed open handed out a handle";
    }
    void teardown(kx_handle) override
    {
        if (opened_)
            kx_close(opened_);
        opened_ = nullptr;
    }

private:
    kx_handle opened_ = reinterpret_cast<kx_handle>(uintptr_t{1});
};
KX_SWEEP_CASE(kx_openex, kNoHandle | kNoObject, OpenExCase, kOpenPendingNote);

// kx_open answers NULL for any failure: the case reports that as 10.
class OpenCase : public Case {
public:
    int call(kx_handle) override
    {
        opened_ = kx_open(kOwnCard);
        return opened_ ? KX_OK : KX_ERROR_KXNULL;
    }
    int expected_in(Fault fault, int) override
    {
        return fault == Fault::pending || fault == Fault::completed ? KX_OK : KX_ERROR_KXNULL;
    }
    void teardown(kx_handle) override
    {
        if (opened_)
            kx_close(opened_);
        opened_ = nullptr;
    }

private:
    kx_handle opened_ = nullptr;
};
KX_SWEEP_CASE(kx_open, kNoHandle | kNoObject, OpenCase, kOpenPendingNote);

// Closing cancels and closes the device: no request of its own.
class CloseCase : public OwnHandleCase {
    int run_on(kx_handle kx) override
    {
        int result = kx_close(kx);
        if (kx == own_ && result == KX_OK)
            own_ = nullptr;
        return result;
    }
};
KX_SWEEP_CASE(kx_close, kNoRequest | kNoObject, CloseCase, nullptr);

// ---- the transport -----------------------------------------------------

// The block a transport call was given: the block marker is back in word
// 1 after every return.
class DriverCallCase : public Case {
public:
    int call(kx_handle kx) override
    {
        return tq_driver_call(kx, static_cast<int>(kDisplayCommand), block_.words);
    }
    void check_untouched() override { EXPECT_EQ(block_.words[1], KX_BLOCK_MARKER); }

private:
    BlackBlock block_;
};
KX_SWEEP_CASE(tq_driver_call, kNoObject, DriverCallCase, nullptr);

// A post on the caller's own record (no lock held across calls), completed
// by the matching ready in teardown. A request that goes pending is
// answered -1 by the post: the ready brings its result.
class DriverPostCase : public Case {
public:
    int call(kx_handle kx) override
    {
        posted_ = tq_driver_post(kx, static_cast<int>(kDisplayCommand), block_.words, &record_);
        if (kx) // the NULL and garbage handle runs have nothing to complete
            kx_ = kx;
        return posted_;
    }
    int expected_in(Fault fault, int injected) override
    {
        return fault == Fault::pending || fault == Fault::completed ? KX_ACTIVE : injected;
    }
    void check_untouched() override { EXPECT_EQ(block_.words[1], KX_BLOCK_MARKER); }
    void teardown(kx_handle kx) override
    {
        if (kx && kx == kx_)
            tq_driver_ready(kx, block_.words, &record_, posted_);
        kx_ = nullptr;
    }

private:
    BlackBlock block_;
    kx_overlapped record_{};
    kx_handle kx_ = nullptr;
    int posted_ = KX_OK;
};
KX_SWEEP_CASE(
    tq_driver_post, kNoObject, DriverPostCase,
    "a request pending answers -1 (KX_ACTIVE), whatever it completes with: its result comes with "
    "the ready");

// The ready of a request setup posted: it waits on the record, sends nothing.
class DriverReadyCase : public Case {
public:
    int setup(kx_handle kx) override
    {
        int posted = tq_driver_post(kx, static_cast<int>(kDisplayCommand), block_.words, &record_);
        return posted == KX_ACTIVE ? KX_OK : posted;
    }
    int call(kx_handle kx) override
    {
        return tq_driver_ready(kx, block_.words, &record_, KX_ACTIVE);
    }

private:
    BlackBlock block_;
    kx_overlapped record_{};
};
KX_SWEEP_CASE(tq_driver_ready, kNoRequest | kNoObject, DriverReadyCase, nullptr);

KX_SWEEP_CALL(tq_driver_cancel, kNoRequest | kNoObject | kHandleOptional,
              [](kx_handle kx) { return tq_driver_cancel(kx, nullptr); });

KX_SWEEP_CALL(tq_audiodriver_call, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    BlackBlock block;
    return unoffered(tq_audiodriver_call(kx, 1, block.words));
});

// ---- mapped board memory -------------------------------------------------

// The regions are queried once per handle, so the sweep maps on a handle of
// its own every time: each run sees the three queries and the map.
class MapInitCase : public OwnHandleCase {
    int run_on(kx_handle kx) override
    {
        int result = kx_mapmem_init(kx, 0, 0, 1);
        mapped_ = result == KX_OK;
        return result;
    }
    void teardown(kx_handle kx) override
    {
        if (mapped_ && own_)
            kx_mapmem_exit(own_, 0, 0, 1);
        OwnHandleCase::teardown(kx);
    }
    bool mapped_ = false;
};
KX_SWEEP_CASE(kx_mapmem_init, kNoObject, MapInitCase, nullptr);

// The last use ends: the unmap request.
class MapExitCase : public OwnHandleCase {
    int prepare_own(kx_handle kx) override { return kx_mapmem_init(kx, 0, 0, 1); }
    int run_on(kx_handle kx) override { return kx_mapmem_exit(kx, 0, 0, 1); }
};
KX_SWEEP_CASE(kx_mapmem_exit, kNoObject, MapExitCase, nullptr);

// The mapping is the object: once its last use ended (or its handle was
// closed) there is no offset to give.
class HeaderOffsetCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int prepare(kx_handle kx) override
    {
        int result = kx_mapmem_init(kx, 0, 0, 1);
        mapped_ = result == KX_OK;
        return result;
    }
    int run(kx_handle kx) override { return kx_mapmem_headeroffset(kx, 4096, out(&pointer_)); }
    void check_untouched() override { EXPECT_EQ(pointer_, &pointer_); }
    void teardown(kx_handle kx) override
    {
        if (kx && mapped_)
            kx_mapmem_exit(kx, 0, 0, 1);
        mapped_ = false;
    }
    bool end_objects(kx_handle kx) override
    {
        teardown(kx);
        return true;
    }

    bool mapped_ = false;
    void *pointer_ = &pointer_;
};
KX_SWEEP_CASE(kx_mapmem_headeroffset, kNoRequest, HeaderOffsetCase, nullptr);

} // namespace
