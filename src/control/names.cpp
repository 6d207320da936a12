// Option and query names, and the texts of some option and query values.
#include "control/names.h"

#include "zaqoem/options.h"

#include <array>
#include <cstdint>

namespace kx::control {

namespace {

constexpr char kUnnamed[] = "?";

// Name tables indexed by code, built from the same lists as the constants.
constexpr int kNamedCodes = 256;
using NameTable = std::array<const char *, kNamedCodes>;

constexpr NameTable option_names()
{
    NameTable names{};
#define KX_OPTION_ROW(code, name) names[code] = #name;
#include "zaqoem/options.def"
#undef KX_OPTION_ROW
    return names;
}

constexpr NameTable query_names()
{
    NameTable names{};
#define KX_QUERY_ROW(code, name) names[code] = #name;
#include "zaqoem/queries.def"
#undef KX_QUERY_ROW
    return names;
}

constexpr NameTable kOptionNames = option_names();
constexpr NameTable kQueryNames = query_names();

const char *lookup(const NameTable &names, int code)
{
    if (code < 0 || code >= kNamedCodes || !names[static_cast<size_t>(code)])
        return kUnnamed;
    return names[static_cast<size_t>(code)];
}

struct ValueText {
    uint32_t value;
    const char *text;
};

template <size_t N>
const char *text_of(const ValueText (&rows)[N], uint32_t value)
{
    for (const ValueText &row : rows)
        if (row.value == value)
            return row.text;
    return kUnnamed;
}

constexpr ValueText kInputPorts[] = {
    {0, "sdi"}, {1, "analog"}, {2, "sdi2"}, {3, "dvi"}, {4, "sdi3"}};
constexpr ValueText kOutputPorts[] = {{0, "default"}, {1, "swapped"}, {2, "mirror"}};
constexpr ValueText kDviOutputs[] = {
    {0x00, "dvi8"},        {0x01, "dvi12"},        {0x02, "dvi16"},
    {0x10, "dvi8 stereo"}, {0x11, "dvi12 stereo"}, {0x12, "dvi16 stereo"},
};
constexpr ValueText kMainOutputs[] = {{0, "sdi"}, {1, "dvi"}, {2, "hdmi"}};
constexpr ValueText kIoSpeeds[] = {{1, "1.5GBit"}, {2, "3GBit/A"}, {3, "3GBit/B"}, {4, "SDTV"}};
constexpr ValueText kCroppingModes[] = {{0, "default"}, {1, "head"}, {2, "full"}};
constexpr ValueText kRoutings[] = {
    {0x00000, "default"},
    {0x10000, "3dsource"},
    {0x10001, "3dsource leftright"},
    {0x10002, "3dsource topbottom"},
    {0x10003, "3dsource interlace"},
    {0x20000, "3dstream"},
    {0x20001, "3dstream framepacking"},
};
constexpr int kOptionRouting = 220;

constexpr ValueText kQueryTexts[] = {
    {KX_QUERY_VERSION_ZAQOEM, "Zaqoem"},
    {KX_QUERY_VERSION_DRIVER, "Driver"},
    {KX_QUERY_TEMPERATURE, "Temperature"},
    {KX_QUERY_VOLTAGE_1V5, "1.5V"},
    {KX_QUERY_VOLTAGE_2V5, "2.5V"},
    {KX_QUERY_VOLTAGE_3V3, "3.3V"},
    {KX_QUERY_VOLTAGE_5V0, "5.0V"},
    {KX_QUERY_VOLTAGE_12V0, "12.0V"},
    {KX_QUERY_FANSPEED, "Fanspeed"},
    {171, "1.2V"},
    {172, "1.8V"},
    {173, "2.3V"},
};

// The board models by model number; 0 is a board that did not say.
constexpr const char *kModelNames[] = {
    "Unknown",       "Zaqoem SD",     "Zaqoem HD",      "Zaqoem HD Duo",
    "Zaqoem 2K",     "Zaqoem 2K Duo", "Zaqoem Network", "Zaqoem 4K",
    "Zaqoem 4K Duo", "Zaqoem Quad",   "Zaqoem Mobile",
};

const char *model_name(int model)
{
    if (model < 0 || static_cast<size_t>(model) >= std::size(kModelNames))
        return "Unknown card";
    return kModelNames[model];
}

} // namespace

const char *option_name(int code) { return lookup(kOptionNames, code); }
const char *query_name(int code) { return lookup(kQueryNames, code); }

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API const char *kx_option_value2string(kx_handle, int option, int value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    switch (option) {
    case KX_OPTION_INPUTPORT: return text_of(kInputPorts, bits);
    case KX_OPTION_OUTPUTPORT: return text_of(kOutputPorts, bits);
    case KX_OPTION_DVI_OUTPUT: return text_of(kDviOutputs, bits & 0x1f);
    case KX_OPTION_MAINOUTPUT: return text_of(kMainOutputs, bits & 0xff);
    case KX_OPTION_IOSPEED: return text_of(kIoSpeeds, bits);
    case KX_OPTION_CROPPINGMODE: return text_of(kCroppingModes, bits);
    case kOptionRouting: return text_of(kRoutings, bits & 0xffffff);
    }
    return kUnnamed;
}

extern "C" KX_API const char *kx_query_value2string(kx_handle handle, int query, int value)
{
    switch (query) {
    case KX_QUERY_DEVTYPE: return model_name(value);
    case KX_QUERY_INPUTPORT: return kx_option_value2string(handle, KX_OPTION_INPUTPORT, value);
    case KX_QUERY_OUTPUTPORT: return kx_option_value2string(handle, KX_OPTION_OUTPUTPORT, value);
    }
    return text_of(kQueryTexts, static_cast<uint32_t>(query));
}
