/* SPDX-License-Identifier: MIT */
/** \file
 * Status, device information and jacks.
 * \ingroup status */
#ifndef ZAQOEM_STATUS_H
#define ZAQOEM_STATUS_H

#include "types.h"

/** \addtogroup status
 * @{ */

/* ---- Combined status record (kx_status) ------------------------------ */

/** Words of the combined status record. */
#define KX_STATUS_WORDS 64

/** \name Words of the status record
 * The words whose meaning the library fixes; every other word is the
 * board's, copied where the record puts it.
 * @{ */
#define KX_STATUS_SIZE              0  /**< 256, the record's size in bytes */
#define KX_STATUS_COLORMODE         3  /**< the colour mode */
#define KX_STATUS_XSIZE             4  /**< pixels per line */
#define KX_STATUS_YSIZE             5  /**< lines */
#define KX_STATUS_BITDEPTH          7  /**< bits per component */
#define KX_STATUS_VTR_TIMECODE      8  /**< the VTR's timecode word */
#define KX_STATUS_VTR_ERROR         10 /**< the VTR's error, 0 none */
#define KX_STATUS_VTR_STATE         27 /**< the VTR's state */
#define KX_STATUS_FRAMERATE         25 /**< integer frames per second */
#define KX_STATUS_FRAMERATE_MILLIHZ 61 /**< thousandths of a hertz */
#define KX_STATUS_DURATION          62 /**< timecode word */
/** @} */

/** The combined status record of kx_status. */
typedef struct kx_status_info {
    uint32_t word[KX_STATUS_WORDS]; /**< the words, KX_STATUS_* */
} kx_status_info;

/* ---- Hardware check (kx_hwverify) ----------------------------------- */

/** Words of the hardware check record. */
#define KX_HWCHECK_WORDS 6

/** The hardware check record of kx_hwverify. */
typedef struct kx_hwcheck_info {
    uint32_t word[KX_HWCHECK_WORDS]; /**< word 0 is 1; words 1 to 5 the board's check results */
} kx_hwcheck_info;

/* ---- Raster description (kx_raster_status) --------------------------- */

/** The most a raster description holds. */
#define KX_RASTER_INFO_BYTES 332

/** A raster description as the boards deliver it (kx_raster_status). */
typedef struct kx_raster_info {
    uint32_t rasterid;   /**< the raster's index */
    uint32_t xsize;      /**< pixels per line */
    uint32_t ysize;      /**< lines */
    uint32_t fps;        /**< integer frame rate */
    uint32_t fractional; /**< 1: the rate runs at fps * 1000/1001 */
    uint32_t interlace;  /**< 1 progressive, 2 interlaced */
    uint32_t segmented;  /**< 1: progressive frame sent as segmented fields */
    uint32_t bitdepth;   /**< bits per component */
    char name[32];       /**< the raster's name */
    uint32_t reserved[KX_RASTER_INFO_BYTES / 4 - 16]; /**< the board's further words */
} kx_raster_info;

/* ---- Monitor information (kx_monitorinfo) ----------------------------- */

#define KX_MONITORINFO_MINSIZE 128 /**< the least buffer kx_monitorinfo takes */
#define KX_MONITORINFO_MAXSIZE 256 /**< the most kx_monitorinfo fills */

/* ---- Timecode feedback (kx_timecode_feedback) ------------------------ */

/** Words of a timecode feedback record. */
#define KX_FEEDBACK_WORDS 34

/** A timecode feedback record of kx_timecode_feedback. */
typedef struct kx_feedback_info {
    uint32_t word[KX_FEEDBACK_WORDS]; /**< word 0 belongs to the caller; words 1 to 33 are filled */
} kx_feedback_info;

/* ---- Real-time clock (kx_realtimeclock) ------------------------------ */

/** \name `which` of kx_realtimeclock
 * @{ */
#define KX_CLOCK_UTC   0 /**< universal time */
#define KX_CLOCK_LOCAL 1 /**< local time */
/** @} */

/** The clock record of kx_realtimeclock, 64 bytes; the call clears all of it
 * before filling the first eight words. */
typedef struct kx_clock_info {
    uint32_t year;        /**< the year */
    uint32_t month;       /**< 1..12 */
    uint32_t day;         /**< 1..31 */
    uint32_t weekday;     /**< 0 Sunday .. 6 Saturday */
    uint32_t hour;        /**< 0..23 */
    uint32_t minute;      /**< 0..59 */
    uint32_t second;      /**< 0..59 */
    uint32_t microsecond; /**< 0..999999 */
    uint32_t reserved[8]; /**< 0 */
} kx_clock_info;

/* ---- Jacks ------------------------------------------------------------ */

