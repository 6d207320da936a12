/* How one frame of a jack lies in a raw file and in a FIFO buffer: 4:2:2
 * in the board's packing (8 bits: Cb Y Cr Y, a byte each; 10 bits: three
 * components in each 32-bit word, 6 pixels in 16 bytes), the lines of field
 * 1, then those of field 2 for an interlaced raster, nothing in between.
 * Shared by the FIFO sample programs. */
#ifndef ZAQOEM_EXAMPLE_FRAME_LAYOUT_H
#define ZAQOEM_EXAMPLE_FRAME_LAYOUT_H

#include <stddef.h>
#include <zaqoem.h>

typedef struct frame_layout {
    int xsize, ysize, fps;
    size_t pitch;    /* bytes a line */
    size_t lines[2]; /* lines of field 1 and of field 2 */
} frame_layout;

/* 16 channels of 32-bit samples, interleaved by sample step. */
#define AUDIO_STEP_BYTES 64

static int frame_layout_of(kx_handle kx, int jack, frame_layout *layout)
{
    int interlace = 0;
    kx_status_info status;
    int result = kx_jack_query(kx, jack, KX_QUERY_RASTER_XSIZE, 0, &layout->xsize);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_YSIZE, 0, &layout->ysize);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_INTERLACE, 0, &interlace);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_FPS, 0, &layout->fps);
    if (result == KX_OK)
        result = kx_status(kx, &status);
    if (result != KX_OK)
        return result;
    if (status.word[KX_STATUS_BITDEPTH] == 8)
        layout->pitch = (size_t)layout->xsize * 2;
    else
        layout->pitch = ((size_t)layout->xsize + 5) / 6 * 16;
    layout->lines[0] = interlace == 2 ? (size_t)(layout->ysize + 1) / 2 : (size_t)layout->ysize;
    layout->lines[1] = interlace == 2 ? (size_t)layout->ysize / 2 : 0;
    return KX_OK;
}

static size_t field_bytes(const frame_layout *layout, int field) { return layout->lines[field] * layout->pitch; }

/* Whether a buffer's video parts hold a frame of the layout. */
static int buffer_holds_frame(const kx_fifo_buffer *buffer, const frame_layout *layout)
{
    return (size_t)buffer->video[0].size >= field_bytes(layout, 0) &&
           (size_t)buffer->video[1].size >= field_bytes(layout, 1);
}

#endif
