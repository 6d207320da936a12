/*
 * Turns the board's setting text into a Config. parse_config starts from the defaults, cuts the
 * text at commas and each item at its first '=', then looks the name up in a table that pairs it
 * with a setter. A setter checks the value, writes its part of the Config and on a bad value gives
 * only the reason; parse_config puts the key and value in front of it. A name the table lacks is
 * tried as a fault name before it is refused. Parsing stops at the first error, and by then
 * earlier items are already in the Config.
 */
#include "board/config.h"

#include "board/faults.h"
#include "board/net/jack_sdp.h"
#include "version/certfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace kx::board {

namespace {

// Reads the whole text as one unsigned number; a sign, a space or any other stray character fails
// it. On failure `value` may hold a partial result, so callers use it only after true.
bool parse_number(std::string_view text, uint64_t limit, uint64_t &value)
{
    if (text.empty())
        return false;
    unsigned base = 10;
    // The prefix counts only with a digit behind it: a bare "0x" stays decimal and then fails at
    // the 'x'. A leading zero does not mean octal, so "010" is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Checking the limit after each digit keeps the next multiplication small. With limits up
        // to 0xffffffff the 64-bit value cannot wrap, however long the text is; a limit near the
        // 64-bit maximum would lose that protection.
        value = value * base + digit;
        if (value > limit)
            return false;
    }
    return true;
}

using Setter = bool (*)(Config &, std::string_view, std::string &);

// Makes one setter per numeric field, with the range fixed at compile time. Max must fit the
// field's type, because the parsed value is cast to it without a further check. The field keeps
// its old value when the text is refused.
template <auto Member, uint64_t Min, uint64_t Max>
bool number(Config &config, std::string_view text, std::string &error)
{
    uint64_t value;
    if (!parse_number(text, Max, value) || value < Min) {
        error = "expects a number from " + std::to_string(Min) + " to " + std::to_string(Max);
        return false;
    }
    config.*Member = static_cast<std::remove_reference_t<decltype(config.*Member)>>(value);
    return true;
}

// a.b.c.d, each part a decimal number from 0 to 255, packed as the driver
// packs versions.
template <auto Member>
bool version_number(Config &config, std::string_view text, std::string &error)
{
    if (version::cert::parse_version(text, config.*Member))
        return true;
    error = "expects a version a.b.c.d, each part a decimal number from 0 to 255";
    return false;
}

// Stores the path as given, "none" included. A path cannot contain a comma, since the setting is
// split at commas first, but it may contain '=' because an item is split only at its first one.
bool state_path(Config &config, std::string_view text, std::string &error)
{
    if (text.empty()) {
        error = "expects a file path or none";
        return false;
    }
    config.state = std::string(text);
    return true;
}

bool clock_mode(Config &config, std::string_view text, std::string &error)
{
    if (text != "real" && text != "fast") {
        error = "expects real or fast";
        return false;
    }
    config.fast_clock = text == "fast";
    return true;
}

// The RS-422 port the emulated VTR is plugged into, or none.
bool vtr_port(Config &config, std::string_view text, std::string &error)
{
    uint64_t port;
    if (text == "none") {
        // Port numbers start at 0, so -1 stands for no port.
        config.vtr_port = -1;
    } else if (parse_number(text, 3, port)) {
        config.vtr_port = static_cast<int>(port);
    } else {
        error = "expects a port from 0 to 3 or none";
        return false;
    }
    return true;
}

// "C:J" with a card below kMaxCards and a jack below 16.
bool cable_end(std::string_view text, CableEnd &end)
{
    // Splits at the first colon, so "0:1:2" fails because "1:2" is not a number. The card is
    // checked against kMaxCards, not against the configured number of cards, as the cards key may
    // come later in the setting.
    size_t colon = text.find(':');
    uint64_t card, jack;
    if (colon == std::string_view::npos ||
        !parse_number(text.substr(0, colon), kMaxCards - 1, card) ||
        !parse_number(text.substr(colon + 1), 15, jack))
        return false;
    end = {static_cast<unsigned>(card), static_cast<unsigned>(jack)};
    return true;
}

// Reads cables joined by '+'. For example "0:0>1:1+1:0>0:1" stores two links, card 0 jack 0 to
// card 1 jack 1 and card 1 jack 0 to card 0 jack 1.
bool cable_map(Config &config, std::string_view text, std::string &error)
{
    // Marking the map custom and emptying it first makes a repeated key replace the earlier map
    // instead of adding to it. An empty value therefore acts like none: custom cabling without a
    // cable.
    config.cable_custom = true;
    config.cable_count = 0;
    if (text == "none")
        return true;
    while (!text.empty()) {
        size_t plus = text.find('+');
        std::string_view item = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        size_t arrow = item.find('>');
        CableLink link;
        // The full table is tested last but before the store below, so a 65th cable is refused and
        // never written past the array.
        if (arrow == std::string_view::npos || !cable_end(item.substr(0, arrow), link.output) ||
            !cable_end(item.substr(arrow + 1), link.input) || config.cable_count == kMaxCables) {
            error = "expects none or cables C:J>C:J joined by '+' (at most 64)";
            return false;
        }
        config.cables[config.cable_count++] = link;
    }
    return true;
}