/** The number of jacks: 0 to 15, even jacks outputs, odd jacks inputs. */
#define KX_JACKS 16

/** Words of the jack status record kx_jack_status fills: word 0 = 272 (its
 * size in bytes), word 1 = 0, words 2 and 3 the board's status values: on
 * the boards of this library word 2 holds the KX_JACK_STATUS_ flags and
 * word 3 the jack's direction, KX_JACK_DIRECTION_ (the jack's video mode is
 * its KX_QUERY_MODE_CURRENT). */
#define KX_JACK_STATUS_WORDS     68
#define KX_JACK_STATUS_OUTPUT    0x1 /**< word 2: the jack is an output */
#define KX_JACK_STATUS_SIGNAL    0x2 /**< word 2: video is present on the jack */
#define KX_JACK_DIRECTION_OUTPUT 0   /**< word 3: a FIFO on the jack plays */
#define KX_JACK_DIRECTION_INPUT  1   /**< word 3: a FIFO on the jack records */

/** The jack status record of kx_jack_status. */
typedef struct kx_jack_status_info {
    uint32_t word[KX_JACK_STATUS_WORDS]; /**< the words, see KX_JACK_STATUS_WORDS */
} kx_jack_status_info;

/** \name kx_jack_matrix versions
 * @{ */
#define KX_JACK_MATRIX_V1 1 /**< `pvalue` points to a kx_jack_matrix_info */
#define KX_JACK_MATRIX_V2 2 /**< `pvalue` points to four ints */
/** @} */
/** Coefficients of a version-1 jack matrix. */
#define KX_JACK_MATRIX_COEFFICIENTS 18

/** A jack's colour matrix, version 1 of kx_jack_matrix. */
typedef struct kx_jack_matrix_info {
    double coefficient[KX_JACK_MATRIX_COEFFICIENTS]; /**< the coefficients, sent in 16.16 fixed
                                                        point */
    int32_t param[2];                                /**< two further words, passed on */
} kx_jack_matrix_info;

/** \name Usage of a jack's memory
 * @{ */
#define KX_JACK_USAGE_DEFAULT 0 /**< the board's default */
#define KX_JACK_USAGE_VIDEO   1 /**< video */
#define KX_JACK_USAGE_NONE    2 /**< the jack takes no board memory */
/** @} */

/** One jack's record of kx_jack_memorysetup. */
typedef struct kx_jack_memory_info {
    int32_t usage;      /**< KX_JACK_USAGE_ */
    int32_t share;      /**< relative share of the board's memory */
    int32_t spare0[14]; /**< not used */
    int32_t setup[7];   /**< board-defined setup words */
    int32_t spare1[10]; /**< not used */
    int32_t frames;     /**< reported by a query: frames that fit */
    int32_t size_kb;    /**< reported by a query: memory in KiB */
    int32_t offset_kb;  /**< reported by a query: start in KiB */
} kx_jack_memory_info;

KX_BEGIN_DECLS

/** Reads the combined status record. Four requests are made even when one
 * fails; the words of a failed request's group keep their values.
 * \param handle the board
 * \param pinfo receives the record
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a NULL record
 * \return else the first error in the order raster, VTR, mode, configuration
 * \see fifo_capture.c, fifo_play.c, vtr_insert_edit.c */
KX_API int kx_status(kx_handle handle, kx_status_info *pinfo);
/** Runs the board's hardware check.
 * \param handle the board
 * \param pinfo receives the results, whatever the result
 * \param flags not used
 * \retval KX_OK the check ran
 * \retval KX_ERROR_PARAMETER a NULL record
 * \return else the driver's error */
KX_API int kx_hwverify(kx_handle handle, kx_hwcheck_info *pinfo, unsigned flags);
/** Reads the description of a raster (a kx_raster_info).
 * \param handle the board
 * \param rasterid the raster
 * \param raster receives up to KX_RASTER_INFO_BYTES of the description;
 *        bytes beyond that, up to `rastersize`, are cleared
 * \param rastersize the bytes `raster` holds
 * \param nrasters (if not NULL) receives the board's number of rasters
 * \param spare not used
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a NULL record or a negative size
 * \return else the driver's error */
KX_API int kx_raster_status(kx_handle handle, unsigned rasterid, void *raster, int rastersize,
                            int *nrasters, int spare);
/** Reads the information of a monitor.
 * \param handle the board
 * \param id the monitor
 * \param buffer receives it
 * \param size the bytes `buffer` holds: at least KX_MONITORINFO_MINSIZE, at
 *        most KX_MONITORINFO_MAXSIZE are used
 * \retval KX_OK read
 * \retval KX_ERROR_BUFFERSIZE a size below KX_MONITORINFO_MINSIZE
 * \retval KX_ERROR_PARAMETER a NULL buffer
 * \return else the driver's error */
