// kxctl frame put/get, capture, geometry: frames of the board's frame store
// as raw files in any packing or as PNG pictures, a captured frame as a
// picture, and the storage geometry of a video mode.
#include "kxctl.h"
#include "files.h"
#include "json.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kxctl {

namespace {

// Bytes of `components` components in the packing of a data size.
size_t packed_bytes(int datasize, size_t components)
{
    // The two tables describe one group of each data size: its bytes, and the components they
    // hold. For 1920 x 1080 there are 4147200 components: size 0 (1 byte for 1) gives 4147200
    // bytes, size 5 (4 for 3) 5529600, size 8 (3 for 2) 6220800. The index is not checked here;
    // parse_frame_args keeps it within 0-11.
    static constexpr unsigned kBytes[12] = {1, 2, 2, 4, 4, 4, 4, 4, 3, 4, 4, 3};
    static constexpr unsigned kComponents[12] = {1, 1, 1, 1, 1, 3, 3, 3, 2, 3, 3, 2};
    // Multiplying first leaves one division at the end, so only an incomplete last group is cut
    // off.
    return components * kBytes[datasize] / kComponents[datasize];
}

// 8-bit 4:2:2 (Cb Y Cr Y) and RGB, with the limited-range matrices: BT.709
// above 960 pixels, BT.601 below, as the boards store video.
struct Matrix {
    // Weights of red and blue in luma; the converters derive green's as 1 - kr - kb, so the three
    // add up to 1.
    double kr, kb;
};
// A type of 0 or more decides alone and the width is ignored; the default of -1 falls back to the
// width, where 960 itself still gives BT.601.
Matrix matrix_for(uint32_t xsize, int type = -1)
{
    const bool hd = type == KX_MATRIXTYPE_274FULL || type == KX_MATRIXTYPE_274HEAD || (type < 0 && xsize > 960);
    return hd ? Matrix{0.2126, 0.0722} : Matrix{0.299, 0.114};
}

// Rounds before clamping, so 254.6 becomes 255 and -3 becomes 0; without the clamp the cast would
// wrap such overshoots round.
uint8_t clip(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// `full`: components span 0-255 (luma) and 1-255 around 128 (chroma)
// instead of 16-235 and 16-240.
std::vector<uint8_t> yuv_to_rgb(const std::vector<uint8_t> &yuv, uint32_t xsize, uint32_t ysize, Matrix m, bool full)
{
    std::vector<uint8_t> rgb(size_t{xsize} * ysize * 3);
    const double kg = 1 - m.kr - m.kb;
    // Limited range is stretched to the full one: luma 235 becomes (235 - 16) * 255 / 219 = 255,
    // and chroma 240 becomes 112 * 255 / 224 = 127.5.
    const double luma_scale = full ? 1.0 : 255.0 / 219, chroma_scale = full ? 1.0 : 255.0 / 224;
    const double luma_offset = full ? 0 : 16;
    for (size_t pixel = 0; pixel < size_t{xsize} * ysize; ++pixel) {
        // Two neighbouring pixels share four bytes. Pixels 6 and 7 both start at byte 12 and take
        // Cb from 12 and Cr from 14, but their own lumas from 13 and 15.
        const size_t pair = pixel / 2 * 4;
        const double y = (yuv[pair + 1 + (pixel % 2) * 2] - luma_offset) * luma_scale;
        const double cb = (yuv[pair] - 128.0) * chroma_scale, cr = (yuv[pair + 2] - 128.0) * chroma_scale;
        const double r = y + 2 * (1 - m.kr) * cr;
        const double b = y + 2 * (1 - m.kb) * cb;
        // Green is what remains of luma after the red and blue shares. It uses r and b before
        // clipping; clipped values would shift green wherever one of them overshoots.
        const double g = (y - m.kr * r - m.kb * b) / kg;
        rgb[pixel * 3] = clip(r);
        rgb[pixel * 3 + 1] = clip(g);
        rgb[pixel * 3 + 2] = clip(b);
    }
    return rgb;
}

// The pixel pairs' B G0 R G1 of the RGB capture types.
std::vector<uint8_t> pairs_to_rgb(const std::vector<uint8_t> &pairs, uint32_t xsize, uint32_t ysize)
{
    std::vector<uint8_t> rgb(size_t{xsize} * ysize * 3);
    // Only the order of bytes changes, with no matrix or range scaling: both pixels of a pair
    // repeat its red and blue, and each has its own green.
    for (size_t pixel = 0; pixel < size_t{xsize} * ysize; ++pixel) {
        const size_t pair = pixel / 2 * 4;
        rgb[pixel * 3] = pairs[pair + 2];
        rgb[pixel * 3 + 1] = pairs[pair + 1 + (pixel % 2) * 2];
        rgb[pixel * 3 + 2] = pairs[pair];
    }
    return rgb;
}

std::vector<uint8_t> rgb_to_yuv(const std::vector<uint8_t> &rgb, uint32_t xsize, uint32_t ysize, Matrix m)
{
    std::vector<uint8_t> yuv(size_t{xsize} * ysize * 2);
    const double kg = 1 - m.kr - m.kb;
    // Luma stays in the 0-255 scale of the RGB input; the 219 and 224 factors further down bring
    // the results into limited range.
    auto luma = [&](size_t p) { return m.kr * rgb[p * 3] + kg * rgb[p * 3 + 1] + m.kb * rgb[p * 3 + 2]; };
    for (size_t pixel = 0; pixel + 1 < size_t{xsize} * ysize + 1; pixel += 2) {
        const size_t right = std::min(pixel + 1, size_t{xsize} * ysize - 1);
        const double y0 = luma(pixel), y1 = luma(right);
        // Chroma is stored once a pair, so it comes from the mean colour of both pixels. Luma is
        // linear in RGB, so the mean of y0 and y1 is the luma of that mean colour.
        const double r = (rgb[pixel * 3] + rgb[right * 3]) / 2.0;
        const double b = (rgb[pixel * 3 + 2] + rgb[right * 3 + 2]) / 2.0;
        const double y = (y0 + y1) / 2;
        const size_t at = pixel * 2;
        // With the BT.709 weights the blue bar (0, 0, 191) has luma 13.79, which gives Cb 212, Y
        // 28 and Cr 120. Grey has b and r equal to y, so both chroma values stay at 128.
        yuv[at] = clip(128 + (b - y) / (2 * (1 - m.kb)) * 224 / 255);
        yuv[at + 1] = clip(16 + y0 * 219 / 255);
        yuv[at + 2] = clip(128 + (r - y) / (2 * (1 - m.kr)) * 224 / 255);
        if (at + 3 < yuv.size())
            yuv[at + 3] = clip(16 + y1 * 219 / 255);
    }
    return yuv;
}

// Pictures cross the interface as 16-bit little-endian components, into
// which every stored packing converts and from which all but two convert:
// 8-bit components widened, or narrowed back to their high bytes.
std::vector<uint8_t> widen(const std::vector<uint8_t> &bytes)
{
    // The vector starts zeroed and only the high bytes are filled, so 0xB4 becomes the bytes 00
    // B4, the little-endian word 0xB400.
    std::vector<uint8_t> words(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[2 * i + 1] = bytes[i];
    return words;
}

std::vector<uint8_t> narrow(const std::vector<uint8_t> &words)
{
    // Low bytes are dropped, not rounded: 0xB4FF gives 0xB4. Words made by widen come back
    // unchanged.
    std::vector<uint8_t> bytes(words.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = words[2 * i + 1];
    return bytes;
}

// 75 % colour bars as 8-bit RGB: white, yellow, cyan, green, magenta, red,
// blue, black.
std::vector<uint8_t> colour_bars(uint32_t xsize, uint32_t ysize)
{
    static constexpr uint8_t kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    std::vector<uint8_t> rgb(size_t{xsize} * ysize * 3);
    // The column picks the bar as x * 8 / xsize: at width 1920, columns 0-239 give bar 0, column
    // 240 starts bar 1 and column 1919 falls in bar 7. A width that 8 doesn't divide yields bars
    // that differ by a pixel, and the index never passes 7.
    for (uint32_t y = 0; y < ysize; ++y)
        for (uint32_t x = 0; x < xsize; ++x)
            std::memcpy(&rgb[(size_t{y} * xsize + x) * 3], kBars[uint64_t{x} * 8 / xsize], 3);
    return rgb;
}

struct FrameArgs {
    int frame = 0;
    // Points into argv and isn't owned here.
    const char *file = nullptr;
    int datasize = KX_DATASIZE_8BIT;
};

// FRAME FILE [--packing N]
bool parse_frame_args(Context &context, int argc, char **argv, FrameArgs &args, int &exit)
{
    long long number;
    // argv[0] is the command and argv[1] put or get, so 4 arguments are the plain form and 6 the
    // one with --packing, which has to come last. On failure exit receives the usage error's code;
    // on success it is left alone.
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--packing") == 0)) {
        exit = usage_error(context, "frame takes put|get FRAME FILE [--packing N]");
        return false;
    }
    // The upper bound keeps the later cast to int from changing the number.
    if (!parse_number(argv[2], number) || number < 0 || number > INT32_MAX) {
        exit = usage_error(context, std::string("not a frame number: ") + argv[2]);
        return false;
    }
    args.frame = static_cast<int>(number);
    args.file = argv[3];
    if (argc == 6) {
        // 11 is the last index of the tables in packed_bytes; a wider range here needs longer
        // tables there.
        if (!parse_number(argv[5], number) || number < 0 || number > 11) {
            exit = usage_error(context, std::string("not a data size 0-11: ") + argv[5]);
            return false;
        }
        args.datasize = static_cast<int>(number);
    }
    return true;
}

bool frame_size(kx_handle kx, uint32_t &xsize, uint32_t &ysize, int &result)
{
    int x = 0, y = 0;
    // The second query runs only if the first succeeded, so result holds the code of the one that
    // failed, and the caller's sizes are then left untouched.
    if ((result = kx_query(kx, KX_QUERY_RASTER_XSIZE, 0, &x)) != KX_OK ||
        (result = kx_query(kx, KX_QUERY_RASTER_YSIZE, 0, &y)) != KX_OK)
        return false;
    xsize = static_cast<uint32_t>(x);
    ysize = static_cast<uint32_t>(y);
    return true;
}

int frame_put(Context &context, kx_handle kx, const FrameArgs &args, uint32_t xsize, uint32_t ysize)
{
    // 4:2:2 has two components a pixel: a luma of its own and one of the pair's two chroma values.
    const size_t components = size_t{xsize} * ysize * 2;
    std::vector<uint8_t> data;
    int datasize = args.datasize;
    // The word pattern is tested before the file name is used, so a raw file of exactly that name
    // needs a path such as ./pattern.
    const bool pattern = std::strcmp(args.file, "pattern") == 0;
    if (pattern || is_png(args.file)) {
        std::vector<uint8_t> rgb;
        std::string error;
        if (pattern)
            rgb = colour_bars(xsize, ysize);
        else if (!read_png(args.file, xsize, ysize, rgb, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", context.program, args.file, error.c_str());
            return kExitFailed;
        }
        // Pictures and bars go to the board as 16-bit words, so the data size is replaced to match
        // the buffer and --packing has no effect on them.
        data = widen(rgb_to_yuv(rgb, xsize, ysize, matrix_for(xsize)));
        datasize = KX_DATASIZE_16BIT_LITTLE;
    } else {
        std::string error;
        if (!read_file(args.file, data, error)) {
            std::fprintf(stderr, "%s: frame put: cannot read %s: %s\n", context.program, args.file, error.c_str());
            return kExitFailed;
        }
        // A raw file has no header to describe it, so its length is the one check that it fits the
        // raster and packing. At 1920 x 1080 in data size 0 it must hold exactly 4147200 bytes.
        const size_t expected = packed_bytes(datasize, components);
        if (data.size() != expected) {
            std::fprintf(stderr, "%s: frame put: %s holds %zu bytes, a frame %zu\n", context.program, args.file,
                         data.size(), expected);
            return kExitFailed;
        }
    }
    int result = kx_host2kx(kx, data.data(), static_cast<int>(data.size()), static_cast<int>(xsize),
                            static_cast<int>(ysize), args.frame, 1, KX_TYPE_FRAME | datasize);
    return result == KX_OK ? kExitOk : fail(context, "frame put", result);
}

int frame_get(Context &context, kx_handle kx, const FrameArgs &args, uint32_t xsize, uint32_t ysize)
{
    const bool png = is_png(args.file);
    // A PNG is always fetched as 16-bit little-endian, the form narrow expects, whatever --packing
    // says; a raw file keeps the requested packing.
    const int datasize = png ? KX_DATASIZE_16BIT_LITTLE : args.datasize;
    std::vector<uint8_t> data(packed_bytes(datasize, size_t{xsize} * ysize * 2));
    int result = kx_kx2host(kx, data.data(), static_cast<int>(data.size()), static_cast<int>(xsize),
                            static_cast<int>(ysize), args.frame, 1, KX_TYPE_FRAME | datasize);
    if (result != KX_OK)
        return fail(context, "frame get", result);
    std::string error;
    // The PNG path undoes frame_put's conversion: same matrix by width, limited range, high bytes
    // only. A raw file gets the board's bytes as they are.
    bool written = png ? write_png(args.file, yuv_to_rgb(narrow(data), xsize, ysize, matrix_for(xsize), false), xsize,
                                   ysize, error)
                       : write_file(args.file, data, error);
    if (!written) {
        std::fprintf(stderr, "%s: frame get: cannot write %s: %s\n", context.program, args.file, error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int frame(Context &context, int argc, char **argv)
{
    const bool put = argc >= 2 && std::strcmp(argv[1], "put") == 0;
    const bool get = argc >= 2 && std::strcmp(argv[1], "get") == 0;
    if (!put && !get)
        return usage_error(context, "frame takes put|get FRAME FILE [--packing N]");
    FrameArgs args;
    int exit = kExitOk;
    // Arguments are parsed before the board is opened, so a bad command line never reaches it and
    // there is nothing to close.
    if (!parse_frame_args(context, argc, argv, args, exit))
        return exit;
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    uint32_t xsize = 0, ysize = 0;
    int result;
    // When this returns false, result holds the query's error; either way control reaches the
    // kx_close below.
    if (!frame_size(kx, xsize, ysize, result))
        exit = fail(context, "frame", result);
    else
        exit = put ? frame_put(context, kx, args, xsize, ysize) : frame_get(context, kx, args, xsize, ysize);
    kx_close(kx);
    return exit;
}

int capture(Context &context, int argc, char **argv)
{
    if (argc != 2 || !is_png(argv[1]))
        return usage_error(context, "capture takes one FILE.png");
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    kx_capture_status_info status{};
    int result = kx_capture_status(kx, &status);
    // Sized before result is looked at; status starts zeroed, and the capture is skipped if the
    // status call failed.
    std::vector<uint8_t> data(status.buffersize);
    kx_capture_info info{};
    if (result == KX_OK)
        result = kx_captureex(kx, data.data(), static_cast<int>(data.size()), &info, 1, 0, nullptr);
    // From here on only data and info are used, so the board is closed once, ahead of all the
    // later returns.
    kx_close(kx);
    if (result != KX_OK)
        return fail(context, "capture", result);
    // The converters take 2 bytes a pixel and don't check the buffer's length, so the reported
    // size is tested first. Widening to size_t before multiplying keeps the product out of 32-bit
    // arithmetic.
    if (size_t{info.xsize} * info.ysize * 2 > data.size()) {
        std::fprintf(stderr, "%s: capture: %u x %u does not fit its buffer\n", context.program, info.xsize, info.ysize);
        return kExitFailed;
    }
    const int type = static_cast<int>(info.matrixtype);
    std::vector<uint8_t> rgb;
    // Both RGB types are only reordered, never stretched. For the rest, the type chooses the
    // matrix and, separately, whether the components already span the full range.
    if (type == KX_MATRIXTYPE_RGBFULL || type == KX_MATRIXTYPE_RGBHEAD)
        rgb = pairs_to_rgb(data, info.xsize, info.ysize);
    else
        rgb = yuv_to_rgb(data, info.xsize, info.ysize, matrix_for(info.xsize, type),
                         type == KX_MATRIXTYPE_601FULL || type == KX_MATRIXTYPE_274FULL);
    std::string error;
    if (!write_png(argv[1], rgb, info.xsize, info.ysize, error)) {
        std::fprintf(stderr, "%s: capture: cannot write %s: %s\n", context.program, argv[1], error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int geometry(Context &context, int argc, char **argv)
{
    // Taken before the count check, which then expects the mode word alone.
    const bool json = take_flag(argc, argv, "--json");
    long long number;
    // The range covers a 32-bit word written as signed or unsigned: -1 and 4294967295 pass the
    // cast below as the same bits.
    if (argc != 2 || !parse_number(argv[1], number) || number < INT32_MIN || number > UINT32_MAX)
        return usage_error(context, "geometry takes one video mode word");
    kx_storage_info s;
    // Asked with a null handle and the offline flag, so this command opens no board.
    int result = kx_storage_status(nullptr, static_cast<int>(static_cast<uint32_t>(number)), nullptr, &s, sizeof s,
                                   KX_STORAGE_OFFLINE);
    // KX_ERROR_PROGRAM doesn't stop here: the fields are still printed, and the check at the end
    // then reports the error and sets the exit code.
    if (result != KX_OK && result != KX_ERROR_PROGRAM)
        return fail(context, "geometry", result);
    struct Field {
        const char *name;
        long long value;
        bool hex = false;
    };
    // The order of rows is the order of output in both forms, and the names serve as JSON keys, so
    // renaming one changes what scripts read.
    const Field fields[] = {
        {"mode", s.mode, true},
        {"xsize", s.xsize},
        {"ysize", s.ysize},
        {"vfps", s.vfps},
        {"vinterlace", s.vinterlace},
        {"dropframe", s.dropframe},
        {"fieldorder", s.fieldorder},
        {"storagefields", s.storagefields},
        {"bottomup", s.bottomup},
        {"colormode", s.colormode},
        {"rgbformat", s.rgbformat},
        {"matrixclass", s.matrixclass},
        {"rasterclass", s.rasterclass},
        {"layout", s.layout},
        {"components", s.components},
        {"bitspercomponent", s.bitspercomponent},
        {"packingvariant", s.packingvariant},
        {"sampleformat", s.sampleformat, true},
        {"groupbytes", s.groupbytes},
        {"grouppixels", s.grouppixels},
        {"offset0", s.offset[0]},
        {"offset1", s.offset[1]},
        {"offset2", s.offset[2]},
        {"offset3", s.offset[3]},
        {"increment0", s.increment[0]},
        {"increment1", s.increment[1]},
        {"increment2", s.increment[2]},
        {"increment3", s.increment[3]},
        {"pixelalignment", s.pixelalignment},
        {"storagexsize", s.storagexsize},
        {"storageysize", s.storageysize},
        {"linesize", s.linesize},
        {"pitch1", s.pitch[0]},
        {"pitch2", s.pitch[1]},
        {"fieldoffset1", s.fieldoffset[0]},
        {"fieldoffset2", s.fieldoffset[1]},
        {"fieldsize1", s.fieldsize[0]},
        {"fieldsize2", s.fieldsize[1]},
        {"buffersize", s.buffersize},
    };
    JsonObject object;
    for (const Field &field : fields)
        if (json)
            object.add(field.name, field.value);
        else
            std::printf(field.hex ? "%-17s 0x%08llx\n" : "%-17s %lld\n", field.name, field.value);
    if (json)
        object.print();
    if (result != KX_OK)
        return fail(context, "geometry", result);
    return kExitOk;
}

const Registration commands{
    {"frame", "put|get FRAME FILE [--packing N]", "write or read a stored frame (raw, PNG, or put pattern)", frame,
     "  put FRAME FILE|pattern   write stored frame FRAME from a raw file, a .png\n"
     "                           picture of the frame's size, or colour bars\n"
     "  get FRAME FILE           read it into a raw file or a .png picture\n"
     "  --packing N              the raw file's data size (default 0: 8-bit 4:2:2)\n"},
    {"capture", "FILE.png", "capture what the output shows as a picture", capture},
    {"geometry", "MODE [--json]", "the storage geometry of a video mode word, field by field", geometry},
};

} // namespace

} // namespace kxctl
