/* An insert edit locked to the VTR: frames of the board's frame store go
 * onto tape from an in-point on.
 *
 *   vtr_insert_edit HH:MM:SS:FF FRAMES
 *
 * Fills stored frames 0 to FRAMES - 1 with grey frames of rising
 * brightness, then plays them out of output jack 0 locked to the VTR on
 * the master port (RS-422 port 0): the library cues the tape to the
 * preroll before the in-point, rolls it, starts the frames on the tick the
 * edit begins and waits until the VTR has finished the edit and its
 * postroll. Prints where the tape stands afterwards. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zaqoem.h>

static int failed(const char *what, int result)
{
    if (result == KX_OK)
        return 0;
    fprintf(stderr, "vtr_insert_edit: %s: %s\n", what, kx_geterrortext(result));
    return 1;
}

/* Fills the stored frames with 8-bit 4:2:2 (Cb Y Cr Y) grey, frame n one
 * step brighter than frame n - 1. */
static int store_frames(kx_handle kx, int xsize, int ysize, int frames)
{
    size_t bytes = (size_t)xsize * 2 * (size_t)ysize;
    unsigned char *frame = malloc(bytes);
    int n, result = KX_OK;
    if (!frame)
        return KX_ERROR_MALLOC;
    for (n = 0; n < frames && result == KX_OK; ++n) {
        size_t i;
        for (i = 0; i < bytes; i += 2) {
            frame[i] = 128;                               /* Cb or Cr: no colour */
            frame[i + 1] = (unsigned char)(16 + n % 220); /* Y */
        }
        result = kx_host2kx(kx, frame, (int)bytes, xsize, ysize, n, 1, KX_TYPE_FRAME | KX_DATASIZE_8BIT);
    }
    free(frame);
    return result;
}

int main(int argc, char **argv)
{
    kx_handle kx = NULL;
    kx_status_info status;
    uint32_t in;
    char text[KX_TIMECODE_TEXTSIZE], check[KX_TIMECODE_TEXTSIZE];
    int xsize = 0, ysize = 0, frames, result = 1;

    if (argc != 3 || (frames = atoi(argv[2])) <= 0) {
        fprintf(stderr, "usage: vtr_insert_edit HH:MM:SS:FF FRAMES\n");
        return 2;
    }
    /* kx_asc2tc reads any text; a timecode that reads back as given is one. */
    if (failed("kx_asc2tc", kx_asc2tc(NULL, argv[1], &in)) ||
        failed("kx_tc2asc", kx_tc2asc(NULL, in, check, sizeof check)))
        return 1;
    if (in == 0 || strcmp(check, argv[1]) != 0) {
        fprintf(stderr, "vtr_insert_edit: %s is no in-point HH:MM:SS:FF after 00:00:00:00\n", argv[1]);
        return 2;
    }
    if (failed("kx_openex", kx_openex(&kx, NULL, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0)))
        return 1;
    if (failed("kx_query", kx_query(kx, KX_QUERY_RASTER_XSIZE, 0, &xsize)) ||
        failed("kx_query", kx_query(kx, KX_QUERY_RASTER_YSIZE, 0, &ysize)) ||
        failed("kx_host2kx", store_frames(kx, xsize, ysize, frames)))
        goto done;
    /* Preroll and postroll in frames; 0 takes the VTR's defaults (3 s, 1 s). */
    if (failed("kx_option_set", kx_option_set(kx, KX_OPTION_VTRMASTER_PREROLL, 0)))
        goto done;
    printf("inserting %d frames at %s\n", frames, argv[1]);
    /* Blocks for the whole edit. A timecode of 0 would play the frames
     * without the VTR. */
    if (failed("kx_display", kx_display(kx, 0, 0, xsize, ysize, 0, frames, in)))
        goto done;
    if (failed("kx_status", kx_status(kx, &status)))
        goto done;
    if (status.word[KX_STATUS_VTR_ERROR] != 0) {
        fprintf(stderr, "vtr_insert_edit: the VTR reports error %u\n", status.word[KX_STATUS_VTR_ERROR]);
        goto done;
    }
    if (failed("kx_tc2asc", kx_tc2asc(kx, status.word[KX_STATUS_VTR_TIMECODE], text, sizeof text)))
        goto done;
    printf("edit done, the tape stands at %s\n", text);
    result = 0;
done:
    if (failed("kx_close", kx_close(kx)))
        result = 1;
    return result;
}
