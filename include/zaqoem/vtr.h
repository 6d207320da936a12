/* SPDX-License-Identifier: MIT */
/** \file
 * VTR and serial control: the RS-422 ports, VTR master control, VTR slave
 * emulation and play or record of board memory locked to a VTR.
 * \ingroup vtr */
#ifndef ZAQOEM_VTR_H
#define ZAQOEM_VTR_H

#include "types.h"

/** \addtogroup vtr
 * @{ */

/* ---- RS-422 ports ---------------------------------------------------- */

/** The most bytes one kx_rs422_rw call moves; larger buffers are cut. */
#define KX_RS422_MAXBYTES 1024

/* ---- VTR master control ---------------------------------------------- */

/** Master opcodes of kx_vtrmaster and kx_vtrmaster_get, the rows of
 * vtrmaster.def (code, name); the library passes them and their values to
 * the driver unread:
 * \include vtrmaster.def */
enum kx_master_opcode {
#define KX_MASTER_ROW(code, name) name = (code),
#include "vtrmaster.def"
#undef KX_MASTER_ROW
};

/** \name Values of KX_MASTER_TIMECODE (KX_OPTION_VTRMASTER_TCTYPE)
 * The time the master reads from the VTR and the VTR status reports (0 reads LTC too). @{ */
/** Longitudinal timecode. */
#define KX_VTRMASTER_TC_LTC 1
/** Vertical interval timecode. */
#define KX_VTRMASTER_TC_VITC 2
/** The tape timer, counting without drop-frame. */
#define KX_VTRMASTER_TC_TIMER 3
/** @} */

/** Bytes kx_vtrmaster_raw may write into its reply text: a three-digit code,
 * up to 16 data bytes of " xx" and the NUL. */
#define KX_VTRMASTER_RAW_REPLYSIZE 52
/** Data bytes one raw command or reply carries at most. */
#define KX_VTRMASTER_RAW_MAXDATA 16

/* ---- VTR slave emulation --------------------------------------------- */

/** Slave options of kx_vtrslave_set and kx_vtrslave_get, the rows of
 * vtrslave.def (code, name):
 * \include vtrslave.def */
enum kx_vtrslave_option {
#define KX_VTRSLAVE_ROW(code, name) name = (code),
#include "vtrslave.def"
#undef KX_VTRSLAVE_ROW
};

/** \name kx_slave modes
 * Off, or the board answering a controller as a VTR in one of its two
 * slave modes. Any other mode is refused.
 * @{ */
#define KX_SLAVE_OFF  0 /**< no slave */
#define KX_SLAVE_9PIN 4 /**< the 9-pin VTR protocol */
#define KX_SLAVE_VDCP 5 /**< the VDCP protocol */
/** @} */

/** Words of the slave information record. */
#define KX_SLAVEINFO_WORDS 26
/** The slave information record: words the library carries to and from
 * the board unchanged (on the virtual board words 1 to 5 report the
 * controller: its last command code, how many commands it sent, the speed
 * it asked for, the frame and the timecode it is at). */
typedef struct kx_slaveinfo {
    uint32_t word[KX_SLAVEINFO_WORDS]; /**< the words */
} kx_slaveinfo;

/** Entries the board delivers in one display list. */
#define KX_DISPLAYLIST_ENTRIES 64

/* ---- VTR-synchronised play and record -------------------------------- */

/** \name The edit mode of kx_vtrcontrol for an output edit (`flags` & 7)
 * @{ */
#define KX_VTRCONTROL_INSERT   0 /**< an insert edit */
#define KX_VTRCONTROL_AUTOEDIT 1 /**< an auto edit */
#define KX_VTRCONTROL_REVIEW   2 /**< a review */
#define KX_VTRCONTROL_PREVIEW  3 /**< a preview */
/** @} */

KX_BEGIN_DECLS

