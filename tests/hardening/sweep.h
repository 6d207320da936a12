// The fault sweep: one entry per exported function, each with a
// representative valid call. The sweep runs every entry on a handle served
// by the fault driver (the virtual board, failing the n-th request when
// told to) and checks what the call does when a request fails, when the
// handle is NULL or garbage, and when its objects were ended before.
#pragma once

#include <zaqoem.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kxsweep {

// The ways the fault driver fails a request.
enum class Fault {
    code,      // answered at once with a driver error code in word 3
    failed,    // the I/O-control request failed outright (the library makes it 83)
    pending,   // pending, then completed from another thread with an error code in word 3
    completed, // pending, then completed from another thread with the board's own answer
};

// One function's representative use, on a handle of card 0 of a virtual
// board with two cards; card 1 is free for a case that needs a handle of
// its own (such a case has no object for the run across kx_close, which
// uses card 1 too). A fresh Case is made for every run;
// setup's requests are never failed, call's are, teardown ends what setup
// made (also after a failed call).
class Case {
public:
    virtual ~Case() = default;
    // Creates what the call needs (FIFOs, queues, buffers, modes); KX_OK or
    // the reason the case cannot run.
    virtual int setup(kx_handle) { return KX_OK; }
    // The call itself; returns the function's result (0 for a void function).
    virtual int call(kx_handle kx) = 0;
    // After a call that returned an error: fails the test (gtest EXPECT_*)
    // when an out-parameter the function must leave alone was written.
    virtual void check_untouched() {}
    // Ends what setup made; called with the handle setup had, also after
    // end_objects (it must not end twice). After that handle was closed it
    // is called with NULL: the handle, and the objects it owned, are gone.
    virtual void teardown(kx_handle) {}
    // Ends the objects setup made (frees the FIFO, closes the queue, ...)
    // before the call, to check that the call refuses an ended object;
    // false when the case has no object.
    virtual bool end_objects(kx_handle) { return false; }
    // The result the call must return when one of its requests answered
    // `injected` (the driver's error code, or what the library makes of a
    // failed or pending request; KX_OK for one completed successfully);
    // a function that maps codes overrides it.
    virtual int expected(int injected) { return injected; }
    // The same, for a function whose result depends on how the request
    // failed, not only on the code it gave.
    virtual int expected_in(Fault, int injected) { return expected(injected); }
    // The result the call must return when one of its device reads or
    // writes failed outright.
    virtual int expected_transfer() { return KX_ERROR_TRANSFER; }
    // The same when one moved fewer bytes than asked.
    virtual int expected_short_transfer() { return expected_transfer(); }
    // Makes the call pass NULL for every out-pointer the function allows
    // to be NULL; false when it has none. Called on a fresh case before
    // setup; the sweep then repeats the valid call and the failed requests.
    virtual bool null_outputs() { return false; }
};

// How the sweep treats an entry.
enum Flags : unsigned {
    kDefault = 0,
    kNoRequest = 1u << 0,      // makes no request: only the misuse runs apply
    kNoHandle = 1u << 1,       // takes no handle: the NULL/garbage handle runs do not apply
    kFailureIgnored = 1u << 2, // reports success whatever its requests answer (say why in `note`)
    kNoObject = 1u << 3,       // has no object to use after it was ended
    kHandleOptional = 1u << 4, // works without a handle by design: the NULL/garbage handle
                               // runs check only that it does not crash (say why in `note`)
    // Not offered on the second backend: there its setup or valid call is
    // refused, and only the misuse runs apply.
    kNotOnSecondBackend = 1u << 5, // its slot is empty: refused with KX_ERROR_NOTIMPLEMENTED
    kDirectHandlesOnly = 1u << 6,  // takes only a direct handle: refused with KX_ERROR_KXMAGIC
};

struct Entry {
    const char *function; // the exported name, as in the headers
    unsigned flags;
    std::function<std::unique_ptr<Case>()> make;
    const char *note; // why a flag applies; nullptr when none
};

inline std::vector<Entry> &registry()
{
    static std::vector<Entry> entries;
    return entries;
}

struct Registration {
    Registration(Entry entry) { registry().push_back(std::move(entry)); }
};

// A Case from a plain call: for functions whose call needs no setup.
class CallCase : public Case {
public:
    explicit CallCase(std::function<int(kx_handle)> fn) : fn_(std::move(fn)) {}
    int call(kx_handle kx) override { return fn_(kx); }

private:
    std::function<int(kx_handle)> fn_;
};

} // namespace kxsweep

#define KX_SWEEP_CAT2(a, b) a##b
#define KX_SWEEP_CAT(a, b)  KX_SWEEP_CAT2(a, b)

// KX_SWEEP_CASE(kx_black, kxsweep::kDefault, BlackCase, nullptr) registers a
// Case class; the last argument is the entry's note (nullptr when none).
#define KX_SWEEP_CASE(function, flags, CaseType, note)                                             \
    static const kxsweep::Registration KX_SWEEP_CAT(sweep_entry_, __LINE__)(kxsweep::Entry{        \
        #function, (flags), [] { return std::unique_ptr<kxsweep::Case>(new CaseType); }, (note)})

// KX_SWEEP_CALL(kx_black, kxsweep::kDefault, [](kx_handle kx) { return kx_black(kx); })
#define KX_SWEEP_CALL(function, flags, ...)                                                        \
    static const kxsweep::Registration KX_SWEEP_CAT(sweep_entry_, __LINE__)(kxsweep::Entry{        \
        #function, (flags),                                                                        \
        [] { return std::unique_ptr<kxsweep::Case>(new kxsweep::CallCase(__VA_ARGS__)); },         \
        nullptr})
