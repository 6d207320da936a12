/* Plays a raw video file out of an output jack through a FIFO in mapped
 * mode, each frame with a running LTC, and waits until the last frame has
 * been on air.
 *
 *   fifo_play VIDEO.raw HH:MM:SS:FF [JACK]
 *
 * VIDEO.raw holds whole frames of the jack's raster (see frame_layout.h).
 * The first frame gets the timecode given, each next one the timecode
 * after it (non-drop-frame). Jack 0 unless JACK is given; even jacks are
 * outputs. Prints how many frames were sent. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zaqoem.h>

#include "frame_layout.h"

static int failed(const char *what, int result)
{
    if (result == KX_OK)
        return 0;
    fprintf(stderr, "fifo_play: %s: %s\n", what, kx_geterrortext(result));
    return 1;
}

/* Reads "HH:MM:SS:FF" as a frame count from midnight; -1 for bad text. */
static long frame_of(const char *text, int fps)
{
    unsigned h, m, s, f;
    char extra;
    int rate = fps > 30 ? fps / 2 : fps;
    if (sscanf(text, "%2u:%2u:%2u:%2u%c", &h, &m, &s, &f, &extra) != 4 || h > 23 || m > 59 || s > 59 ||
        f >= (unsigned)rate)
        return -1;
    return ((long)(h * 60 + m) * 60 + s) * fps + (long)f * (fps / rate);
}

int main(int argc, char **argv)
{
    kx_handle kx = NULL;
    kx_fifo *fifo = NULL;
    kx_fifo_configinfo config;
    kx_stream_stats stats;
    frame_layout layout;
    FILE *file = NULL;
    long first;
    int jack = argc > 3 ? atoi(argv[3]) : 0;
    int sent = 0, started = 0, status = 1;

    if (argc < 3) {
        fprintf(stderr, "usage: fifo_play VIDEO.raw HH:MM:SS:FF [JACK]\n");
        return 2;
    }
    if (!(file = fopen(argv[1], "rb"))) {
        perror(argv[1]);
        return 1;
    }
    if (failed("kx_openex", kx_openex(&kx, NULL, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0)))
        goto done;
    if (failed("reading the jack's raster", frame_layout_of(kx, jack, &layout)))
        goto done;
    if ((first = frame_of(argv[2], layout.fps)) < 0) {
        fprintf(stderr, "fifo_play: %s is no timecode HH:MM:SS:FF at %d frames a second\n", argv[2], layout.fps);
        status = 2;
        goto done;
    }
    if (failed("kx_fifo_init", kx_fifo_init(kx, &fifo, jack, 0, 0, 0, 0)))
        goto done;
    if (failed("kx_fifo_configstatus", kx_fifo_configstatus(kx, fifo, &config)))
        goto done;

    for (;;) {
        kx_fifo_buffer *buffer = NULL;
        size_t got[2] = {0, 0};
        int field;
        uint32_t tc = 0;
        /* An output hands out a free buffer; it waits while all are queued. */
        if (failed("kx_fifo_getbuffer", kx_fifo_getbuffer(kx, fifo, &buffer, NULL, 0)))
            goto done;
        if (!buffer_holds_frame(buffer, &layout)) {
            fprintf(stderr, "fifo_play: the buffer is smaller than a frame\n");
            goto done;
        }
        for (field = 0; field < 2; ++field)
            got[field] = fread(buffer->video[field].addr, 1, field_bytes(&layout, field), file);
        if (got[0] + got[1] == 0 && feof(file))
            break; /* the file has ended; the buffer stays with us and goes with the FIFO */
        if (got[0] != field_bytes(&layout, 0) || got[1] != field_bytes(&layout, 1)) {
            fprintf(stderr, "fifo_play: %s ends inside frame %d\n", argv[1], sent);
            goto done;
        }
        memset(buffer->audio[0].addr[0], 0, (size_t)buffer->audio[0].size * 8); /* silence */
        /* The running LTC as the board counts frames: above 30 frames a
         * second one word per pair of frames, bit 7 on the second. */
        kx_frames2tc(kx, first + sent, layout.fps, 0, &tc);
        buffer->ltc_tc = (int32_t)tc;
        if (failed("kx_fifo_putbuffer", kx_fifo_putbuffer(kx, fifo, buffer, NULL)))
            goto done;
        ++sent;
        /* Start once half the ring is queued, so the output never runs dry. */
        if (!started && sent >= config.nbuffers / 2) {
            if (failed("kx_fifo_start", kx_fifo_start(kx, fifo)))
                goto done;
            started = 1;
        }
    }
    if (ferror(file)) {
        perror(argv[1]);
        goto done;
    }
    if (!started && sent > 0 && failed("kx_fifo_start", kx_fifo_start(kx, fifo)))
        goto done;
    /* Returns once the last frame queued has been on air for its whole
     * frame time; freeing the FIFO before would cut the end off. */
    if (sent > 0 && failed("kx_fifo_wait", kx_fifo_wait(kx, fifo)))
        goto done;
    memset(&stats, 0, sizeof stats);
    stats.size = sizeof stats;
    if (failed("kx_fifo_stats", kx_fifo_stats(kx, fifo, &stats)))
        goto done;
    printf("sent %d frames: the FIFO took %llu, %llu dropped, %llu repeated\n", sent, (unsigned long long)stats.frames,
           (unsigned long long)stats.dropped, (unsigned long long)stats.repeated);
    status = 0;
done:
    if (fifo && started && failed("kx_fifo_stop", kx_fifo_stop(kx, fifo, 0)))
        status = 1;
    if (fifo && failed("kx_fifo_free", kx_fifo_free(kx, fifo)))
        status = 1;
    if (kx && failed("kx_close", kx_close(kx)))
        status = 1;
    fclose(file);
    return status;
}