// Builds the mask of removed units from their names. "lut1d+drx" sets bits 1 and 5, which gives
// 34; a name given twice changes nothing, and an empty value removes no unit.
bool render_units(Config &config, std::string_view text, std::string &error)
{
    config.render_removed = 0;
    while (!text.empty()) {
        size_t plus = text.find('+');
        std::string_view item = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        auto it = std::find(std::begin(kRenderUnitNames), std::end(kRenderUnitNames), item);
        if (it == std::end(kRenderUnitNames)) {
            error = "expects render units (matrix, lut1d, lut3d, debayer, scaler, drx, wipe, pop) "
                    "joined by '+'";
            return false;
        }
        // The bit is the name's position in kRenderUnitNames, so reordering that array changes
        // what each bit means to the readers of the mask.
        config.render_removed |= 1u << (it - std::begin(kRenderUnitNames));
    }
    return true;
}

// The direction is a template argument because a table entry is a plain function pointer and has
// no room for an extra parameter. Both directions write to the same config.net.
template <bool Sending>
bool net_endpoints(Config &config, std::string_view text, std::string &error)
{
    return parse_net_endpoints(text, Sending, config.net, error);
}

struct Key {
    std::string_view name;
    Setter set;
};

constexpr Key kKeys[] = {
    {"cards", number<&Config::cards, 1, kMaxCards>},
    {"devtype", number<&Config::devtype, 0, 0xffffffff>},
    {"trace", number<&Config::trace, 0, 0xffffffff>},
    {"state", state_path},
    {"cardversion", version_number<&Config::cardversion>},
    {"firmware", version_number<&Config::firmware>},
    {"firmwarekind", number<&Config::firmwarekind, 4, 9>},
    {"clock", clock_mode},
    {"dma_rate", number<&Config::dma_rate, 0, 0xffffffff>},
    {"lock_wait", number<&Config::lock_wait, 1, 86400>},
    {"cable", cable_map},
    {"norender", render_units},
    {"vtr", vtr_port},
    {"net_send", net_endpoints<true>},
    {"net_recv", net_endpoints<false>},
    {"net_channels", number<&Config::net_channels, 1, 16>},
    {"net_sdp", parse_net_sdp},
};

// A piece of the setting as an error message shows it: cut to a short
// prefix, so a huge value does not flood standard error.
std::string shown(std::string_view text)
{
    constexpr size_t kShownBytes = 64;
    return text.size() <= kShownBytes ? std::string(text)
                                      : std::string(text.substr(0, kShownBytes)) + "...";
}

// A fault key: its value is kept for the card the device opens.
bool fault_key(Config &config, std::string_view name, std::string_view text, std::string &error)
{
    // True means the name is a fault's, even when its value is refused; the caller tells the two
    // apart by whether `error` is empty. False leaves the name to be reported as unknown.
    Fault fault;
    if (!fault_by_name(name, fault))
        return false;
    uint64_t value;
    if (!parse_number(text, 0xffffffff, value)) {
        error = "ZAQ_VIRTUAL: " + shown(name) + "=" + shown(text) +
                ": expects a number from 0 to 4294967295";
        return true;
    }
    if (config.fault_count == kMaxFaultSettings) {
        error = "ZAQ_VIRTUAL: too many faults";
        return true;
    }
    // Settings are appended in the order given, so a fault named twice takes two of the
    // kMaxFaultSettings places.
    config.faults[config.fault_count++] = {static_cast<unsigned>(fault),
                                           static_cast<uint32_t>(value)};
    return true;
}

} // namespace

bool parse_config(const char *text, Config &config, std::string &error)
{
    // The reset drops whatever the caller's Config held. The default path is set here, before the
    // items are read, so that a state key can replace it.
    config = Config{};
    config.state = default_state_path();
    std::string_view rest = text ? std::string_view(text) : std::string_view{};
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // Empty items are skipped, so doubled, leading and trailing commas do no harm.
        if (item.empty())
            continue;
        size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            error = "ZAQ_VIRTUAL: '" + shown(item) + "' is not key=value";
            return false;
        }
        std::string_view name = item.substr(0, equals), value = item.substr(equals + 1);
        const Key *key = nullptr;
        for (const Key &candidate : kKeys)
            if (candidate.name == name)
                key = &candidate;
        if (!key) {
            if (fault_key(config, name, value, error)) {
                // A fault key with a good value leaves `error` as it was, so this test relies on
                // the caller passing in an empty string.
                if (!error.empty())
                    return false;
                continue;
            }
            error = "ZAQ_VIRTUAL: unknown key '" + shown(name) + "'";
            return false;
        }
        std::string why;
        if (!key->set(config, value, why)) {
            error = "ZAQ_VIRTUAL: " + shown(name) + "=" + shown(value) + ": " + why;
            return false;
        }
    }
    return true;
}

// The user id in the name gives each user a separate default board state.
std::string default_state_path()
{
    return "/dev/shm/zaqoem-virtual-" + std::to_string(getuid()) + ".state";
}

} // namespace kx::board