/** Opens an RS-422 port; its arguments pass to the board unchecked.
 * \param handle the board
 * \param device the port, 0 to 3
 * \param baudrate the baud rate
 * \param flags the port's flags
 * \return KX_OK or the driver's error */
KX_API int kx_rs422_open(kx_handle handle, int device, int baudrate, int flags);
/** Sets an RS-422 port's baud rate and type; passed to the board unchecked.
 * \param handle the board
 * \param device the port, 0 to 3
 * \param baudrate the baud rate
 * \param porttype the port type
 * \return KX_OK or the driver's error */
KX_API int kx_rs422_port(kx_handle handle, int device, int baudrate, int porttype);
/** Closes an RS-422 port.
 * \param handle the board
 * \param device the port, 0 to 3
 * \return KX_OK or the driver's error */
KX_API int kx_rs422_close(kx_handle handle, int device);
/** Writes or reads bytes on an RS-422 port (a read with nothing to read
 * times out empty).
 * \param handle the board
 * \param device the port, 0 to 3
 * \param bwrite non-zero writes, 0 reads
 * \param buffer the bytes, or receives them
 * \param buffersize up to this many bytes, at most KX_RS422_MAXBYTES
 * \param pbytecount (when not NULL) receives the bytes moved
 * \param flags only traced
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER a negative size, or no buffer with a positive one
 * \return else the driver's error */
KX_API int kx_rs422_rw(kx_handle handle, int device, int bwrite, void *buffer, int buffersize,
                       int *pbytecount, int flags);

/** Sends a master command to the VTR on the master port.
 * \param handle the board
 * \param opcode a KX_MASTER_* opcode
 * \param value its value
 * \retval KX_OK done
 * \retval KX_ERROR_VTR_OFFLINE, KX_ERROR_VTR_NAK, KX_ERROR_VTR_NOACK and the other
 *         VTR errors as the VTR answers
 * \return else the driver's error */
KX_API int kx_vtrmaster(kx_handle handle, int opcode, int value);
/** Reads a master value.
 * \param handle the board
 * \param opcode a KX_MASTER_* opcode
 * \param pvalue (when not NULL) receives the value whatever the result
 * \return as kx_vtrmaster */
KX_API int kx_vtrmaster_get(kx_handle handle, int opcode, int *pvalue);
/** Reads the VTR information: five words and a 16-byte block, each
 * out-pointer optional and written whatever the result.
 * \param handle the board
 * \param p1 receives the first word
 * \param p2 receives the second word
 * \param data receives the 16-byte block
 * \param p3 receives the third word
 * \param p4 receives the fourth word
 * \param p5 receives the fifth word
 * \return as kx_vtrmaster */
KX_API int kx_vtrmaster_info(kx_handle handle, int *p1, int *p2, void *data, int *p3, int *p4,
                             int *p5);
/** Sends one raw 9-pin protocol command spelled in hex digits.
 * \param handle the board
 * \param cmdstr the 12-bit command code (group digit and command byte),
 *        then up to 16 data bytes; any other character is skipped ("20 01",
 *        "2001" and "2,01" alike)
 * \param replystr (when not NULL) receives the reply as text ("720 20 01"),
 *        the empty text on failure; needs KX_VTRMASTER_RAW_REPLYSIZE bytes
 * \retval KX_OK the VTR answered
 * \retval KX_ERROR_PARAMETER no hex digit in `cmdstr`; nothing is sent
 * \return else as kx_vtrmaster */
KX_API int kx_vtrmaster_raw(kx_handle handle, const char *cmdstr, char *replystr);

/** Sets the board's slave mode: it answers a controller as a VTR.
 * \param handle the board
 * \param mode KX_SLAVE_OFF, KX_SLAVE_9PIN or KX_SLAVE_VDCP
 * \retval KX_OK set
 * \retval KX_ERROR_PARAMETER another mode
 * \return else the driver's error */