KX_API int kx_monitorinfo(kx_handle handle, unsigned id, void *buffer, int size);
/** Reads the timecode feedback of the first and the second path.
 * \param handle the board
 * \param pfirst (if not NULL) receives the first path's record
 * \param psecond (if not NULL) receives the second path's record
 * \return KX_OK or the driver's error */
KX_API int kx_timecode_feedback(kx_handle handle, kx_feedback_info *pfirst,
                                kx_feedback_info *psecond);
/** Reads the board's clock.
 * \param handle the board
 * \param id not used
 * \param pclock receives the time
 * \param which KX_CLOCK_UTC or KX_CLOCK_LOCAL
 * \retval KX_OK read
 * \retval KX_ERROR_WRONG_TIME the clock is not set; the record is still filled
 * \retval KX_ERROR_PARAMETER a NULL record
 * \return else the driver's error */
KX_API int kx_realtimeclock(kx_handle handle, unsigned id, kx_clock_info *pclock, unsigned which);
/** Not supported.
 * \param handle the board
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_get_version(kx_handle handle, ...);
/** Not supported.
 * \param handle the board
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_matrixfilter(kx_handle handle, ...);

/** Sets an option of one jack.
 * \param handle the board
 * \param jack the jack, 0 to 15
 * \param option the option (KX_OPTION_*)
 * \param value its new value
 * \return KX_OK or the driver's error */
KX_API int kx_jack_option_set(kx_handle handle, int jack, int option, int value);
/** Reads an option of one jack.
 * \param handle the board
 * \param jack the jack, 0 to 15
 * \param option the option (KX_OPTION_*)
 * \param pvalue (if not NULL) receives the value, also after a failure
 * \return KX_OK or the driver's error */
KX_API int kx_jack_option_get(kx_handle handle, int jack, int option, int *pvalue);
/** Reads a query of one jack.
 * \param handle the board
 * \param jack the jack, 0 to 15
 * \param query the query (KX_QUERY_*)
 * \param arg its parameter
 * \param pvalue (if not NULL) receives the value
 * \retval KX_OK read
 * \retval KX_ERROR_NOTIMPLEMENTED the board has no such query
 * \return else the driver's error
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_jack_query(kx_handle handle, int jack, int query, int arg, int *pvalue);
/** Finds a jack by name, or names a jack.
 * \param handle the board
 * \param jack -1 finds the jack named `string`; any other jack asks for
 *        that jack's name
 * \param string the name to find, or (if not NULL and `size` > 0) receives
 *        the name, at most size - 1 characters
 * \param size the bytes `string` holds
 * \param pvalue (if not NULL) receives the number of the jack found
 * \return KX_OK or the driver's error */
KX_API int kx_jack_find(kx_handle handle, int jack, char *string, int size, int *pvalue);
/** Obsolete.
 * \param handle the board
 * \param jack not used
 * \param channel not used
 * \retval KX_ERROR_OBSOLETE always */
KX_API int kx_jack_assign(kx_handle handle, int jack, int channel);
/** Reads a jack's status record.
 * \param handle the board
 * \param jack the jack, 0 to 15
 * \param pinfo points to a kx_jack_status_info that receives it
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a NULL record
 * \return else the driver's error */
KX_API int kx_jack_status(kx_handle handle, int jack, void *pinfo);
/** Sets or reads a jack's colour matrix.
 * \param handle the board
 * \param jack the jack, 0 to 15
 * \param bquery 0 sets, any other value reads
 * \param version KX_JACK_MATRIX_V1 or KX_JACK_MATRIX_V2
 * \param size only traced
 * \param pvalue the matrix of that version
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER a NULL matrix
 * \retval KX_ERROR_NOTIMPLEMENTED another version
 * \return else the driver's error */
KX_API int kx_jack_matrix(kx_handle handle, int jack, int bquery, int version, int size,
                          double *pvalue);
/** Sets or reads the memory setup of up to 16 jacks.
 * \param handle the board
 * \param bquery 0 sets, any other value reads
 * \param info an array of `njacks` pointers to kx_jack_memory_info; a setup
 *        may pass NULL for the board's default
 * \param njacks the entries of `info`, at most KX_JACKS
 * \param pjacks (if not NULL) receives the number of jacks the board reports
 * \param flags only traced
 * \retval KX_OK done
 * \retval KX_ERROR_BUFFER_NULL a query without records, or a NULL entry
 * \retval KX_ERROR_JACK_INVALID more than KX_JACKS entries
 * \return else the driver's error */
KX_API int kx_jack_memorysetup(kx_handle handle, int bquery, void **info, int njacks, int *pjacks,
                               int flags);

KX_END_DECLS

/** @} */

#endif
