/* Captures frames of an input jack into a raw video file and a raw audio
 * file through a FIFO in mapped mode.
 *
 *   fifo_capture VIDEO.raw AUDIO.raw FRAMES [JACK]
 *
 * VIDEO.raw gets the picture lines of each frame (see frame_layout.h),
 * AUDIO.raw its sound: 16 channels of 32-bit samples at 48 kHz,
 * interleaved by sample step. Jack 1 unless JACK is given; odd jacks are
 * inputs. Prints each frame's timecode. */
#include <stdio.h>
#include <stdlib.h>

#include <zaqoem.h>

#include "frame_layout.h"

/* Prints what failed and says whether it did. */
static int failed(const char *what, int result)
{
    if (result == KX_OK)
        return 0;
    fprintf(stderr, "fifo_capture: %s: %s\n", what, kx_geterrortext(result));
    return 1;
}

/* Writes one buffer's picture and sound; 0, or 1 when a write failed. */
static int write_frame(const kx_fifo_buffer *buffer, const frame_layout *layout, FILE *video, FILE *audio)
{
    int field;
    size_t audio_bytes = (size_t)buffer->audio[0].size * 8; /* the size counts one of 8 stereo streams */
    if (!buffer_holds_frame(buffer, layout)) {
        fprintf(stderr, "fifo_capture: the buffer is smaller than a frame\n");
        return 1;
    }
    for (field = 0; field < 2; ++field) {
        size_t bytes = field_bytes(layout, field);
        if (bytes && fwrite(buffer->video[field].addr, 1, bytes, video) != bytes) {
            perror("fifo_capture: writing the video");
            return 1;
        }
    }
    if (audio_bytes && fwrite(buffer->audio[0].addr[0], 1, audio_bytes, audio) != audio_bytes) {
        perror("fifo_capture: writing the audio");
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    kx_handle kx = NULL;
    kx_fifo *fifo = NULL;
    frame_layout layout;
    FILE *video = NULL, *audio = NULL;
    int frames, jack = argc > 4 ? atoi(argv[4]) : 1;
    int captured = 0, status = 1, result;

    if (argc < 4 || (frames = atoi(argv[3])) <= 0) {
        fprintf(stderr, "usage: fifo_capture VIDEO.raw AUDIO.raw FRAMES [JACK]\n");
        return 2;
    }
    video = fopen(argv[1], "wb");
    audio = fopen(argv[2], "wb");
    if (!video || !audio) {
        perror("fifo_capture: opening the output files");
        goto done;
    }
    /* The board of the environment (TARVEX), else card 0. */
    if (failed("kx_openex", kx_openex(&kx, NULL, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0)))
        goto done;
    if (failed("reading the jack's raster", frame_layout_of(kx, jack, &layout)))
        goto done;
    /* Mapped mode (bdma 0): the buffers' addresses are board memory itself.
     * nframes 0 asks for the largest ring the jack's memory holds. */
    if (failed("kx_fifo_init", kx_fifo_init(kx, &fifo, jack, 0, 0, 0, 0)))
        goto done;
    if (failed("kx_fifo_start", kx_fifo_start(kx, fifo)))
        goto done;

    while (captured < frames) {
        kx_fifo_buffer *buffer = NULL;
        char timecode[KX_TIMECODE_TEXTSIZE];
        /* Waits for the next captured frame. A missing audio signal still
         * hands out the buffer, with its picture. */
        result = kx_fifo_getbuffer(kx, fifo, &buffer, NULL, 0);
        if (result == KX_ERROR_INPUT_AUDIO_NOAESEBU || result == KX_ERROR_INPUT_AUDIO_NOAIV)
            result = KX_OK;
        if (failed("kx_fifo_getbuffer", result))
            goto stop;
        if (write_frame(buffer, &layout, video, audio)) {
            kx_fifo_putbuffer(kx, fifo, buffer, NULL); /* give it back before stopping */
            goto stop;
        }
        if (failed("kx_tc2asc", kx_tc2asc(kx, (uint32_t)buffer->ltc_tc, timecode, sizeof timecode)))
            goto stop;
        printf("frame %d tick %d timecode %s\n", captured, buffer->tick, timecode);
        /* The buffer goes back to the board to be recorded into again. */
        if (failed("kx_fifo_putbuffer", kx_fifo_putbuffer(kx, fifo, buffer, NULL)))
            goto stop;
        ++captured;
    }
    status = 0;
stop:
    if (failed("kx_fifo_stop", kx_fifo_stop(kx, fifo, 0)))
        status = 1;
done:
    if (fifo && failed("kx_fifo_free", kx_fifo_free(kx, fifo)))
        status = 1;
    if (kx && failed("kx_close", kx_close(kx)))
        status = 1;
    if (video && fclose(video) != 0)
        status = 1;
    if (audio && fclose(audio) != 0)
        status = 1;
    printf("captured %d frames\n", captured);
    return status;
}