KX_API int kx_slave(kx_handle handle, int mode);
/** Sets a slave option.
 * \param handle the board
 * \param option a KX_VTRSLAVE_* option
 * \param value its value
 * \return KX_OK or the driver's error */
KX_API int kx_vtrslave_set(kx_handle handle, int option, int value);
/** Reads a slave option.
 * \param handle the board
 * \param option a KX_VTRSLAVE_* option
 * \param value (when not NULL) receives the answer whatever the result
 * \return KX_OK or the driver's error */
KX_API int kx_vtrslave_get(kx_handle handle, int option, int *value);
/** Hands the slave information record to the board.
 * \param handle the board
 * \param p the record
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER no record
 * \return else the driver's error */
KX_API int kx_slaveinfo_set(kx_handle handle, const kx_slaveinfo *p);
/** Reads the slave information record.
 * \param handle the board
 * \param p the record; word 0 is sent, every word read back
 * \param spare must be 0
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER no record, or `spare` not 0
 * \return else the driver's error */
KX_API int kx_slaveinfo_get(kx_handle handle, kx_slaveinfo *p, uint64_t spare);
/** The frames the controller wants shown, one entry per frame; below 1.5
 * times play speed the list is extended to *count from the last speed,
 * else *count is lowered to the entries delivered.
 * \param handle the board
 * \param out5 (may be NULL) receives the board's word 5
 * \param out10 (may be NULL) receives the board's words 10 and 11
 * \param frames receives *count frame numbers
 * \param extra4 receives *count further words
 * \param speeds receives *count speeds
 * \param extra2 receives *count further words
 * \param extra67 (may be NULL) receives *count further 64-bit words
 * \param count in: the entries the arrays hold; out: the entries delivered
 * \param out8 (may be NULL) receives the board's word 8
 * \param out9 (may be NULL) receives the board's word 9
 * \param info16 (may be NULL) receives the board's information block
 * \param extra3 (may be NULL) receives *count further words
 * \retval KX_OK done
 * \retval KX_ERROR_PROGRAM one of the first four arrays or `count` missing, or *count negative
 * \return else the driver's error */
KX_API int kx_slaveinfo_displaylist(kx_handle handle, int *out5, uint64_t *out10, int32_t *frames,
                                    int32_t *extra4, int32_t *speeds, int32_t *extra2,
                                    uint64_t *extra67, int *count, int *out8, int *out9,
                                    void *info16, int32_t *extra3);
/** Reads the VDCP state of the slave.
 * \param handle the board
 * \param out5 (may be NULL) receives the board's word 5
 * \param out6 (may be NULL) receives the board's words 6 and 7
 * \param name receives *namelength bytes (at most 255) when both are given
 * \param namelength receives the name's length
 * \param out72 (may be NULL) receives the board's word 72
 * \param out73 (may be NULL) receives the board's word 73
 * \return KX_OK or the driver's error */
KX_API int kx_slaveinfo_vdcp(kx_handle handle, int *out5, uint64_t *out6, void *name,
                             uint8_t *namelength, int *out72, int *out73);
/** The VDCP memory of the handle: none is mapped.
 * \param handle the board
 * \param address (may be NULL) receives NULL
 * \param size (may be NULL) receives 0
 * \retval KX_OK always, for any handle */
KX_API int kx_vtrslave_vdcpmemory_get(kx_handle handle, void **address, int *size);

/** Plays frames of the frame store out of output jack 0, locked to the VTR
 * when `tc` is not 0: the VTR is cued to the preroll before `tc`, rolled,
 * the frames start on the edit tick and the call waits until the VTR has
 * ended the edit and its postroll. Blocks the calling thread for the whole
 * edit.
 * \param handle the board
 * \param memp must be 0
 * \param memsize not used
 * \param xsize pixels per line, traced
 * \param ysize lines, traced
 * \param start the first stored frame
 * \param nframes the frames; not negative with a timecode (-1 without: to the end)
 * \param tc the in-point, a timecode word; 0 plays without the VTR
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER `memp` not 0, or a negative count with a timecode
 * \retval KX_ERROR_MASTER the VTR reported an error during the preroll
 * \retval KX_ERROR_VTR_GOTOERROR the VTR never reached the preroll
 * \retval KX_ERROR_VTR_EDIT the edit never began
 * \retval KX_ERROR_TIMEOUT the edit never ended
 * \return else the error of a VTR command or status request
 * \see vtr_insert_edit.c */
