/* An application built against an installed zaqoem: it opens the virtual
 * board, plays a FIFO frame and reads the stream's statistics. */
#include <zaqoem.h>

#include <stdio.h>

int main(void)
{
    kx_handle kx = NULL;
    kx_fifo *fifo = NULL;
    kx_fifo_buffer *buffer = NULL;
    kx_stream_stats stats = {0};
    int result = kx_openex(&kx, "PCI", KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0);
    if (result == KX_OK)
        result = kx_fifo_init(kx, &fifo, 0, 0, KX_FIFO_MAPPED, 0, 4);
    if (result == KX_OK)
        result = kx_fifo_getbuffer(kx, fifo, &buffer, NULL, 0);
    if (result == KX_OK)
        result = kx_fifo_putbuffer(kx, fifo, buffer, NULL);
    stats.size = sizeof stats;
    if (result == KX_OK)
        result = kx_fifo_stats(kx, fifo, &stats);
    if (fifo)
        kx_fifo_free(kx, fifo);
    if (kx)
        kx_close(kx);
    if (result != KX_OK) {
        fprintf(stderr, "consumer: %s\n", kx_geterrortext(result));
        return 1;
    }
    printf("consumer: %llu frame, %d buffers\n", (unsigned long long)stats.frames, stats.buffers);
    return stats.frames == 1 ? 0 : 1;
}
