// Display commands: stop, black, colour bars, live and show input.
#include "control/protocol.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/control.h"

namespace kx::control {

namespace {

using namespace protocol;

// Sends the board a display subcode that selects what the output shows, then traces and returns
// the result. The stop, black, colour bar and live bodies are instances of one template, differing
// in subcode, trace categories and format, while the show input body picks its subcode from an
// argument. Every request goes through display(), and each exported function hands its body to
// KX_FRAME.
int display(kx_handle kx, uint32_t subcode)
{
    core::Request<kDisplayBytes> block;
    block[kDisplaySubcode] = subcode;
    return core::send(kx, command::kDisplay, block);
}

template <uint32_t Subcode, unsigned Categories, const char *Format>
int display_body(kx_handle kx)
{
    int result = display(kx, Subcode);
    KX_TRACE(kx, Categories, result, Format, diag::text(result));
    return result;
}

// Named arrays because a string literal cannot be a template argument; display_body needs the
// address of an object with static storage.
constexpr char kStopFormat[] = "kx_stop(kx) = %s\n";
constexpr char kBlackFormat[] = "kx_black(kx) = %s\n";
constexpr char kColorbarFormat[] = "kx_colorbar(kx) = %s\n";
constexpr char kLiveFormat[] = "kx_live(kx) = %s\n";

constexpr unsigned kLiveCategories = KX_TRACE_SETUP | KX_TRACE_TRANSPORT | KX_TRACE_FIFO;
constexpr unsigned kShowInputCategories = KX_TRACE_TRANSPORT | KX_TRACE_FIFO;

// Stop sends the same subcode as black, so the two differ only in their trace line.
constexpr auto stop_body = display_body<kDisplayBlack, KX_TRACE_TRANSPORT, kStopFormat>;
constexpr auto black_body = display_body<kDisplayBlack, KX_TRACE_TRANSPORT, kBlackFormat>;
constexpr auto colorbar_body = display_body<kDisplayColorbar, KX_TRACE_TRANSPORT, kColorbarFormat>;
constexpr auto live_body = display_body<kDisplayLive, kLiveCategories, kLiveFormat>;

int showinput_body(kx_handle kx, int which, int)
{
    int result;
    // Only the low byte selects: 0x102 shows the input just as 2 does. A value outside 0 to 2
    // sends nothing to the board, but the call is still traced.
    switch (which & 0xff) {
    case 0:
    case 1: result = display(kx, kDisplayLive); break;
    case 2: result = display(kx, kDisplayInput); break;
    default: result = KX_ERROR_PARAMETER; break;
    }
    KX_TRACE(kx, kShowInputCategories, result, "kx_showinput(kx) = %s\n", diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_stop, stop_body),           KX_BACKEND_SAME(kx_black, black_body),
    KX_BACKEND_SAME(kx_colorbar, colorbar_body),   KX_BACKEND_SAME(kx_live, live_body),
    KX_BACKEND_SAME(kx_showinput, showinput_body),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API int kx_stop(kx_handle kx) { return KX_FRAME(kx_stop, stop_body, kx); }
extern "C" KX_API int kx_black(kx_handle kx) { return KX_FRAME(kx_black, black_body, kx); }
extern "C" KX_API int kx_colorbar(kx_handle kx) { return KX_FRAME(kx_colorbar, colorbar_body, kx); }
extern "C" KX_API int kx_live(kx_handle kx) { return KX_FRAME(kx_live, live_body, kx); }
extern "C" KX_API int kx_showinput(kx_handle kx, int which, int spare)
{
    return KX_FRAME(kx_showinput, showinput_body, kx, which, spare);
}
