// The render units of the virtual board as plain CPU kernels: images are
// unpacked from their storage into a working image of three components per
// pixel, processed, and packed again. Pure: no board state in here.
//
// Working values are code values over 2^bits (8-bit code c is c / 256,
// 10-bit c / 1024), so 8- and 10-bit images mix exactly; the chroma
// components of Y'CbCr images are centred (code - 2^(bits-1)) / 2^bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::board::render {

// The largest image the units take, in pixels a side.
constexpr uint32_t kMaxImageSide = 4096;

// Storage layouts the units read and write.
enum class Layout {
    yuv422_8,  // Cb Y Cr Y, one byte each
    yuv422_10, // 6 pixels in 16 bytes, three 10-bit values per 32-bit word
    rgb_8,     // R G B, one byte each
    rgb_10,    // R | G << 10 | B << 20 in a 32-bit word
    mono_8,    // one component, one byte (a camera's raw Bayer mosaic)
};

// The layout of a video mode word (colour field and sample format), or
// false when the units do not take it.
bool layout_of_mode(uint32_t mode, Layout &layout);
// Bytes of one packed line of `width` pixels.
size_t packed_line_bytes(Layout layout, uint32_t width);
bool is_yuv(Layout layout);

struct Image {
    uint32_t width = 0, height = 0;
    bool yuv = true;           // components are Y' Cb Cr (else R G B)
    std::vector<float> pixels; // width * height * 3

    float *at(uint32_t x, uint32_t y) { return pixels.data() + (size_t{y} * width + x) * 3; }
    const float *at(uint32_t x, uint32_t y) const
    {
        return pixels.data() + (size_t{y} * width + x) * 3;
    }
};

// Unpacks `height` lines of `pitch` bytes; chroma of 4:2:2 is repeated on
// the pixel pair.
void unpack(const uint8_t *source, size_t pitch, Layout layout, uint32_t width, uint32_t height,
            Image &image);
// Packs with rounding to the nearest code, clipped to the code range; 4:2:2
// chroma is the pair's average.
void pack(const Image &image, Layout layout, uint8_t *dest, size_t pitch);

// The matrix unit: out_i = sum_j m[3i + j] * in_j + offset_i (i, j < 3).
struct Matrix {
    double m[9];
    double offset[3];
};
void apply_matrix(Image &image, const Matrix &matrix);
// A preset conversion between two matrix types (KX_MATRIXTYPE_*: the
// capture path's, from either RGB type into any Y'CbCr type and between
// Y'CbCr types) as a matrix on working values; its 8-bit code maps hold at
// any bit depth, and the image is Y'CbCr after it. False when there is no
// such conversion or `yuv` (the image's kind) is not the kind `from` names.
bool preset_matrix(int from, int to, bool yuv, Matrix &matrix);

// The matrix straight from one 8-bit 4:2:2 image into another of the same
// size, in 16.16 fixed point: the same codes as unpack, apply_matrix and
// pack give, without the working image. False (nothing written) for an odd
// width or coefficients or offsets beyond +-16, which the general path takes.
bool matrix_yuv422_8(const uint8_t *source, size_t source_pitch, uint8_t *dest, size_t dest_pitch,
                     uint32_t width, uint32_t height, const Matrix &matrix);
// Its plain loop: `pairs` pixel pairs (Cb Y Cr Y) through the 16.16
// coefficients `c` and offsets `o` (in 8-bit codes, 16.16).
void matrix_pairs(const uint8_t *in, uint8_t *out, uint32_t pairs, const int32_t *c,
                  const int32_t *o);

// The 1D LUT unit: per component a table of `entries` values, linearly
// interpolated; `scale` turns an entry into a working value. Input is the
// uncentred value (0..1).
struct Lut1d {
    uint32_t entries;
    double scale;
    const uint32_t *tables[3];
};
void apply_lut1d(Image &image, const Lut1d &lut);

// The 3D LUT unit: an n*n*n lattice of four 16-bit values per point
// (first component fastest, the fourth unused), value / 65536, trilinear.
struct Lut3d {
    uint32_t n;
    const uint16_t *lattice;
};
// The lattice size of a table of `bytes`, 0 when it is not a cube.
uint32_t lut3d_points(size_t bytes);
void apply_lut3d(Image &image, const Lut3d &lut);

// The debayer unit: a raw mosaic (its first component) into R G B by
// bilinear interpolation: each colour is the mean of the pixels of that
// colour in the 3x3 neighbourhood. `pattern` names the colours of the top
// left 2x2 block: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR; false for another.
bool debayer_bilinear(Image &image, uint32_t pattern);

// The scaler: bilinear, pixel centres aligned.
void scale_bilinear(const Image &source, uint32_t width, uint32_t height, Image &dest);
// Its sampling on one axis: sample `index` of `count` lies between source
// samples `first` and `second` of `size`, `weight` of the way to the second.
struct Tap {
    uint32_t first, second;
    float weight;
};
Tap bilinear_tap(uint32_t index, uint32_t count, uint32_t size);
// One line of its output, `width` pixels, from the two source lines of
// `source_width` pixels its vertical tap names (`weight` towards `lower`):
// what lets a caller scale line by line without the whole source unpacked.
void scale_line_bilinear(const float *upper, const float *lower, uint32_t source_width,
                         float weight, uint32_t width, float *out);

// The wipe unit: mixes `top` over `below` by the per-pixel factor of
// `key` (its first component, uncentred) or, without a key, by `factor`.
void mix(Image &below, const Image &top, const Image *key, double factor);
// A horizontal wipe: columns left of `position` (0..1 of the width) keep
// `below`, the rest take `top`.
void wipe_horizontal(Image &below, const Image &top, double position);

} // namespace kx::board::render
