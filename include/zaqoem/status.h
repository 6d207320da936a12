/* SPDX-License-Identifier: MIT */
/* Status, device information and jacks. */
#ifndef ZAQOEM_STATUS_H
#define ZAQOEM_STATUS_H

#include "types.h"

/* ---- Combined status record (kx_status) ------------------------------ */

#define KX_STATUS_WORDS 64

/* Words of the status record whose meaning the library fixes; every other
 * word is the board's, copied where the record puts it. */
#define KX_STATUS_SIZE              0  /* 256, the record's size in bytes */
#define KX_STATUS_COLORMODE         3
#define KX_STATUS_XSIZE             4
#define KX_STATUS_YSIZE             5
#define KX_STATUS_BITDEPTH          7
#define KX_STATUS_VTR_TIMECODE      8
#define KX_STATUS_VTR_ERROR         10
#define KX_STATUS_VTR_STATE         27
#define KX_STATUS_FRAMERATE         25 /* integer frames per second */
#define KX_STATUS_FRAMERATE_MILLIHZ 61 /* thousandths of a hertz */
#define KX_STATUS_DURATION          62 /* timecode word */

typedef struct kx_status_info {
    uint32_t word[KX_STATUS_WORDS];
} kx_status_info;

/* ---- Hardware check (kx_hwverify) ----------------------------------- */

#define KX_HWCHECK_WORDS 6

/* Word 0 is 1; words 1 to 5 are the board's check results. */
typedef struct kx_hwcheck_info {
    uint32_t word[KX_HWCHECK_WORDS];
} kx_hwcheck_info;

/* ---- Raster description (kx_raster_status) --------------------------- */

/* The most a raster description holds. */
#define KX_RASTER_INFO_BYTES 332

/* A raster description as the boards deliver it. */
typedef struct kx_raster_info {
    uint32_t rasterid;
    uint32_t xsize;
    uint32_t ysize;
    uint32_t fps;        /* integer frame rate */
    uint32_t fractional; /* 1: the rate runs at fps * 1000/1001 */
    uint32_t interlace;  /* 1 progressive, 2 interlaced */
    uint32_t segmented;  /* 1: progressive frame sent as segmented fields */
    uint32_t bitdepth;
    char name[32];
    uint32_t reserved[KX_RASTER_INFO_BYTES / 4 - 16];
} kx_raster_info;

/* ---- Monitor information (kx_monitorinfo) ----------------------------- */

#define KX_MONITORINFO_MINSIZE 128
#define KX_MONITORINFO_MAXSIZE 256

/* ---- Timecode feedback (kx_timecode_feedback) ------------------------ */

#define KX_FEEDBACK_WORDS 34

/* Word 0 belongs to the caller; words 1 to 33 are filled. */
typedef struct kx_feedback_info {
    uint32_t word[KX_FEEDBACK_WORDS];
} kx_feedback_info;

/* ---- Real-time clock (kx_realtimeclock) ------------------------------ */

/* `which` of kx_realtimeclock on the boards of this library. */
#define KX_CLOCK_UTC   0
#define KX_CLOCK_LOCAL 1

/* 64 bytes; the call clears all of it before filling the first eight. */
typedef struct kx_clock_info {
    uint32_t year;
    uint32_t month;   /* 1..12 */
    uint32_t day;     /* 1..31 */
    uint32_t weekday; /* 0 Sunday .. 6 Saturday */
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t microsecond;
    uint32_t reserved[8];
} kx_clock_info;

/* ---- Jacks ------------------------------------------------------------ */

#define KX_JACKS 16

/* The jack status record kx_jack_status fills: word 0 = 272 (its size in
 * bytes), word 1 = 0, words 2 and 3 the board's status values: on the
 * boards of this library word 2 holds the KX_JACK_STATUS_ flags and word 3
 * the jack's direction, KX_JACK_DIRECTION_ (the jack's video mode is its
 * KX_QUERY_MODE_CURRENT). */
#define KX_JACK_STATUS_WORDS 68
#define KX_JACK_STATUS_OUTPUT 0x1 /* the jack is an output */
#define KX_JACK_STATUS_SIGNAL 0x2 /* video is present on the jack */
#define KX_JACK_DIRECTION_OUTPUT 0 /* a FIFO on the jack plays */
#define KX_JACK_DIRECTION_INPUT  1 /* a FIFO on the jack records */

typedef struct kx_jack_status_info {
    uint32_t word[KX_JACK_STATUS_WORDS];
} kx_jack_status_info;

/* kx_jack_matrix versions. Version 1: `pvalue` points to a
 * kx_jack_matrix_info. Version 2: `pvalue` points to four ints. */
