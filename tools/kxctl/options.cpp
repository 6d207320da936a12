// kxctl option, query, mode, tc2asc, asc2tc.
#include "json.h"
#include "kxctl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace kxctl {

namespace {

struct Name {
    const char *name;
    int code;
};

constexpr Name kOptions[] = {
#define KX_OPTION_ROW(code, name) {#name, code},
#include <zaqoem/options.def>
#undef KX_OPTION_ROW
};

constexpr Name kQueries[] = {
#define KX_QUERY_ROW(code, name) {#name, code},
#include <zaqoem/queries.def>
#undef KX_QUERY_ROW
};

bool parse_int(const char *text, int &value)
{
    long long number;
    if (!parse_number(text, number) || number < INT32_MIN || number > UINT32_MAX)
        return false;
    value = static_cast<int>(static_cast<uint32_t>(number));
    return true;
}

constexpr const char kOptionPrefix[] = "KX_OPTION_";
constexpr const char kQueryPrefix[] = "KX_QUERY_";

// A code given as the constant's name or its name without the family's
// prefix (KX_OPTION_AUDIOCHANNELS or audiochannels), in any case, or as a
// number.
template <size_t N>
bool parse_code(const Name (&names)[N], const char *prefix, const char *text, int &code)
{
    const size_t skip = std::strlen(prefix);
    for (const Name &row : names)
        if (strcasecmp(row.name, text) == 0 ||
            (std::strncmp(row.name, prefix, skip) == 0 && strcasecmp(row.name + skip, text) == 0)) {
            code = row.code;
            return true;
        }
    return parse_int(text, code);
}

template <size_t N>
const char *name_of(const Name (&names)[N], int code)
{
    for (const Name &row : names)
        if (row.code == code)
            return row.name;
    return "?";
}

bool has_text(const char *text) { return text[0] != '?' || text[1] != '\0'; }

// One value, as "NAME = 2 (0x00000002) TEXT" or as a JSON object.
void print_value(const char *name, int code, int value, const char *text, bool json)
{
    if (json) {
        JsonObject object;
        object.add("name", name).add("code", code).add("value", value);
        if (has_text(text))
            object.add("text", text);
        object.print();
        return;
    }
    std::printf("%s = %d (0x%08x)", name, value, static_cast<unsigned>(value));
    if (has_text(text))
        std::printf(" %s", text);
    std::printf("\n");
}

// Every name of the table with its value on the board (or why there is none).
template <size_t N, typename Read>
int list_values(Context &context, const char *member, const Name (&names)[N], Read read, bool json)
{
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    std::vector<JsonObject> rows;
    for (const Name &row : names) {
        int value = 0;
        const int result = read(kx, row.code, value);
        if (json) {
            JsonObject object;
            object.add("name", row.name).add("code", row.code);
            if (result == KX_OK)
                object.add("value", value);
            else
                object.add("error", kx_geterrortext(result));
            rows.push_back(object);
        } else if (result == KX_OK) {
            std::printf("%-40s %d (0x%08x)\n", row.name, value, static_cast<unsigned>(value));
        } else {
            std::printf("%-40s %s\n", row.name, kx_geterrortext(result));
        }
    }
    kx_close(kx);
    if (json)
        JsonObject().add(member, rows).print();
    return kExitOk;
}

int option(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    if (argc == 2 && std::string(argv[1]) == "list")
        return list_values(
            context, "options", kOptions,
            [](kx_handle kx, int code, int &value) { return kx_option_get(kx, code, &value); }, json);
    bool get = argc == 3 && std::string(argv[1]) == "get";
    bool set = argc == 4 && std::string(argv[1]) == "set";
    int code = 0;
    int value = 0;
    if (!get && !set)
        return usage_error(context, "option takes get NAME|CODE or set NAME|CODE VALUE");
    if (!parse_code(kOptions, kOptionPrefix, argv[2], code))
        return usage_error(context, std::string("unknown option ") + argv[2]);
    if (set && !parse_int(argv[3], value))
        return usage_error(context, std::string("not a number: ") + argv[3]);
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int result = set ? kx_option_set(kx, code, value) : kx_option_get(kx, code, &value);
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, set ? "option set" : "option get", result);
    if (get)
        print_value(name_of(kOptions, code), code, value, kx_option_value2string(nullptr, code, value), json);
    return kExitOk;
}

int query(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    int code = 0;
    int par = 0;
    if (argc == 2 && std::string(argv[1]) == "list")
        return list_values(
            context, "queries", kQueries,
            [](kx_handle kx, int code, int &value) { return kx_query(kx, code, 0, &value); }, json);
    if (argc < 2 || argc > 3)
        return usage_error(context, "query takes NAME|CODE and an optional parameter, or list");
    if (!parse_code(kQueries, kQueryPrefix, argv[1], code))
        return usage_error(context, std::string("unknown query ") + argv[1]);
    if (argc == 3 && !parse_int(argv[2], par))
        return usage_error(context, std::string("not a number: ") + argv[2]);
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int value = 0;
    int result = kx_query(kx, code, par, &value);
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "query", result);
    print_value(name_of(kQueries, code), code, value, kx_query_value2string(nullptr, code, value), json);
    return kExitOk;
}

