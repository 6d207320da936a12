/* A render job: scales an 8-bit 4:2:2 image (Cb Y Cr Y, a byte each) on
 * the board's scaler.
 *
 *   render_job IN.raw WIDTH HEIGHT OUT.raw OUT_WIDTH OUT_HEIGHT
 *
 * The image goes into a board image buffer by render DMA; a job pushes it,
 * scales it to OUT_WIDTH x OUT_HEIGHT and pops the result into a second
 * buffer; the job is issued and waited for, and the result read back into
 * OUT.raw. */
#include <stdio.h>
#include <stdlib.h>

#include <zaqoem.h>

#define YUV422_8 0 /* the storage mode word of 8-bit 4:2:2 */

static int failed(const char *what, int result)
{
    if (result == KX_OK)
        return 0;
    fprintf(stderr, "render_job: %s: %s\n", what, kx_geterrortext(result));
    return 1;
}

static int image_buffer(kx_handle kx, kx_render_handle render, int xsize, int ysize, kx_render_buffer *buffer)
{
    kx_render_buffer_desc_v2 desc = {0};
    desc.xsize = (uint32_t)xsize;
    desc.ysize = (uint32_t)ysize;
    desc.storagemode = YUV422_8;
    return kx_render_malloc(kx, render, buffer, 2, 0, &desc);
}

/* Records and runs push, scale and pop as one job. */
static int scale(kx_handle kx, kx_render_handle render, kx_render_buffer source, kx_render_buffer target, int xsize,
                 int ysize)
{
    kx_render_job job = NULL;
    kx_render_scaler to = {{0}};
    int result = kx_render_begin(kx, render, &job), ended;
    to.p[0] = xsize;
    to.p[1] = ysize;
    if (result == KX_OK)
        result = kx_render_push_image(kx, render, job, source);
    if (result == KX_OK)
        result = kx_render_push_scaler(kx, render, job, target, KX_RENDER_SCALER_SIZE, 0, &to);
    if (result == KX_OK)
        result = kx_render_pop_image(kx, render, job, target);
    /* Without an overlapped record the issue waits for the job's end and
     * returns its result; the board checks the whole list before it runs. */
    if (result == KX_OK)
        result = kx_render_issue(kx, render, job, NULL);
    if (job && (ended = kx_render_end(kx, render, job)) != KX_OK && result == KX_OK)
        result = ended;
    return result;
}

int main(int argc, char **argv)
{
    kx_handle kx = NULL;
    kx_render_handle render = NULL;
    kx_render_buffer source = NULL, target = NULL;
    unsigned char *in = NULL, *out = NULL;
    FILE *file;
    int width, height, out_width, out_height, status = 1;
    size_t in_bytes, out_bytes;

    if (argc != 7 || (width = atoi(argv[2])) <= 0 || (height = atoi(argv[3])) <= 0 ||
        (out_width = atoi(argv[5])) <= 0 || (out_height = atoi(argv[6])) <= 0 || width % 2 || out_width % 2) {
        fprintf(stderr, "usage: render_job IN.raw WIDTH HEIGHT OUT.raw OUT_WIDTH OUT_HEIGHT (even widths)\n");
        return 2;
    }
    in_bytes = (size_t)width * 2 * (size_t)height;
    out_bytes = (size_t)out_width * 2 * (size_t)out_height;
    in = malloc(in_bytes);
    out = malloc(out_bytes);
    if (!in || !out) {
        fprintf(stderr, "render_job: out of memory\n");
        goto done;
    }
    if (!(file = fopen(argv[1], "rb"))) {
        perror(argv[1]);
        goto done;
    }
    if (fread(in, 1, in_bytes, file) != in_bytes) {
        fprintf(stderr, "render_job: %s holds less than a %dx%d image\n", argv[1], width, height);
        fclose(file);
        goto done;
    }
    fclose(file);

    if (failed("kx_openex", kx_openex(&kx, NULL, KX_OPENPROGRAM_DEFAULT, KX_OPENTYPE_DEFAULT, 0, 0)) ||
        failed("kx_render_open", kx_render_open(kx, &render)) ||
        failed("kx_render_malloc", image_buffer(kx, render, width, height, &source)) ||
        failed("kx_render_malloc", image_buffer(kx, render, out_width, out_height, &target)) ||
        failed("kx_render_dma", kx_render_dma(kx, render, KX_DMA_TO_BOARD, source, in, 0, (int)in_bytes, NULL)) ||
        failed("the job", scale(kx, render, source, target, out_width, out_height)) ||
        failed("kx_render_dma", kx_render_dma(kx, render, KX_DMA_TO_HOST, target, out, 0, (int)out_bytes, NULL)))
        goto done;
    if (!(file = fopen(argv[4], "wb")) || fwrite(out, 1, out_bytes, file) != out_bytes) {
        perror(argv[4]);
        if (file)
            fclose(file);
        goto done;
    }
    if (fclose(file) != 0) {
        perror(argv[4]);
        goto done;
    }
    printf("scaled %dx%d to %dx%d\n", width, height, out_width, out_height);
    status = 0;
done:
    if (target && failed("kx_render_free", kx_render_free(kx, render, target)))
        status = 1;
    if (source && failed("kx_render_free", kx_render_free(kx, render, source)))
        status = 1;
    if (render && failed("kx_render_close", kx_render_close(kx, render)))
        status = 1;
    if (kx && failed("kx_close", kx_close(kx)))
        status = 1;
    free(in);
    free(out);
    return status;
}
