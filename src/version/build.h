// The library's build date and time, as text and packed as BCD.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx::version {

struct BuildStamp {
    uint32_t date = 0; // day in bits 24-31, month 16-23, year 0-15
    uint32_t time = 0; // minutes in bits 16-23, hours 8-15; seconds are not kept
};

namespace detail {

constexpr bool digit_or_blank(char c) { return c == ' ' || (c >= '0' && c <= '9'); }
constexpr uint32_t bcd(char c) { return c == ' ' ? 0 : static_cast<uint32_t>(c - '0'); }

} // namespace detail

// Packs a date text "Mmm dd yyyy" and a time text "hh:mm:ss" (the form the
// compiler gives the build's date and time in); fields that are not of
// that form give 0.
constexpr BuildStamp build_stamp(std::string_view date, std::string_view time)
{
    using detail::bcd;
    using detail::digit_or_blank;
    constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    BuildStamp stamp;
    if (date.size() == 11 && date[3] == ' ' && date[6] == ' ') {
        uint32_t month = 0;
        for (uint32_t m = 0; m < 12; ++m)
            if (months.substr(m * 3, 3) == date.substr(0, 3))
                month = m + 1;
        bool digits = true;
        for (size_t i : {4, 5, 7, 8, 9, 10})
            digits = digits && digit_or_blank(date[i]);
        if (month && digits)
            stamp.date = (bcd(date[4]) << 28 | bcd(date[5]) << 24) | (month / 10) << 20 |
                         (month % 10) << 16 | bcd(date[7]) << 12 | bcd(date[8]) << 8 |
                         bcd(date[9]) << 4 | bcd(date[10]);
    }
    if (time.size() == 8 && time[2] == ':' && time[5] == ':') {
        bool digits = true;
        for (size_t i : {0, 1, 3, 4})
            digits = digits && digit_or_blank(time[i]);
        if (digits)
            stamp.time =
                bcd(time[0]) << 12 | bcd(time[1]) << 8 | bcd(time[3]) << 20 | bcd(time[4]) << 16;
    }
    return stamp;
}

static_assert(build_stamp("Feb  7 2014", "18:48:01").date == 0x07022014);
static_assert(build_stamp("Feb  7 2014", "18:48:01").time == 0x00481800);
static_assert(build_stamp("Dec 25 1999", "00:05:59").date == 0x25121999);
static_assert(build_stamp("Dec 25 1999", "00:05:59").time == 0x00050000);
static_assert(build_stamp("Foo 25 1999", "0005:59").date == 0);

// The library's build: "Mmm dd yyyy  hh:mm:ss", and the same packed.
const char *build_text();
BuildStamp build_stamp();

} // namespace kx::version
