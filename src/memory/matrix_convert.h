// In-place colour matrix conversion of a captured 8-bit 4:2:2 buffer. Pure:
// no driver, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::memory {

// Matrix types of captured data (the values of KX_MATRIXTYPE_*).
enum MatrixType : int {
    kMatrixTypeDefault = 0,
    kMatrixTypeRgbFull = 1,
    kMatrixTypeRgbHead = 2,
    kMatrixType601Full = 3,
    kMatrixType601Head = 4,
    kMatrixType274Full = 5,
    kMatrixType274Head = 6,
};

// The matrix type video of `width` pixels a line is taken to have when
// nothing says: BT.709 above 960 pixels (HD), else BT.601, with head room.
int video_matrix_type(uint32_t width);

// The name of a matrix type ("KX_MATRIXTYPE_601HEAD"), or "unknown".
const char *matrix_type_name(int type);

// Whether a conversion from `from` to `to` exists: from either RGB type to
// any YUV type, and between two different YUV types.
bool matrix_conversion_exists(int from, int to);

// The affine map of a conversion in 8-bit codes: out_i = (sum_j m[i][j] x
// (in_j - in_offset[j])) / 256 + out_offset[i], rows Y Cb Cr, columns the
// source's components (R G B or Y Cb Cr). False when no conversion exists.
struct MatrixMap {
    int m[3][3];
    int in_offset[3];
    int out_offset[3];
};
bool matrix_map(int from, int to, MatrixMap &map);

// Converts the xsize x ysize pixel buffer in place from matrix type `from`
// to `to`. The buffer holds 4-byte groups, one pixel pair each: Cb Y0 Cr Y1
// in the YUV types, B G0 R G1 in the RGB types. At most buffersize bytes
// are touched (whole groups only), whatever the geometry says. Returns the
// matrix type the buffer now holds: `to` after a conversion, else `from`
// with the buffer unchanged.
int convert_matrix(void *buffer, size_t buffersize, uint32_t xsize, uint32_t ysize, int from,
                   int to);

} // namespace kx::memory