// The board's rasters, by their position in its table: the mode word of
// each (its raster index: 8-bit 4:2:2, field storage), name and raster.
int mode_list(Context &context, bool json)
{
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int count = 0;
    kx_raster_info raster{};
    int result = kx_raster_status(kx, 0, &raster, sizeof raster, &count, 0);
    std::vector<JsonObject> rows;
    if (!json && result == KX_OK)
        std::printf("%-10s %-20s %-10s %-9s %s\n", "mode", "name", "raster", "rate", "bits");
    for (int position = 0; result == KX_OK && position < count; ++position) {
        if (position > 0)
            result = kx_raster_status(kx, unsigned(position), &raster, sizeof raster, nullptr, 0);
        if (result != KX_OK)
            break;
        raster.name[sizeof raster.name - 1] = '\0';
        const bool interlaced = raster.interlace == 2;
        const double rate = raster.fractional ? raster.fps * 1000.0 / 1001.0 : raster.fps;
        if (json) {
            JsonObject row;
            row.add("mode", raster.rasterid).add("name", raster.name).add("xsize", raster.xsize);
            row.add("ysize", raster.ysize).add("fps", raster.fps).add("fractional", raster.fractional != 0);
            row.add("interlaced", interlaced).add("segmented", raster.segmented != 0);
            row.add("bits", raster.bitdepth);
            rows.push_back(row);
        } else {
            char size[24], frequency[24];
            std::snprintf(size, sizeof size, "%ux%u", raster.xsize, raster.ysize);
            std::snprintf(frequency, sizeof frequency, "%.5g%s", rate,
                          interlaced         ? "i"
                          : raster.segmented ? "psf"
                                             : "p");
            std::printf("0x%08x %-20s %-10s %-9s %u\n", raster.rasterid, raster.name, size, frequency, raster.bitdepth);
        }
    }
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "mode list", result);
    if (json)
        JsonObject().add("modes", rows).print();
    return kExitOk;
}

int mode(Context &context, int argc, char **argv)
{
    const bool json = take_flag(argc, argv, "--json");
    if (argc == 2 && std::string(argv[1]) == "list")
        return mode_list(context, json);
    int word = 0;
    if (argc != 2 || !parse_int(argv[1], word))
        return usage_error(context, "mode takes one video mode word, or list");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    int result = kx_videomode(kx, word);
    int xsize = 0, ysize = 0, fps = 0, interlace = 0;
    if (result == KX_OK)
        for (auto [code, value] :
             {std::pair{KX_QUERY_RASTER_XSIZE, &xsize}, std::pair{KX_QUERY_RASTER_YSIZE, &ysize},
              std::pair{KX_QUERY_RASTER_FPS, &fps}, std::pair{KX_QUERY_RASTER_INTERLACE, &interlace}})
            if (result == KX_OK)
                result = kx_query(kx, code, 0, value);
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "mode", result);
    if (json)
        JsonObject()
            .add("mode", static_cast<unsigned>(word))
            .add("xsize", xsize)
            .add("ysize", ysize)
            .add("fps", fps)
            .add("interlaced", interlace == 2)
            .print();
    else
        std::printf("%dx%d %d%s\n", xsize, ysize, fps, interlace == 2 ? "i" : "p");
    return kExitOk;
}

int tc2asc(Context &context, int argc, char **argv)
{
    int word = 0;
    if (argc != 2 || !parse_int(argv[1], word))
        return usage_error(context, "tc2asc takes one timecode word");
    char text[KX_TIMECODE_TEXTSIZE];
    kx_tc2asc(nullptr, static_cast<uint32_t>(word), text, sizeof text);
    std::printf("%s\n", text);
    return kExitOk;
}

int asc2tc(Context &context, int argc, char **argv)
{
    uint32_t word = 0;
    if (argc != 2)
        return usage_error(context, "asc2tc takes one timecode text");
    if (!parse_timecode(argv[1], word))
        return usage_error(context, std::string("asc2tc: ") + argv[1] + " is no timecode HH:MM:SS:FF");
    std::printf("0x%08x\n", word);
    return kExitOk;
}

const Registration commands{
    {"option", "get|set NAME|CODE [VALUE] | list [--json]",
     "read, set or list options (KX_OPTION_SYNCMODE or syncmode)", option},
    {"query", "NAME|CODE [PAR] | list [--json]", "read a query, or list them all with their values", query},
    {"mode", "MODE | list [--json]", "set a video mode word and print its raster; list the modes", mode,
     "  MODE   a video mode word: the raster index (low 13 bits) with the sample\n"
     "         format and storage bits (kxctl geometry MODE shows its layout)\n"
     "  list   every raster of the board: its mode word (4:2:2 in 8 bits), name,\n"
     "         size, rate (i interlaced, p progressive, psf segmented) and bits\n"},
    {"tc2asc", "WORD", "print the text of a timecode word", tc2asc},
    {"asc2tc", "TEXT", "print the timecode word of a text", asc2tc},
};

} // namespace

} // namespace kxctl