KX_API int kx_display(kx_handle handle, uint64_t memp, int memsize, int xsize, int ysize, int start,
                      int nframes, unsigned tc);
/** Records input jack 1 into frames of the frame store, locked to the VTR
 * when `tc` is not 0, as kx_display plays.
 * \param handle the board
 * \param memp must be 0
 * \param memsize not used
 * \param xsize (when not NULL) receives the raster's pixels per line
 * \param ysize (when not NULL) receives the raster's lines
 * \param start the first stored frame
 * \param nframes the frames
 * \param tc the in-point, a timecode word; 0 records without the VTR
 * \return as kx_display; a non-zero `memp` still fills `xsize` and `ysize` */
KX_API int kx_record(kx_handle handle, uint64_t memp, int memsize, int *xsize, int *ysize,
                     int start, int nframes, unsigned tc);
/** Plays the stored frames [inpoint, outpoint) at a speed, locked to the
 * VTR when `tc` is not 0.
 * \param handle the board
 * \param inpoint the first frame; -1 leaves it unchanged
 * \param outpoint the frame after the last; -1 leaves it unchanged
 * \param speed the speed, 1.0 play speed (sent in 16.16 fixed point, truncated)
 * \param tc the in-point, a timecode word; 0 plays without the VTR
 * \param flags only traced
 * \return as kx_display */
KX_API int kx_memory_play(kx_handle handle, int inpoint, int outpoint, double speed, unsigned tc,
                          unsigned flags);
/** Records into the stored frames [inpoint, outpoint) at a speed, locked
 * to the VTR when `tc` is not 0.
 * \param handle the board
 * \param inpoint the first frame; -1 leaves it unchanged
 * \param outpoint the frame after the last; -1 leaves it unchanged
 * \param speed the speed, 1.0 play speed
 * \param tc the in-point, a timecode word; 0 records without the VTR
 * \param flags only traced
 * \return as kx_display */
KX_API int kx_memory_record(kx_handle handle, int inpoint, int outpoint, double speed, unsigned tc,
                            unsigned flags);
/** Arms an edit when `init` is non-zero, then reads the VTR status.
 * \param handle the board
 * \param binput non-zero: a record edit
 * \param init non-zero: set the in-point and arm the edit
 * \param tc the in-point, a timecode word
 * \param nframes the edit's frames
 * \param pwhen (when not NULL) receives the tick of the edit, also after a failure
 * \param pvtrtc (when not NULL) receives the VTR timecode, also after a failure
 * \param flags the edit mode KX_VTRCONTROL_* in bits 0-2 (0 for a record edit)
 * \retval KX_OK the edit runs
 * \retval KX_ERROR_PARAMETER an edit mode with a record edit
 * \retval KX_ERROR_NOTRUNNING the VTR does not run
 * \return else the VTR's error, or that of a request */
KX_API int kx_vtrcontrol(kx_handle handle, int binput, unsigned init, unsigned tc, int nframes,
                         int *pwhen, unsigned *pvtrtc, unsigned flags);
/** kx_vtrcontrol(handle, 0, 1, tc, nframes, NULL, NULL, 0): arms an insert
 * edit of the output.
 * \param handle the board
 * \param tc the in-point, a timecode word
 * \param nframes the edit's frames
 * \return as kx_vtrcontrol */
KX_API int kx_vtredit(kx_handle handle, unsigned tc, int nframes);

KX_END_DECLS

/** @} */

#endif
