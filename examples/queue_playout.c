/* Queued playout with audio: numbered grey frames with a 1 kHz tone on two
 * channels, queued on the video and the audio output queue and played on
 * output jack 0, one frame a tick.
 *
 *   queue_playout FRAMES
 *
 * Transfer memory is a ring of DEPTH slots in board memory, written through
 * the queues' mapping; a slot is filled again once the board reports the
 * items that used it ready. Every item must come back played. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zaqoem.h>

#define DEPTH       4 /* frames queued ahead */
#define CHANNELS    2
#define RATE        48000
#define MAX_SAMPLES 2002 /* samples of the longest frame, at 23.98 Hz */

static int failed(const char *what, int result)
{
    if (result == KX_OK)
        return 0;
    fprintf(stderr, "queue_playout: %s: %s\n", what, kx_geterrortext(result));
    return 1;
}

/* One slot of a queue's transfer memory: its board address and where the
 * application writes it. */
typedef struct slot {
    uint32_t address;
    unsigned char *data;
} slot;

static int allocate(kx_handle kx, kx_queue *queue, int bytes, slot slots[DEPTH])
{
    void *base = NULL;
    int i, result = kx_queue_memoryinfo(kx, queue, 16, &base, NULL, NULL, NULL, NULL);
    for (i = 0; i < DEPTH && result == KX_OK; ++i) {
        int allocated = 0, offset = 0;
        uint64_t address = 0;
        result = kx_queue_malloc(kx, queue, bytes, 0, 0, &allocated, &offset, &address);
        slots[i].address = (uint32_t)address;
        slots[i].data = (unsigned char *)base + offset;
    }
    return result;
}

/* Collects every finished item of a queue; counts them in *done, and
 * those the board dropped in *dropped. */
static int collect(kx_handle kx, kx_queue *queue, int *done, int *dropped)
{
    kx_queue_readyinfo item;
    int result;
    while ((result = kx_queue_ready(kx, queue, &item)) == KX_OK) {
        if (item.status == KX_QUEUE_DROPPED)
            ++*dropped;
        else if (item.status != KX_QUEUE_DONE)
            fprintf(stderr, "queue_playout: item %u ended with status %u\n", item.cookie, item.status);
        ++*done;
    }
    return result == KX_ERROR_NOTREADY ? KX_OK : result;
}

int main(int argc, char **argv)
{
    kx_handle kx = NULL;
    kx_queue *video = NULL, *audio = NULL;
    slot video_slots[DEPTH], audio_slots[DEPTH];
    int frames, xsize = 0, ysize = 0, fps = 0, frame_bytes;
    int queued = 0, video_done = 0, audio_done = 0, dropped = 0, status = 1;

    if (argc != 2 || (frames = atoi(argv[1])) <= 0) {
        fprintf(stderr, "usage: queue_playout FRAMES\n");
        return 2;
    }
    if (failed("kx_openex", kx_openex(&kx, NULL, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0)))
        return 1;
    /* Without a format of their own the ports play the card's raster, here
     * in 8-bit 4:2:2. */
    if (failed("kx_query", kx_query(kx, KX_QUERY_RASTER_XSIZE, 0, &xsize)) ||
        failed("kx_query", kx_query(kx, KX_QUERY_RASTER_YSIZE, 0, &ysize)) ||
        failed("kx_query", kx_query(kx, KX_QUERY_RASTER_FPS, 0, &fps)))
        goto done;
    frame_bytes = xsize * 2 * ysize;
    if (failed("kx_queue_open", kx_queue_open(kx, &video, KX_QUEUE_VIDEOOUTPUT, KX_QUEUE_FLAG_MALLOC)) ||
        failed("kx_queue_open", kx_queue_open(kx, &audio, KX_QUEUE_AUDIOOUTPUT, KX_QUEUE_FLAG_MALLOC)) ||
        failed("kx_queue_malloc", allocate(kx, video, frame_bytes, video_slots)) ||
        failed("kx_queue_malloc", allocate(kx, audio, MAX_SAMPLES * CHANNELS * 4, audio_slots)))
        goto done;

    while (video_done < frames || audio_done < frames) {
        kx_queue_vsyncinfo sync;
        /* Keep DEPTH frames queued: slot n % DEPTH is free once frame
         * n - DEPTH is back from both queues. */
        while (queued < frames && queued - (video_done < audio_done ? video_done : audio_done) < DEPTH) {
            const slot *picture = &video_slots[queued % DEPTH], *sound = &audio_slots[queued % DEPTH];
            /* The samples of this frame's time: 1920 at 25 Hz. */
            long first = (long)queued * RATE / fps, samples = (long)(queued + 1) * RATE / fps - first;
            uint32_t size = (uint32_t)frame_bytes, port_flags = 0;
            int32_t *plane = (int32_t *)sound->data;
            long i;
            int c;
            for (i = 0; i < frame_bytes; i += 2) {
                picture->data[i] = 128;                                    /* Cb, Cr */
                picture->data[i + 1] = (unsigned char)(16 + queued % 220); /* Y */
            }
            for (c = 0; c < CHANNELS; ++c) /* planar: channel 0's samples, then channel 1's */
                for (i = 0; i < samples; ++i)
                    plane[c * samples + i] =
                        (int32_t)(sin(2 * 3.14159265358979 * 1000 * (first + i) / RATE) * 0x7fffff00);
            if (failed("kx_queue_video",
                       kx_queue_video(kx, video, (unsigned)queued + 1, 0, (uint64_t)queued, 1, &picture->address, &size,
                                      &port_flags, 0, 0, NULL, NULL, NULL, 0, 0, 0)) ||
                failed("kx_queue_audio",
                       kx_queue_audio(kx, audio, (unsigned)queued + 1, sound->address, (uint64_t)queued,
                                      (int)(samples * CHANNELS * 4), CHANNELS, 0, 0, NULL, NULL, NULL)))
                goto done;
            ++queued;
        }
        /* One tick on; then take back what the board has finished. */
        if (failed("kx_queue_vsyncwait", kx_queue_vsyncwait(kx, video, 1, &sync)) ||
            failed("kx_queue_ready", collect(kx, video, &video_done, &dropped)) ||
            failed("kx_queue_ready", collect(kx, audio, &audio_done, &dropped)))
            goto done;
    }
    printf("played %d frames with audio: %d video and %d audio items back, %d dropped\n", queued, video_done,
           audio_done, dropped);
    status = dropped == 0 ? 0 : 1;
done:
    /* Closing a queue frees its transfer memory. */
    if (audio && failed("kx_queue_close", kx_queue_close(kx, audio)))
        status = 1;
    if (video && failed("kx_queue_close", kx_queue_close(kx, video)))
        status = 1;
    if (failed("kx_close", kx_close(kx)))
        status = 1;
    return status;
}
