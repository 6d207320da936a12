// kxctl render JOBFILE IN OUT: runs a small render job, described in text
// one step per line, on a raw image file and writes the result.
//
//   matrix bt709-to-bt601 | bt601-to-bt709 | identity | c0 .. c8 o0 o1 o2
//   lut1d FILE      a 1D table in one of the layouts the unit takes
//   lut3d FILE      a 3D lattice of 16-bit values
//   scale WxH
//
// Lines starting with '#' and empty lines are skipped. IN and OUT are raw
// images of the format, or PNG pictures (8-bit RGB) named *.png.
#include "kxctl.h"
#include "files.h"
#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kxctl {

namespace {

// Matrices on Y'CbCr with centred chroma, between the two colorimetries.
constexpr double kBt709To601[12] = {1, 0.101579, 0.196076, 0, 0.989854, -0.110653, 0, -0.072453, 0.983398, 0, 0, 0};
// The inverse of the matrix above to within rounding. Both hold nine coefficients row by row, then
// three offsets. The first column is 1, 0, 0, so a grey pixel, whose chroma is 0, passes
// unchanged.
constexpr double kBt601To709[12] = {1, -0.118188, -0.212685, 0, 1.01864, 0.114618, 0, 0.075049, 1.025327, 0, 0, 0};
constexpr double kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// The bit image_bytes() tests for RGB, without the ten-bit one. PNG pictures are accepted in this
// mode only.
constexpr uint32_t kRgb8 = 4u << 16;

struct Format {
    const char *name;
    uint32_t mode;
};
// Two independent bits make the four formats: 0x02000000 for ten-bit samples and 4 << 16 for RGB.
// image_bytes() tests the same bits, so a format added here needs its line size there.
constexpr Format kFormats[] = {{"yuv8", 0}, {"yuv10", 0x02000000}, {"rgb8", kRgb8}, {"rgb10", 0x02000000 | 4u << 16}};

// One parsed line of the job. kind tells which fields count: values for a matrix (nine
// coefficients, then three offsets), table for either LUT, width and height for a scale.
struct Step {
    enum Kind { matrix, lut1d, lut3d, scale } kind;
    double values[12] = {};
    std::vector<uint8_t> table;
    uint32_t width = 0, height = 0;
};

bool parse_size(const std::string &text, uint32_t &width, uint32_t &height)
{
    unsigned w = 0, h = 0;
    char x = 0, rest = 0;
    // The fourth conversion is there to catch trailing characters: "1920x1080" converts three
    // items and passes, "1920x1080p" converts four and "1920x" two, and both fail. The results are
    // written only on success.
    if (std::sscanf(text.c_str(), "%u%c%u%c", &w, &x, &h, &rest) != 3 || x != 'x' || !w || !h)
        return false;
    width = w;
    height = h;
    return true;
}

// One line of the job file into a step; the error says what is wrong.
bool parse_step(const std::string &line, Step &step, std::string &error)
{
    std::istringstream words(line);
    std::string kind, argument;
    // Words are split at blanks, so a table's file name ends at the first one. Words after the
    // argument are ignored except in a matrix of numbers.
    words >> kind >> argument;
    if (kind == "matrix") {
        step.kind = Step::matrix;
        const double *preset = argument == "bt709-to-bt601"   ? kBt709To601
                               : argument == "bt601-to-bt709" ? kBt601To709
                               : argument == "identity"       ? kIdentity
                                                              : nullptr;
        if (preset) {
            std::memcpy(step.values, preset, sizeof step.values);
            return true;
        }
        // The first number has already been consumed as argument, so the coefficients are read
        // again from the text behind the word matrix. Fewer than 12 numbers are an error.
        std::istringstream numbers(line.substr(line.find("matrix") + 6));
        for (double &v : step.values)
            if (!(numbers >> v)) {
                error = "matrix takes a preset or 12 numbers";
                return false;
            }
        return true;
    }
    if (kind == "lut1d" || kind == "lut3d") {
        step.kind = kind == "lut1d" ? Step::lut1d : Step::lut3d;
        std::string reason;
        if (!read_file(argument.c_str(), step.table, reason)) {
            error = "cannot read " + argument + ": " + reason;
            return false;
        }
        return true;
    }
    if (kind == "scale") {
        step.kind = Step::scale;
        if (!parse_size(argument, step.width, step.height)) {
            error = "scale takes WxH";
            return false;
        }
        return true;
    }
    error = "unknown step " + kind;
    return false;
}

uint64_t image_bytes(uint32_t mode, uint32_t width, uint32_t height)
{
    const bool ten = mode & 0x02000000, rgb = mode & (4u << 16);
    // Bytes of a line: rgb10 takes 4 a pixel, rgb8 3 and yuv8 2. yuv10 packs 6 pixels into 16
    // bytes and rounds up to whole groups: 1280 pixels need 214 groups, 3424 bytes. The division
    // must come before the multiplication for that.
    uint64_t line = rgb ? (ten ? 4ull : 3ull) * width : ten ? (width + 5) / 6 * 16ull : 2ull * width;
    return line * height;
}

// The job on the board: the steps between pushing the input and popping
// the output.
int run_job(Context &context, kx_handle kx, const std::vector<Step> &steps, uint32_t mode, uint32_t width,
            uint32_t height, uint32_t out_width, uint32_t out_height, std::vector<uint8_t> &image)
{
    // image serves both ways: it goes in as the source and is replaced by the result. From here on
    // all paths lead to the close at the end, so a new early return would leave the render handle
    // open.
    kx_render_handle render = nullptr;
    int result = kx_render_open(kx, &render);
    if (result != KX_OK)
        return fail(context, "render open", result);
    // Both buffers share one mode; a job changes the size of a picture but not its format.
    kx_render_buffer_desc_v2 in_desc{width, height, 0, 0, mode, 0};
    kx_render_buffer_desc_v2 out_desc{out_width, out_height, 0, 0, mode, 0};
    kx_render_buffer in = nullptr, out = nullptr;
    kx_render_job job = nullptr;
    // Names the stage for the error message. The assignments inside the conditions below are
    // always true, as a string literal is never null; they only run once the stage before has
    // succeeded. From "render job" on the name stays.
    const char *what = "render buffer";
    result = kx_render_malloc(kx, render, &in, 2, 0, &in_desc);
    if (result == KX_OK)
        result = kx_render_malloc(kx, render, &out, 2, 0, &out_desc);
    if (result == KX_OK && (what = "render dma"))
        result =
            kx_render_dma(kx, render, KX_DMA_TO_BOARD, in, image.data(), 0, static_cast<int>(image.size()), nullptr);
    if (result == KX_OK && (what = "render job"))
        result = kx_render_begin(kx, render, &job);
    // The job is built in a fixed order: input image, the steps as they stand in the file, output
    // image, then issue, which submits it.
    if (result == KX_OK)
        result = kx_render_push_image(kx, render, job, in);
    unsigned unit = 0;
    for (const Step &step : steps) {
        if (result != KX_OK)
            break;
        // Points into the step's own table without copying. The caller's steps outlive the whole
        // job, so the pointer stays valid until the render handle is closed.
        kx_render_lut lut{step.table.data(), static_cast<uint32_t>(step.table.size()), 0, 0};
        double matrix[14] = {};
        kx_render_scaler scaler{{static_cast<int32_t>(step.width), static_cast<int32_t>(step.height)}};
        switch (step.kind) {
        case Step::matrix:
            // The call takes 14 values where a step has 12: the coefficients go to 0 to 8, a 1 to
            // 9 and the offsets to 10 to 12, while 13 stays 0.
            std::memcpy(matrix, step.values, 9 * sizeof(double));
            matrix[9] = 1;
            std::memcpy(matrix + 10, step.values + 9, 3 * sizeof(double));
            result = kx_render_push_matrix(kx, render, job, 1, 0, matrix);
            break;
        case Step::lut1d:
            // Successive 1D tables alternate between units 0 and 1, so a third one uses unit 0
            // again. Only 1D tables advance the count.
            lut.unit = unit++ % 2;
            result = kx_render_push_1dlut(kx, render, job, 1, 0, &lut);
            break;
        case Step::lut3d: result = kx_render_push_3dlut(kx, render, job, 1, 0, &lut); break;
        case Step::scale:
            result = kx_render_push_scaler(kx, render, job, out, KX_RENDER_SCALER_SIZE, 0, &scaler);
            break;
        }
    }
    if (result == KX_OK)
        result = kx_render_pop_image(kx, render, job, out);
    if (result == KX_OK)
        result = kx_render_issue(kx, render, job, nullptr);
    if (result == KX_OK) {
        // The vector is resized for the result, which a scale step makes differ from the input:
        // yuv8 from 1920x1080 to 1280x720 goes from 4,147,200 to 1,843,200 bytes.
        image.assign(image_bytes(mode, out_width, out_height), 0);
        result =
            kx_render_dma(kx, render, KX_DMA_TO_HOST, out, image.data(), 0, static_cast<int>(image.size()), nullptr);
    }
    kx_render_close(kx, render);
    return result == KX_OK ? kExitOk : fail(context, what, result);
}

// Checks the options, the job and the input image in full before it opens the board, so a mistake
// in any of them costs no board access. The output file is written last, after the board is
// closed.
int render_command(Context &context, int argc, char **argv)
{
    if (argc < 4)
        return usage_error(context, "render takes JOBFILE IN OUT");
    // Mode 0 is yuv8, the format when --format is not given.
    uint32_t width = 0, height = 0, mode = 0;
    bool sized = false;
    for (int i = 4; i < argc; ++i) {
        // An option standing last, without its value, fails this test and is reported as an
        // unknown option.
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (!parse_size(argv[++i], width, height))
                return usage_error(context, std::string("bad size ") + argv[i]);
            sized = true;
        } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
            const Format *found = nullptr;
            for (const Format &f : kFormats)
                if (std::strcmp(f.name, argv[i + 1]) == 0)
                    found = &f;
            if (!found)
                return usage_error(context, std::string("unknown format ") + argv[i + 1]);
            mode = found->mode;
            ++i;
        } else {
            return usage_error(context, std::string("unknown render option ") + argv[i]);
        }
    }
    if (!sized)
        return usage_error(context, "render needs --size WxH of the input image");

    std::ifstream job_file(argv[1]);
    if (!job_file) {
        std::fprintf(stderr, "%s: render: cannot read %s: %s\n", context.program, argv[1], std::strerror(errno));
        return kExitFailed;
    }
    std::vector<Step> steps;
    std::string line, error;
    // The number counts skipped lines too, so the message points at the real line of the job file.
    for (int number = 1; std::getline(job_file, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        Step step;
        if (!parse_step(line, step, error))
            return usage_error(context, std::string(argv[1]) + ":" + std::to_string(number) + ": " + error);
        steps.push_back(std::move(step));
    }
    const bool png_in = is_png(argv[2]), png_out = is_png(argv[3]);
    if ((png_in || png_out) && mode != kRgb8)
        return usage_error(context, "PNG pictures are rgb8 images");
    std::vector<uint8_t> image;
    // read_png() itself demands the given width and height. A raw file has no header, so only its
    // length can be checked, which happens next.
    if (png_in ? !read_png(argv[2], width, height, image, error) : !read_file(argv[2], image, error)) {
        std::fprintf(stderr, "%s: render: cannot read %s: %s\n", context.program, argv[2], error.c_str());
        return kExitFailed;
    }
    // The upload in run_job() sends image.size() bytes into a buffer described by width and
    // height, so the two must agree exactly.
    if (!png_in && image.size() != image_bytes(mode, width, height)) {
        std::fprintf(stderr, "%s: render: %s is not a %ux%u image of the format: it holds %zu bytes, the image %llu\n",
                     context.program, argv[2], width, height, image.size(),
                     static_cast<unsigned long long>(image_bytes(mode, width, height)));
        return kExitFailed;
    }
    kx_handle kx = open_board(context);
    if (!kx)
        return kExitFailed;
    // The output has the size of the last scale step, or of the input when there is none.
    uint32_t out_width = width, out_height = height;
    for (const Step &step : steps)
        if (step.kind == Step::scale) {
            out_width = step.width;
            out_height = step.height;
        }
    int status = run_job(context, kx, steps, mode, width, height, out_width, out_height, image);
    kx_close(kx);
    // When the job fails the output file is not touched.
    if (status != kExitOk)
        return status;
    const bool written =
        png_out ? write_png(argv[3], image, out_width, out_height, error) : write_file(argv[3], image, error);
    if (!written) {
        std::fprintf(stderr, "%s: render: cannot write %s: %s\n", context.program, argv[3], error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

const Registration registration{
    {"render", "JOBFILE IN OUT --size WxH [--format yuv8|yuv10|rgb8|rgb10]",
     "run a render job on a raw image or PNG picture", render_command,
     "JOBFILE has one step a line: matrix bt709-to-bt601|bt601-to-bt709|identity,\n"
     "matrix with nine coefficients and three offsets, lut1d FILE, lut3d FILE,\n"
     "scale WxH. IN and OUT are raw images of --format (default yuv8) and --size,\n"
     "or PNG pictures (*.png) for rgb8.\n"},
};

} // namespace

} // namespace kxctl
