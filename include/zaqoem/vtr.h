/* SPDX-License-Identifier: MIT */
/* VTR and serial control: the RS-422 ports, VTR master control, VTR slave
 * emulation and play or record of board memory locked to a VTR. */
#ifndef ZAQOEM_VTR_H
#define ZAQOEM_VTR_H

#include "types.h"

/* ---- RS-422 ports ---------------------------------------------------- */

/* The most bytes one kx_rs422_rw call moves; larger buffers are cut. */
#define KX_RS422_MAXBYTES 1024

/* ---- VTR master control ---------------------------------------------- */

/* Master opcodes of kx_vtrmaster and kx_vtrmaster_get. */
enum kx_master_opcode {
#define KX_MASTER_ROW(code, name) name = (code),
#include "vtrmaster.def"
#undef KX_MASTER_ROW
};

/* Values of KX_MASTER_TIMECODE (KX_OPTION_VTRMASTER_TCTYPE): the time the
 * master reads from the VTR and the VTR status reports (0: LTC). */
#define KX_VTRMASTER_TC_LTC   1
#define KX_VTRMASTER_TC_VITC  2
#define KX_VTRMASTER_TC_TIMER 3 /* the tape timer */

/* Bytes kx_vtrmaster_raw may write into its reply text: a three-digit code,
 * up to 16 data bytes of " xx" and the NUL. */
#define KX_VTRMASTER_RAW_REPLYSIZE 52
/* Data bytes one raw command or reply carries at most. */
#define KX_VTRMASTER_RAW_MAXDATA 16

/* ---- VTR slave emulation --------------------------------------------- */

/* Slave options of kx_vtrslave_set and kx_vtrslave_get. */
enum kx_vtrslave_option {
#define KX_VTRSLAVE_ROW(code, name) name = (code),
#include "vtrslave.def"
#undef KX_VTRSLAVE_ROW
};

/* kx_slave modes: off, or the board answering a controller as a VTR in
 * one of its two slave modes. Any other mode is refused. */
#define KX_SLAVE_OFF   0
#define KX_SLAVE_9PIN  4
#define KX_SLAVE_VDCP  5

/* The slave information record: 26 words the library carries to and from
 * the board unchanged. */
#define KX_SLAVEINFO_WORDS 26
typedef struct kx_slaveinfo {
    uint32_t word[KX_SLAVEINFO_WORDS];
} kx_slaveinfo;

/* Entries the board delivers in one display list. */
#define KX_DISPLAYLIST_ENTRIES 64

/* ---- VTR-synchronised play and record -------------------------------- */

/* `flags` & 7 of kx_vtrcontrol for an output edit: the edit mode. */
#define KX_VTRCONTROL_INSERT   0
#define KX_VTRCONTROL_AUTOEDIT 1
#define KX_VTRCONTROL_REVIEW   2
#define KX_VTRCONTROL_PREVIEW  3

KX_BEGIN_DECLS

/* RS-422 ports. The port number, baud rate, port type and flags pass to
 * the board unchecked. */
KX_API int kx_rs422_open(kx_handle handle, int device, int baudrate, int flags);
KX_API int kx_rs422_port(kx_handle handle, int device, int baudrate, int porttype);
KX_API int kx_rs422_close(kx_handle handle, int device);
/* Writes (bwrite non-zero) or reads up to `buffersize` bytes, at most
 * KX_RS422_MAXBYTES; *pbytecount (when not NULL) receives the bytes moved.
 * `flags` is only traced. */
KX_API int kx_rs422_rw(kx_handle handle, int device, int bwrite, void *buffer, int buffersize,
                       int *pbytecount, int flags);

/* VTR master control. */
KX_API int kx_vtrmaster(kx_handle handle, int opcode, int value);
/* *pvalue (when not NULL) receives the value whatever the result. */
KX_API int kx_vtrmaster_get(kx_handle handle, int opcode, int *pvalue);
/* The VTR information: five words and a 16-byte block, each out-pointer
 * optional and written whatever the result. */
KX_API int kx_vtrmaster_info(kx_handle handle, int *p1, int *p2, void *data, int *p3, int *p4,
                             int *p5);
/* Sends the raw protocol command that `cmdstr` spells in hex digits (the
 * 12-bit command code, then up to 16 data bytes; any other character is
 * skipped). `replystr`, when not NULL, receives the reply as text ("720 20
 * 01") and needs KX_VTRMASTER_RAW_REPLYSIZE bytes. */
KX_API int kx_vtrmaster_raw(kx_handle handle, const char *cmdstr, char *replystr);

/* VTR slave emulation. */
KX_API int kx_slave(kx_handle handle, int mode);
KX_API int kx_vtrslave_set(kx_handle handle, int option, int value);
/* *value (when not NULL) receives the answer whatever the result. */
KX_API int kx_vtrslave_get(kx_handle handle, int option, int *value);
KX_API int kx_slaveinfo_set(kx_handle handle, const kx_slaveinfo *p);
/* `spare` must be 0. */
KX_API int kx_slaveinfo_get(kx_handle handle, kx_slaveinfo *p, uint64_t spare);
/* The frames the controller wants shown, one entry per frame: `frames`,
 * `extra4`, `speeds` and `extra2` (and `extra3`, `extra67` when given) hold
 * *count entries; below 1.5 times play speed the list is extended to *count
 * from the last speed, else *count is lowered to the entries delivered.
 * Every out-pointer but the first four and `count` is optional. */
KX_API int kx_slaveinfo_displaylist(kx_handle handle, int *out5, uint64_t *out10, int32_t *frames,
                                    int32_t *extra4, int32_t *speeds, int32_t *extra2,
                                    uint64_t *extra67, int *count, int *out8, int *out9,
                                    void *info16, int32_t *extra3);
/* `name` receives *namelength bytes (at most 255) when both are given. */
KX_API int kx_slaveinfo_vdcp(kx_handle handle, int *out5, uint64_t *out6, void *name,
                             uint8_t *namelength, int *out72, int *out73);
/* The VDCP memory of the handle: none is mapped, both are 0. */
KX_API int kx_vtrslave_vdcpmemory_get(kx_handle handle, void **address, int *size);

/* Play or record board frames, locked to the VTR when `tc` (a timecode
 * word) is not 0: preroll, edit start and wait for the end of the edit.
 * These block the calling thread for the whole edit. `memp` must be 0. */
KX_API int kx_display(kx_handle handle, uint64_t memp, int memsize, int xsize, int ysize,
                      int start, int nframes, unsigned tc);
KX_API int kx_record(kx_handle handle, uint64_t memp, int memsize, int *xsize, int *ysize,
                     int start, int nframes, unsigned tc);
/* The range [inpoint, outpoint) at `speed`; -1 leaves an end unchanged.
 * `flags` is only traced. */
KX_API int kx_memory_play(kx_handle handle, int inpoint, int outpoint, double speed, unsigned tc,
                          unsigned flags);
KX_API int kx_memory_record(kx_handle handle, int inpoint, int outpoint, double speed,
                            unsigned tc, unsigned flags);
/* Arms an edit when `init` is non-zero, then reads the VTR status: *pwhen
 * the tick of the edit, *pvtrtc the VTR timecode. */
KX_API int kx_vtrcontrol(kx_handle handle, int binput, unsigned init, unsigned tc, int nframes,
                         int *pwhen, unsigned *pvtrtc, unsigned flags);
KX_API int kx_vtredit(kx_handle handle, unsigned tc, int nframes);

KX_END_DECLS

#endif
