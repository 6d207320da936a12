/* The public header must compile as plain C99 with every warning an error,
 * and a C program must link and run against the library. */
#include <zaqoem.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    kx_handle kx = NULL;
    kx_overlapped overlapped;
    memset(&overlapped, 0, sizeof overlapped);
    if (strcmp(kx_geterrortext(KX_OK), "KX_OK") != 0)
        return 1;
    if (kx_close(kx) != KX_ERROR_KXNULL)
        return 1;
    if (tq_driver_cancel(kx, &overlapped) != KX_ERROR_KXNULL)
        return 1;
    puts("C99 interface ok");
    return 0;
}
