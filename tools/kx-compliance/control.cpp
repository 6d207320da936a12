// The open reply, options, queries, the status record and the board clock.
#include "compliance.h"

#include <cstdio>
#include <string>

namespace compliance {

namespace {

// The open request answered pending with the connection's key: the
// requests that follow carry that key and the driver takes them. The device
// type and the driver's version come back as the library asks for them.
Outcome open_reply(Board &board)
{
    int devtype = -1;
    // The first call decides between unsupported and fail: a refused key gets its own message, a
    // driver that doesn't implement the query makes the check unsupported, and other errors fail
    // it. An error from the version call further down is a plain failure.
    int result = kx_query(board.kx, KX_QUERY_DEVTYPE, 0, &devtype);
    if (result == KX_ERROR_INTERNALMAGIC)
        return fail("the driver refuses the connection key of its own open reply");
    if (result != KX_OK)
        return first_call_failed("kx_query(KX_QUERY_DEVTYPE)", result);
    kx_version_info driver{};
    result = kx_version_status(board.kx, &driver, sizeof driver, 0, KX_MODULE_DRIVER, 0);
    if (result != KX_OK)
        return fail(failed("kx_version_status(driver)", result));
    if (driver.version == 0)
        return fail("the driver reports no version");
    const uint32_t v = driver.version;
    char detail[96];
    // The version word is printed as byte 2, byte 3, byte 0, byte 1, counting from the lowest:
    // 0x04050607 comes out as 5.4.7.6. Shifts bind tighter than masks, so the expressions need no
    // brackets.
    std::snprintf(detail, sizeof detail, "device type %d, driver %u.%u.%u.%u", devtype, v >> 16 & 0xff, v >> 24,
                  v & 0xff, v >> 8 & 0xff);
    return pass(detail);
}

// A card that does not exist is refused, and nothing is left open.
Outcome open_absent(Board &)
{
    // The handle starts as a non-null dummy, so the last test also catches an open that fails
    // without clearing it. Starting from null, an untouched handle would look the same as a
    // cleared one.
    kx_handle other = reinterpret_cast<kx_handle>(1);
    int result = kx_openex(&other, "PCI,card=99", KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0);
    // An unexpected success is closed before it is reported, so the extra handle doesn't stay open
    // during the checks that follow.
    if (result == KX_OK) {
        kx_close(other);
        return fail("card 99 opened: the driver must refuse a device it does not have");
    }
    if (result != KX_ERROR_DEVICENOTFOUND)
        return fail("card 99: " + error_name(result) + ", expected KX_ERROR_DEVICENOTFOUND");
    if (other)
        return fail("a failed open left a handle");
    return pass("card 99 refused with KX_ERROR_DEVICENOTFOUND");
}

// The option checks borrow this one option and write its earlier value back when they are done
// with it.
constexpr int kProbeOption = KX_OPTION_DEBUGVALUE;

// Set, get, save and load give back what was set.
Outcome option_round_trip(Board &board)
{
    int original = 0;
    int result = kx_option_get(board.kx, kProbeOption, &original);
    if (result != KX_OK)
        return first_call_failed("kx_option_get", result);
    // Flipping bits of the current value gives a probe that differs from it whatever it was, so a
    // set that does nothing can't pass: 0 becomes 0x5a5a1234, and 0x5a5a1234 becomes 0.
    const int probe = original ^ 0x5a5a1234;
    int back = 0;
    if ((result = kx_option_set(board.kx, kProbeOption, probe)) != KX_OK)
        return fail(failed("kx_option_set", result));
    result = kx_option_get(board.kx, kProbeOption, &back);
    // The original goes back before the read is judged, so neither of the next two failure returns
    // leaves the probe in the live option.
    kx_option_set(board.kx, kProbeOption, original);
    if (result != KX_OK)
        return fail(failed("kx_option_get after set", result));
    // The casts to unsigned keep a negative int from being sign-extended to long long: -1 prints
    // as 0xffffffff, not as sixteen f digits.
    if (back != probe)
        return fail(text("set 0x%llx, got back 0x%llx", static_cast<unsigned>(probe), static_cast<unsigned>(back)));

    // The saved value is read separately from the live one, since the two may differ, and it is
    // what gets written back after the probe was saved and loaded.
    int saved = 0;
    if ((result = kx_option_load(board.kx, kProbeOption, &saved)) != KX_OK)
        return fail(failed("kx_option_load", result));
    if ((result = kx_option_save(board.kx, kProbeOption, probe)) != KX_OK)
        return fail(failed("kx_option_save", result));
    result = kx_option_load(board.kx, kProbeOption, &back);
    kx_option_save(board.kx, kProbeOption, saved);
    if (result != KX_OK)
        return fail(failed("kx_option_load after save", result));
    if (back != probe)
        return fail(text("saved 0x%llx, loaded 0x%llx", static_cast<unsigned>(probe), static_cast<unsigned>(back)));
    return pass("set/get and save/load of KX_OPTION_DEBUGVALUE");
}

// An option scheduled for a later tick takes effect then, not before.
Outcome option_scheduled(Board &board)
{
    int original = 0, tick = 0;
    int result = kx_option_get(board.kx, kProbeOption, &original);
    if (result == KX_OK)
        result = kx_query(board.kx, KX_QUERY_TICK, 0, &tick);
    if (result != KX_OK)
        return fail(failed("reading the option and the tick", result));
    const int probe = original ^ 0x0f0f0f0f;
    // Eight ticks ahead leaves room for the reads below to happen while the old value should still
    // hold: read at tick 100, the change is due at 108.
    const int when = tick + 8;
    if ((result = kx_option_setat(board.kx, kProbeOption, probe, when)) != KX_OK)
        return first_call_failed("kx_option_setat", result);
    int now = 0, before = 0;
    // The option is read before the tick. If the tick read afterwards is still short of the
    // scheduled one, the option was surely read in time too; the other way round, the change could
    // fall between the two reads and a correct driver would be blamed.
    kx_option_get(board.kx, kProbeOption, &before);
    kx_query(board.kx, KX_QUERY_TICK, 0, &now);
    // From here on the outcome is kept in a variable instead of returned, so that every path
    // reaches the restore at the end.
    Outcome outcome = pass(text("applied at tick %lld", when));
    if (now < when && before != original)
        outcome = fail(text("applied at tick %lld, before its tick %lld", now, when));
    // The loop runs until the tick is past the scheduled one, not just equal to it: with 108
    // scheduled, it ends at 109 or later. The cap of 64 waits ends it when the waits return but
    // the tick stands still.
    for (int waits = 0; outcome.verdict == Verdict::pass && now <= when && waits < 64; ++waits) {
        kx_vsync_info info{};
        if ((result = kx_vsyncwait(board.kx, KX_VSYNC_OUTPUT, &info)) != KX_OK)
            outcome = fail(failed("kx_vsyncwait", result));
        kx_query(board.kx, KX_QUERY_TICK, 0, &now);
    }
    int after = 0;
    // An early change or a failed wait keeps its own message. Otherwise a tick that never got past
    // the scheduled one is reported before the value is compared, since the value proves nothing
    // yet.
    if (outcome.verdict == Verdict::pass) {
        if ((result = kx_option_get(board.kx, kProbeOption, &after)) != KX_OK)
            outcome = fail(failed("kx_option_get", result));
        else if (now <= when)
            outcome = fail(text("the tick stayed at %lld, short of %lld", now, when));
        else if (after != probe)
            outcome = fail(
                text("still 0x%llx at tick %lld, scheduled for tick %lld", static_cast<unsigned>(after), now, when));
    }
    kx_option_set(board.kx, kProbeOption, original);
    return outcome;
}

// The raster queries answer, and an unknown query is refused as not
// implemented (KX_QUERY_VALUE_AVAILABLE relies on it).
Outcome query_values(Board &board)
{
    int xsize = 0, ysize = 0, fps = 0;
    int result = kx_query(board.kx, KX_QUERY_RASTER_XSIZE, 0, &xsize);
    if (result != KX_OK)
        return first_call_failed("kx_query(KX_QUERY_RASTER_XSIZE)", result);
    if ((result = kx_query(board.kx, KX_QUERY_RASTER_YSIZE, 0, &ysize)) != KX_OK ||
        (result = kx_query(board.kx, KX_QUERY_RASTER_FPS, 0, &fps)) != KX_OK)
        return fail(failed("kx_query(raster)", result));
    if (xsize <= 0 || ysize <= 0 || fps <= 0)
        return fail(text("raster %lldx%lld at %lld frames/s", xsize, ysize, fps));
    // Neither 0 nor 1, so a driver that answers KX_OK without writing a value is caught by the
    // comparison below.
    int available = -1;
    if ((result = kx_query(board.kx, KX_QUERY_VALUE_AVAILABLE, KX_QUERY_RASTER_XSIZE, &available)) != KX_OK)
        return fail(failed("kx_query(KX_QUERY_VALUE_AVAILABLE)", result));
    if (available != 1)
        return fail("KX_QUERY_RASTER_XSIZE answers, yet is reported unavailable");
    const int unknown = 0xfff0;
    int value = 0;
    result = kx_query(board.kx, unknown, 0, &value);
    if (result != KX_ERROR_NOTIMPLEMENTED)
        return fail(text("query 0x%llx, which no board has: ", unknown) + error_name(result) +
                    ", expected KX_ERROR_NOTIMPLEMENTED");
    return pass(text("raster %lldx%lld at %lld frames/s", xsize, ysize, fps));
}

// The status record agrees with the queries.
Outcome status_record(Board &board)
{
    kx_status_info status{};
    int result = kx_status(board.kx, &status);
    if (result != KX_OK)
        return first_call_failed("kx_status", result);
    int xsize = 0, ysize = 0, fps = 0;
    kx_query(board.kx, KX_QUERY_RASTER_XSIZE, 0, &xsize);
    kx_query(board.kx, KX_QUERY_RASTER_YSIZE, 0, &ysize);
    kx_query(board.kx, KX_QUERY_RASTER_FPS, 0, &fps);
    const uint32_t *w = status.word;
    // The record states its own size in bytes: 64 words of 4 bytes make 256. This comes first
    // because the words compared below can't be trusted to sit where expected if the size is off.
    if (w[KX_STATUS_SIZE] != KX_STATUS_WORDS * 4)
        return fail(text("status word 0 is %lld, expected 256", w[KX_STATUS_SIZE]));
    if (static_cast<int>(w[KX_STATUS_XSIZE]) != xsize || static_cast<int>(w[KX_STATUS_YSIZE]) != ysize)
        return fail(text("status raster %lldx%lld", w[KX_STATUS_XSIZE], w[KX_STATUS_YSIZE]) +
                    text(", the queries say %lldx%lld", xsize, ysize));
    if (static_cast<int>(w[KX_STATUS_FRAMERATE]) != fps)
        return fail(text("status frame rate %lld, the query says %lld", w[KX_STATUS_FRAMERATE], fps));
    const uint32_t bits = w[KX_STATUS_BITDEPTH];
    if (bits != 8 && bits != 10 && bits != 12 && bits != 16)
        return fail(text("status bit depth %lld", bits));
    int raster = 0, nrasters = 0;
    uint8_t record[332] = {};
    if ((result = kx_query(board.kx, KX_QUERY_RASTERID, 0, &raster)) != KX_OK)
        return fail(failed("kx_query(KX_QUERY_RASTERID)", result));
    if ((result = kx_raster_status(board.kx, static_cast<unsigned>(raster), record, sizeof record, &nrasters, 0)) !=
        KX_OK)
        return fail(failed("kx_raster_status", result));
    // Raster ids count from 0, so the current one must lie below the count: id 3 of 4 rasters
    // passes, id 4 of 4 fails.
    if (nrasters <= raster)
        return fail(text("raster %lld of %lld rasters", raster, nrasters));
    return pass(text("%lldx%lld, %lld bits", xsize, ysize, bits));
}

// Vertical-sync waits return at a later tick, and the clock never goes back.
Outcome timing_vsync(Board &board)
{
    int tick = 0;
    uint32_t high = 0, low = 0;
    int result = kx_currenttime(board.kx, 0, &tick, &high, &low);
    if (result != KX_OK)
        return first_call_failed("kx_currenttime", result);
    // The clock comes in two 32-bit halves. The high half is widened before the shift; as a 32-bit
    // value it could not be shifted by 32.
    uint64_t clock = uint64_t{high} << 32 | low;
    for (int i = 0; i < 4; ++i) {
        kx_vsync_info info{};
        // Rounds 0 and 2 wait for the output sync, rounds 1 and 3 for the frame sync, so both
        // kinds are tried twice.
        if ((result = kx_vsyncwait(board.kx, i % 2 ? KX_VSYNC_FRAME : KX_VSYNC_OUTPUT, &info)) != KX_OK)
            return fail(failed("kx_vsyncwait", result));
        int now = 0;
        if ((result = kx_currenttime(board.kx, 0, &now, &high, &low)) != KX_OK)
            return fail(failed("kx_currenttime", result));
        const uint64_t later = uint64_t{high} << 32 | low;
        // The tick must move on with every wait, while the clock below may stay equal and fails
        // only when it is lower than before.
        if (now <= tick)
            return fail(text("a vertical-sync wait returned at tick %lld, not after tick %lld", now, tick));
        if (later < clock)
            return fail("the clock went backwards");
        tick = now;
        clock = later;
    }
    return pass(text("four waits, tick %lld", tick));
}

} // namespace

// The order counts: status.record compares against the raster queries without looking at their
// results, and query.values has tried those queries just before it.
void add_control_checks(std::vector<Check> &checks)
{
    checks.insert(checks.end(), {
                                    {"open.reply", open_reply},
                                    {"open.absent", open_absent},
                                    {"options.roundtrip", option_round_trip},
                                    {"options.scheduled", option_scheduled},
                                    {"query.values", query_values},
                                    {"status.record", status_record},
                                    {"timing.vsync", timing_vsync},
                                });
}

} // namespace compliance
