/* The public header must compile as plain C99 with every warning an error,
 * and a C program must link and run against the library. */
#include <zaqoem.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    kx_handle kx = NULL;
    kx_overlapped overlapped;
    /* The colour bars initialize a plain C array. */
    static const unsigned short bars[KX_COLORBARS][3] = KX_COLORBARS_10BIT;
    uint32_t tc = 0;
    memset(&overlapped, 0, sizeof overlapped);
    if (bars[0][0] != 721 || bars[KX_COLORBARS - 1][0] != 64)
        return 1;
    if (kx_frames2tc(NULL, 25, 25, 0, &tc) != KX_OK || tc != 0x00000100u)
        return 1;
    if (strcmp(kx_geterrortext(KX_OK), "KX_OK") != 0)
        return 1;
    if (kx_close(kx) != KX_ERROR_KXNULL)
        return 1;
    if (tq_driver_cancel(kx, &overlapped) != KX_ERROR_KXNULL)
        return 1;
    puts("C99 interface ok");
    return 0;
}
