// The board's current and recommended firmware: as text, and the verdict
// over driver and firmware.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "version/packing.h"
#include "version/protocol.h"
#include "zaqoem/errors.h"
#include "zaqoem/options.h"

#include <algorithm>
#include <cstdio>

namespace kx::version {

namespace {

using namespace protocol;

// The firmware answer: a version a.b.c.d and up to three extra values for
// each side; what the extras mean depends on the kind of firmware.
struct Side {
    uint32_t part[kVersionParts];
    // Comments count these from 1: extra value 1 is extra[0], extra value 3 is extra[2].
    uint32_t extra[kExtraValues];
};

struct Firmware {
    Side current, recommended;
    uint32_t kind;
};

// On failure `firmware` is left untouched. Both callers pass it uninitialised, so they have to
// return the error before looking at it.
int read_firmware(kx_handle kx, Firmware &firmware)
{
    core::Request<kFirmwareBytes> block;
    int result = core::send(kx, command::kFirmware, block);
    if (result != KX_OK)
        return result;
    for (size_t i = 0; i < kVersionParts; ++i) {
        firmware.current.part[i] = block[kCurrentParts + i];
        firmware.recommended.part[i] = block[kRecommendedParts + i];
    }
    firmware.kind = block[kFirmwareKind];
    // The extras alternate between the sides: i = 1 reads word 15 for current and word 16 for
    // recommended.
    for (size_t i = 0; i < kExtraValues; ++i) {
        firmware.current.extra[i] = block[current_extra(i)];
        firmware.recommended.extra[i] = block[recommended_extra(i)];
    }
    return KX_OK;
}

// Differing majors count only once one of them is above 2: 1 against 2 passes, 2 against 3 is a
// mismatch.
bool major_mismatch(const Firmware &f)
{
    uint32_t current = f.current.part[0], recommended = f.recommended.part[0];
    return current != recommended && (current > 2 || recommended > 2);
}

// Compares b, c and d for equality, so a newer current version is a mismatch as well as an older
// one. The major part is left to major_mismatch.
bool minor_mismatch(const Firmware &f)
{
    return !std::equal(f.current.part + 1, f.current.part + 4, f.recommended.part + 1);
}

bool extra_differs(const Firmware &f, int index)
{
    return f.current.extra[index] != f.recommended.extra[index];
}

// Whether the extras of the kind differ; the second backend knows kinds
// 4 to 6 only.
bool extras_mismatch(const Firmware &f, bool second_backend)
{
    switch (f.kind) {
    case 5: return extra_differs(f, 0) || extra_differs(f, 1);
    case 6: return extra_differs(f, 0);
    case 7:
    case 9: return !second_backend && extra_differs(f, 0);
    // For kind 8 a recommended extra value 2 or 3 of zero switches off its comparison: current 7
    // against recommended 0 is no mismatch. Extra value 1 is compared even when it is zero.
    case 8:
        return !second_backend &&
               (extra_differs(f, 0) || (f.recommended.extra[1] != 0 && extra_differs(f, 1)) ||
                (f.recommended.extra[2] != 0 && extra_differs(f, 2)));
    default: return false;
    }
}

// Cuts one byte out of a packed value: byte_of(0x010203, 8) is 2.
int byte_of(uint32_t value, int shift) { return static_cast<int>((value >> shift) & 0xff); }
int as_int(uint32_t value) { return static_cast<int>(value); }

// One side's text; empty for a kind it does not know.
void firmware_text(const Firmware &f, const Side &s, bool second_backend, char *text, size_t size)
{
    int a = as_int(s.part[0]), b = as_int(s.part[1]), c = as_int(s.part[2]), d = as_int(s.part[3]);
    uint32_t x1 = s.extra[0], x3 = s.extra[2];
    // Cleared first, so that the early return and the default case leave an empty string and not
    // the text of the side printed before.
    text[0] = '\0';
    if (second_backend && f.kind > 6)
        return;
    switch (f.kind) {
    case 4: std::snprintf(text, size, "%d.%d.%d", a, b, c); break;
    case 5:
        std::snprintf(text, size, "%d.%d.%d.%d-%d-%d", a, b, c, d, as_int(s.extra[1]), as_int(x1));
        break;
    case 6: std::snprintf(text, size, "%d.%d.%d.%d-%d", a, b, c, d, as_int(x1)); break;
    case 7:
        std::snprintf(text, size, "%d.%d.%d.%d-%d.%d", a, b, c, d, byte_of(x1, 8), byte_of(x1, 0));
        break;
    case 8:
        // The recommended side decides the form for both texts, so both show the same fields.
        // Extra value 3, when present, goes ahead of extra value 1: 0x010203 and 0x040506 give
        // a.b.c.d-1.2.3-4.5.6.
        if (f.recommended.extra[2] != 0) {
            std::snprintf(text, size, "%d.%d.%d.%d-%d.%d.%d-%d.%d.%d", a, b, c, d, byte_of(x3, 16),
                          byte_of(x3, 8), byte_of(x3, 0), byte_of(x1, 16), byte_of(x1, 8),
                          byte_of(x1, 0));
            break;
        }
        // Without a recommended extra value 3, kind 8 prints the same form as kind 9.
        [[fallthrough]];
    case 9:
        std::snprintf(text, size, "%d.%d.%d.%d-%d.%d.%d", a, b, c, d, byte_of(x1, 16),
                      byte_of(x1, 8), byte_of(x1, 0));
        break;
    default: break;
    }
}

// Copies a text into a caller's buffer: at most `size` bytes (and no more
// than KX_FIRMWARE_TEXT_SIZE), always terminated.
void deliver(const char *text, char *buffer, int size)
{
    // A caller that wants only one of the texts may pass null or a size of 0 for the other.
    if (!buffer || size <= 0)
        return;
    std::snprintf(buffer, std::min(size, KX_FIRMWARE_TEXT_SIZE), "%s", text);
}

// The mismatch is computed from the numbers, not from the texts, so it holds even for a kind whose
// text is empty. A failed read returns before either buffer is written.
int check_firmware(kx_handle kx, char *current, int currentsize, char *recommended,
                   int recommendedsize, bool second_backend)
{
    Firmware f;
    int result = read_firmware(kx, f);
    if (result != KX_OK)
        return result;
    bool mismatch = major_mismatch(f) || minor_mismatch(f) || extras_mismatch(f, second_backend);
    char text[KX_FIRMWARE_TEXT_SIZE];
    firmware_text(f, f.current, second_backend, text, sizeof text);
    deliver(text, current, currentsize);
    firmware_text(f, f.recommended, second_backend, text, sizeof text);
    deliver(text, recommended, recommendedsize);
    return mismatch ? 1 : KX_OK;
}

int check_firmware_body(kx_handle kx, char *current, int currentsize, char *recommended,
                        int recommendedsize)
{
    return check_firmware(kx, current, currentsize, recommended, recommendedsize, false);
}

int check_firmware_backend_body(kx_handle kx, char *current, int currentsize, char *recommended,
                                int recommendedsize)
{
    return check_firmware(kx, current, currentsize, recommended, recommendedsize, true);
}

// The verdict's reason, cut to the caller's buffer.
class Reason {
public:
    // A null text or a size of 0 or less becomes size_ 0, which turns writing off. Otherwise the
    // text starts empty, so a result without a reason leaves no stale words in the buffer.
    Reason(char *text, int size) : text_(text), size_(text && size > 0 ? size : 0)
    {
        if (size_)
            text_[0] = '\0';
    }
    // Returns `result` unchanged, so a check can write its reason and leave in one statement. The
    // arguments go on to a C variadic call and have to match the format, hence as_int and byte_of
    // at the callers.
    template <typename... Args>
    int set(int result, const char *format, Args... args)
    {
        if (size_)
            std::snprintf(text_, static_cast<size_t>(size_), format, args...);
        return result;
    }

private:
    char *text_;
    int size_;
};

// The seven numbers of a kind-9 side: a.b.c.d and the three bytes of
// extra value 1.
#define KX_KIND9_SIDE(s)                                                                           \
    as_int((s).part[0]), as_int((s).part[1]), as_int((s).part[2]), as_int((s).part[3]),            \
        byte_of((s).extra[0], 16), byte_of((s).extra[0], 8), byte_of((s).extra[0], 0)

// The first finding wins, since each test returns at once: the version parts come first, then the
// extras of the kind. KX_OK leaves the reason empty.
int firmware_verdict(const Firmware &f, Reason &reason, bool second_backend)
{
    const Side &cur = f.current, &rec = f.recommended;
    bool kind9 = f.kind == 9 && !second_backend;
    if (kind9) {
        for (size_t i = 0; i < 4; ++i)
            if (cur.part[i] < rec.part[i])
                return reason.set(KX_ERROR_FIRMWARE,
                                  "Firmware version %d.%d.%d.%d_%d.%d.%d recommended version "
                                  "%d.%d.%d.%d_%d.%d.%d",
                                  KX_KIND9_SIDE(cur), KX_KIND9_SIDE(rec));
    } else if (major_mismatch(f)) {
        return reason.set(KX_ERROR_FIRMWARE, "Unknown Firmware version %d.%d.%d.%d",
                          as_int(cur.part[0]), as_int(cur.part[1]), as_int(cur.part[2]),
                          as_int(cur.part[3]));
    } else if (minor_mismatch(f)) {
        return reason.set(KX_ERROR_FIRMWARE,
                          "Firmware version %d.%d.%d.%d != recommended version %d.%d.%d.%d",
                          as_int(cur.part[0]), as_int(cur.part[1]), as_int(cur.part[2]),
                          as_int(cur.part[3]), as_int(rec.part[0]), as_int(rec.part[1]),
                          as_int(rec.part[2]), as_int(rec.part[3]));
    }
    // Reached once the version parts have passed. A difference in the extras of kind 5 yields 1,
    // the mismatch result of check_firmware, and not KX_ERROR_FIRMWARE.
    if (f.kind == 5 && (extra_differs(f, 0) || extra_differs(f, 1)))
        return reason.set(1, "Firmware %d.%d.%d.%d-%d-%d != %d.%d.%d.%d-%d-%d", as_int(cur.part[0]),
                          as_int(cur.part[1]), as_int(cur.part[2]), as_int(cur.part[3]),
                          as_int(cur.extra[1]), as_int(cur.extra[0]), as_int(rec.part[0]),
                          as_int(rec.part[1]), as_int(rec.part[2]), as_int(rec.part[3]),
                          as_int(rec.extra[1]), as_int(rec.extra[0]));
    if (f.kind == 6 && extra_differs(f, 0))
        return reason.set(KX_ERROR_FIRMWARE, "Firmware spartan version %d != %d",
                          as_int(cur.extra[0]), as_int(rec.extra[0]));
    // Compared as one number, which ranks the byte at bit 16 above the two lower ones: 0x010203 is
    // below 0x010300, so 1.2.3 is older than 1.3.0.
    if (kind9 && cur.extra[0] < rec.extra[0])
        return reason.set(KX_ERROR_FIRMWARE,
                          "Firmware %d.%d.%d.%d_%d.%d.%d recommended version %d.%d.%d.%d_%d.%d.%d",
                          KX_KIND9_SIDE(cur), KX_KIND9_SIDE(rec));
    // The second backend's kind-6 firmware has two further chips: the
    // csrmux in extra value 2 and the pixmux in extra value 3.
    if (second_backend && f.kind == 6) {
        if (extra_differs(f, 1))
            return reason.set(KX_ERROR_FIRMWARE,
                              "Firmware csrmux version %d != recommended version %d",
                              as_int(cur.extra[1]), as_int(rec.extra[1]));
        if (extra_differs(f, 2))
            return reason.set(KX_ERROR_FIRMWARE,
                              "Firmware pixmux version %d != recommended version %d",
                              as_int(cur.extra[2]), as_int(rec.extra[2]));
    }
    return KX_OK;
}

#undef KX_KIND9_SIDE

// The reason is set up before the first request, so a failed read or query returns with an empty
// text. The driver is judged before the firmware: if its version differs, the firmware verdict is
// not reached.
int verify(kx_handle kx, char *text, int textsize, bool second_backend)
{
    Reason reason(text, textsize);
    Firmware f;
    int result = read_firmware(kx, f);
    if (result != KX_OK)
        return result;
    int driver = 0;
    result = kx_query(kx, KX_QUERY_VERSION_DRIVER, 0, &driver);
    if (result != KX_OK)
        return result;
    // The packed words are compared whole, so all four parts have to match. kLibraryVersion is in
    // driver packing like the driver's word; unpack serves the message only.
    if (static_cast<uint32_t>(driver) != kLibraryVersion) {
        Parts p = unpack(static_cast<uint32_t>(driver));
        return reason.set(KX_ERROR_DRIVER_MISMATCH,
                          "Driver version = %d.%d.%d.%d != DLL version %d.%d.%d.%d", as_int(p.a),
                          as_int(p.b), as_int(p.c), as_int(p.d), KX_VERSION_MAJOR, KX_VERSION_MINOR,
                          KX_VERSION_PATCH, KX_VERSION_BUILD);
    }
    return firmware_verdict(f, reason, second_backend);
}

int verify_body(kx_handle kx, int, char *text, int textsize)
{
    return verify(kx, text, textsize, false);
}

int verify_backend_body(kx_handle kx, int, char *text, int textsize)
{
    return verify(kx, text, textsize, true);
}

// Pairs each public call with its _backend_body, which passes second_backend as true; the KX_FRAME
// calls below name the plain bodies, which pass false.
const core::BackendRegistration rows{
    KX_BACKEND_ROW(kx_version_check_firmware,
                   &core::SecondBackend<check_firmware_backend_body>::entry),
    KX_BACKEND_ROW(kx_version_verify, &core::SecondBackend<verify_backend_body>::entry),
};

} // namespace

} // namespace kx::version

using namespace kx::version;

extern "C" KX_API int kx_version_check_firmware(kx_handle kx, char *current, int currentsize,
                                                char *recommended, int recommendedsize)
{
    return KX_FRAME(kx_version_check_firmware, check_firmware_body, kx, current, currentsize,
                    recommended, recommendedsize);
}

extern "C" KX_API int kx_version_verify(kx_handle kx, int features, char *text, int textsize)
{
    return KX_FRAME(kx_version_verify, verify_body, kx, features, text, textsize);
}