#define KX_JACK_MATRIX_V1 1
#define KX_JACK_MATRIX_V2 2
#define KX_JACK_MATRIX_COEFFICIENTS 18

typedef struct kx_jack_matrix_info {
    double coefficient[KX_JACK_MATRIX_COEFFICIENTS];
    int32_t param[2];
} kx_jack_matrix_info;

/* Usage of a jack's memory. */
#define KX_JACK_USAGE_DEFAULT 0
#define KX_JACK_USAGE_VIDEO   1
#define KX_JACK_USAGE_NONE    2 /* the jack takes no board memory */

/* One jack's record of kx_jack_memorysetup. */
typedef struct kx_jack_memory_info {
    int32_t usage;        /* KX_JACK_USAGE_ */
    int32_t share;        /* relative share of the board's memory */
    int32_t spare0[14];
    int32_t setup[7];     /* board-defined setup words */
    int32_t spare1[10];
    int32_t frames;       /* reported by a query: frames that fit */
    int32_t size_kb;      /* reported by a query: memory in KiB */
    int32_t offset_kb;    /* reported by a query: start in KiB */
} kx_jack_memory_info;

KX_BEGIN_DECLS

/* Reads the combined status record. Four requests are made even when one
 * fails; the first error in the order raster, VTR, mode, configuration
 * is returned, and the words of a failed request's group keep their
 * values. */
KX_API int kx_status(kx_handle handle, kx_status_info *pinfo);
/* Runs the board's hardware check; the record is filled whatever the
 * result. `flags` is not used. */
KX_API int kx_hwverify(kx_handle handle, kx_hwcheck_info *pinfo, unsigned flags);
/* Copies up to KX_RASTER_INFO_BYTES of the description of `rasterid`
 * into `raster` (bytes beyond that, up to `rastersize`, are cleared);
 * *nrasters (if not NULL) receives the board's number of rasters. */
KX_API int kx_raster_status(kx_handle handle, unsigned rasterid, void *raster, int rastersize,
                            int *nrasters, int spare);
/* Copies `size` bytes (128 at least, at most 256 are used) of the
 * information of monitor `id` into `buffer`. */
KX_API int kx_monitorinfo(kx_handle handle, unsigned id, void *buffer, int size);
/* Reads the timecode feedback of the first and second path (either
 * record may be NULL). */
KX_API int kx_timecode_feedback(kx_handle handle, kx_feedback_info *pfirst,
                                kx_feedback_info *psecond);
/* Reads the board's clock; KX_ERROR_WRONG_TIME still fills the record. */
KX_API int kx_realtimeclock(kx_handle handle, unsigned id, kx_clock_info *pclock, unsigned which);
/* Not supported: KX_ERROR_NOTIMPLEMENTED. */
KX_API int kx_get_version(kx_handle handle, ...);
KX_API int kx_matrixfilter(kx_handle handle, ...);

KX_API int kx_jack_option_set(kx_handle handle, int jack, int option, int value);
/* *pvalue (if not NULL) receives the value, also after a failure. */
KX_API int kx_jack_option_get(kx_handle handle, int jack, int option, int *pvalue);
KX_API int kx_jack_query(kx_handle handle, int jack, int query, int arg, int *pvalue);
/* Jack -1 finds the jack named `string` (*pvalue receives its number);
 * any other jack asks for that jack's name. `string` (if not NULL and
 * `size` > 0) receives the name, at most size - 1 characters. */
KX_API int kx_jack_find(kx_handle handle, int jack, char *string, int size, int *pvalue);
/* Obsolete: KX_ERROR_OBSOLETE. */
KX_API int kx_jack_assign(kx_handle handle, int jack, int channel);
/* `pinfo` points to a kx_jack_status_info. */
KX_API int kx_jack_status(kx_handle handle, int jack, void *pinfo);
/* Sets (`bquery` 0) or reads the jack's colour matrix; see
 * KX_JACK_MATRIX_V1 and _V2. `size` is only traced. */
KX_API int kx_jack_matrix(kx_handle handle, int jack, int bquery, int version, int size,
                          double *pvalue);
/* Sets (`bquery` 0) or reads the memory setup of up to 16 jacks. `info`
 * is an array of `njacks` pointers to kx_jack_memory_info; a setup may
 * pass NULL for the board's default. *pjacks (if not NULL) receives the
 * number of jacks the board reports. `flags` is only traced. */
KX_API int kx_jack_memorysetup(kx_handle handle, int bquery, void **info, int njacks, int *pjacks,
                               int flags);

KX_END_DECLS

#endif
