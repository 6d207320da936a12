#include "core/setup.h"

#include "zaqoem/core.h"
#include "zaqoem/errors.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace kx::core {

namespace {

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The decimal value of an option: an optional sign and digits, up to the
// next option, in the range of an int. Anything else (trailing text, no
// digits, a number too large) names no number and is refused, rather than
// read as some other one.
std::optional<int32_t> decimal(std::string_view value)
{
    const std::string_view text = value.substr(0, value.find(','));
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > int64_t{INT_MAX} + 1)
            return std::nullopt;
    }
    const int64_t number = negative ? -magnitude : magnitude;
    if (number > INT_MAX)
        return std::nullopt;
    return static_cast<int32_t>(number);
}

struct OpenTypeName {
    std::string_view name;
    uint32_t open_type;
};

constexpr OpenTypeName kOpenTypes[] = {
    {"input", KX_OPENTYPE_INPUT},     {"output", KX_OPENTYPE_OUTPUT},
    {"noio", KX_OPENTYPE_NOIO},       {"default", KX_OPENTYPE_DEFAULT},
    {"capture", KX_OPENTYPE_CAPTURE}, {"waitforclose", KX_OPENTYPE_WAITFORCLOSE},
};

// The value stands at a fixed place behind the name and one character (the
// "="); an option that ends before it has an empty value.
std::string_view value_after(std::string_view option, size_t name_length)
{
    return name_length + 1 <= option.size() ? option.substr(name_length + 1) : std::string_view{};
}

} // namespace

int parse_setup_text(const char *text, Setup &out)
{
    std::string_view setup = text ? std::string_view(text) : std::string_view{};
    out.card = 0;
    if (setup.empty())
        return KX_OK;
    if (starts_with(setup, "TLX"))
        out.family = Family::second;
    else if (!starts_with(setup, "PCI"))
        return KX_ERROR_KXOPENSTRING;

    size_t position = 3;
    while (position < setup.size() && setup[position] == ',') {
        std::string_view option = setup.substr(position + 1);
        if (starts_with(option, "card")) {
            std::optional<int32_t> card = decimal(value_after(option, 4));
            if (!card)
                return KX_ERROR_KXOPENSTRING;
            out.card = *card;
        } else if (starts_with(option, "channel")) {
            std::optional<int32_t> channel = decimal(value_after(option, 7));
            if (!channel)
                return KX_ERROR_KXOPENSTRING;
            out.channel = *channel == INT_MAX ? INT_MAX : *channel + 1;
        } else if (starts_with(option, "type")) {
            std::string_view value = value_after(option, 4);
            const OpenTypeName *match = nullptr;
            for (const OpenTypeName &type : kOpenTypes) {
                if (starts_with(value, type.name)) {
                    match = &type;
                    break;
                }
            }
            if (!match)
                return KX_ERROR_KXOPENSTRING;
            out.open_type = match->open_type;
        } else if (starts_with(option, "openprogram")) {
            std::optional<int32_t> program = decimal(value_after(option, 11));
            if (!program)
                return KX_ERROR_KXOPENSTRING;
            out.open_program = static_cast<uint32_t>(*program) | KX_OPENPROGRAM_ANY;
        } else {
            return KX_ERROR_KXOPENSTRING;
        }
        size_t next = setup.find(',', position + 1);
        if (next == std::string_view::npos)
            break;
        position = next;
    }
    return KX_OK;
}

int parse_setup(const char *setup, Setup &out)
{
    const char *chosen = (setup && *setup) ? setup : nullptr;
    if (!chosen) {
        const char *tarvex = std::getenv("TARVEX");
        if (tarvex && *tarvex)
            chosen = tarvex;
    }
    const char *command = std::getenv("QUORBEX_CMD");
    if (command && *command) {
        std::string_view value(command);
        bool transport_name = starts_with(value, "SHM") || starts_with(value, "TCPIP") ||
                              starts_with(value, "ETHER") || starts_with(value, "SCSI") ||
                              starts_with(value, "ASPI");
        if (!transport_name && !chosen)
            chosen = command;
    }
    return parse_setup_text(chosen, out);
}

} // namespace kx::core
