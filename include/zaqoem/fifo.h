/* SPDX-License-Identifier: MIT */
/** \file
 * FIFO streaming: frame-accurate input and output of video, audio,
 * ancillary data and timecode through a ring of board buffers.
 * \ingroup fifo */
#ifndef ZAQOEM_FIFO_H
#define ZAQOEM_FIFO_H

#include "types.h"

/** \addtogroup fifo
 *
 * kx_fifo_init opens a FIFO on one jack (even jacks play, odd jacks
 * record), kx_fifo_getbuffer hands out the next buffer of its ring,
 * kx_fifo_putbuffer gives it back, kx_fifo_start and kx_fifo_stop run it.
 * The functions of a FIFO return KX_ERROR_KXNULL for a NULL FIFO and
 * KX_ERROR_KXMAGIC for one that is not open.
 * @{ */

/** A FIFO on one jack; opaque, created by kx_fifo_init, ended by
 * kx_fifo_free. */
typedef struct kx_fifo_record kx_fifo;

/** The most buffers a FIFO's ring has. */
#define KX_FIFO_MAXBUFFERS 32

/** \name Transfer modes (`bdma` of kx_fifo_init)
 * @{ */
#define KX_FIFO_MAPPED    0 /**< the application works in mapped board memory */
#define KX_FIFO_DMA       1 /**< video and audio move by DMA */
#define KX_FIFO_MAPPED2   2 /**< mapped as 0; the driver tells them apart */
#define KX_FIFO_DMA_VIDEO 4 /**< video by DMA, audio mapped */
#define KX_FIFO_DMA_AUDIO 8 /**< audio by DMA, video mapped */
/** @} */

/** \name Flag-base bits of kx_fifo_init
 * @{ */
#define KX_FIFO_FLAG_VIDEO2  0x80000   /**< a second video pair */
#define KX_FIFO_FLAG_VIDEO34 0x8000000 /**< third and fourth video pairs */
/** @} */

/** \name Flags of kx_fifo_getbuffer
 * @{ */
#define KX_FIFO_FLAG_FIELD2RELATIVE 0x02     /**< field 2's offset counts from field 1 */
#define KX_FIFO_FLAG_MAPPED         0x20     /**< mapped addresses even in DMA mode */
#define KX_FIFO_FLAG_TIMED          0x80     /**< the bufferinfo's `when` picks the tick */
#define KX_FIFO_FLAG_CLOCK          0x2000   /**< timed by the bufferinfo's clock */
#define KX_FIFO_FLAG_FIELD          0x40000  /**< one field only */
#define KX_FIFO_FLAG_ADVANCE_MASK   0x300000 /**< field advance: 1, 2, 3 or 4 ticks */
#define KX_FIFO_FLAG_ADVANCE_SHIFT  20       /**< the field advance's shift */
/** @} */

/** \name Flags of the buffer record that kx_fifo_putbuffer reads
 * @{ */
#define KX_FIFO_FLAG_NOAUDIO      0x02      /**< move no audio */
#define KX_FIFO_FLAG_NOVIDEO      0x04      /**< move no video */
#define KX_FIFO_FLAG_DMAADDR      0x08      /**< each part has its own host address */
#define KX_FIFO_FLAG_DMAWHOLE     0x40      /**< one transfer of the whole host buffer */
#define KX_FIFO_FLAG_ANC2         0x100     /**< ANC packets of field 2 may follow field 1's */
#define KX_FIFO_FLAG_DMARECTANGLE 0x800     /**< rectangle transfers (kx_fifo_dmarectangle) */
#define KX_FIFO_FLAG_AUDIOSIZE    0x1000    /**< send the audio sizes */
#define KX_FIFO_FLAG_STORAGE      0x4000    /**< the record carries a new storage format */
#define KX_FIFO_FLAG_AUDIOALL     0x10000   /**< audio sizes count all channels */
#define KX_FIFO_FLAG_ANC          0x400000  /**< ancillary data present */
#define KX_FIFO_FLAG_AUDIOMARKED  0x1000000 /**< audio transfers marked for the driver */
/** @} */

#define KX_FIFO_STORAGE_ONEFIELD   0x40000000 /**< `storage`: one field per frame */
#define KX_FIFO_COMPRESSION_JPEG2K 0x4b32504a /**< `compression`: a JPEG2000 codestream */
#define KX_FIFO_DESCRIPTOR_VALID   0x20534541 /**< a descriptor's `type`: valid */

/** \name Record sizes
 * The offsets of the records' fields are part of the interface.
 * @{ */
#define KX_FIFO_BUFFER_BYTES     784 /**< kx_fifo_buffer */
#define KX_FIFO_BUFFERINFO_BYTES 128 /**< kx_fifo_bufferinfo */
#define KX_FIFO_CONFIGINFO_BYTES 272 /**< kx_fifo_configinfo */
#define KX_FIFO_INFO_BYTES       64  /**< kx_fifo_info */
#define KX_FIFO_ANC_BYTES        304 /**< kx_fifo_ancpacket */
#define KX_FIFO_ANC_MAXDATA      255 /**< the most data bytes of an ANC packet */
/** @} */

/** One part of a buffer: an address and a size. */
typedef struct kx_fifo_part {
    char *addr;   /**< mapped address, or offset into the host buffer in DMA mode */
    int32_t size; /**< bytes */
    int32_t pad;  /**< 0 */
} kx_fifo_part;

/** The audio of one field of a buffer. */
typedef struct kx_fifo_audio {
    char *addr[4]; /**< channels 0-3 */
    int32_t size;  /**< bytes of one channel pair's samples */
    int32_t pad;   /**< 0 */
} kx_fifo_audio;

/** An encryption descriptor: four words and its type
 * (KX_FIFO_DESCRIPTOR_VALID marks it valid). */
typedef struct kx_fifo_descriptor {
    int32_t word[4]; /**< the descriptor */
    int32_t type;    /**< KX_FIFO_DESCRIPTOR_VALID, or 0 */
} kx_fifo_descriptor;

/** One buffer of a FIFO as kx_fifo_getbuffer hands it out. In mapped mode
 * its addresses point into mapped board memory; in DMA mode they are
 * offsets into the host buffer at dma.addr. Timecodes are timecode words.
 * Pairs [2] are field 1, then field 2. */
typedef struct kx_fifo_buffer {
    int32_t reserved0; /**< 0 */
    int32_t size;      /**< KX_FIFO_BUFFER_BYTES */
    int32_t id;        /**< 0x80000000 | jack << 16 | buffer number */
    int32_t flags;     /**< the flag base | the getbuffer flags; putbuffer reads KX_FIFO_FLAG_* */
    kx_fifo_part dma;  /**< the application's host buffer (DMA mode) */
    kx_fifo_part video[2];  /**< the picture of field 1 and field 2 */
    kx_fifo_audio audio[2]; /**< the audio of field 1 and field 2 */
    /** @{ LTC and its user bits */
    int32_t ltc_tc, ltc_ub;
    /** @} */
    /** @{ VITC and its user bits */
    int32_t vitc_tc, vitc_ub;
    /** @} */
    int32_t vtr_tick; /**< the tick of the VTR values */
    /** @{ VTR timecode and its user bits */
    int32_t vtr_tc, vtr_ub;
    /** @} */
    /** @{ VTR status words */
    int32_t vtr_info3, vtr_info, vtr_info2;
    /** @} */
    /** @{ VITC of field 2 and its user bits */
    int32_t vitc_tc2, vitc_ub2;
    /** @} */
    int32_t reserved192[4]; /**< 0 */
    int32_t tick;           /**< the field tick of this buffer (input: of its capture) */
    /** @{ the clock of that tick (microseconds), high and low word */
    int32_t clock_high, clock_low;
    /** @} */
    int32_t gpi;             /**< GPI bits, 8 used */
    int32_t cau[2];          /**< two words the board passes on */
    int32_t reserved232[2];  /**< 0 */
    int32_t vtr_extinfo[2];  /**< high and low half of the first extension word */
    uint8_t vtr_extdata[16]; /**< VTR extension data */
    char *audio_addr2[2][4]; /**< channels 4-7 of field 1 and field 2 */
    int32_t storage;         /**< KX_FIFO_STORAGE_ONEFIELD: one field per frame */
    /** @{ the raster: pixels per line and lines */
    int32_t xsize, ysize;
    /** @} */
    /** @{ storage words 3-6, passed on */
    int32_t storage3, storage4, storage5, storage6;
    /** @} */
    int32_t compression;       /**< storage code: KX_FIFO_COMPRESSION_JPEG2K or 0 */
    int32_t defaultheadermode; /**< the header mode used when descriptor1's type is 0 */
    /** @{ storage words 8 (8 bits) and 9, passed on */
    int32_t storage8, storage9;
    /** @} */
    int32_t reserved372[4]; /**< 0 */
    /** @{ digital VITC and user bits of field 1, then of field 2 */
    int32_t dvitc_tc0, dvitc_ub0, dvitc_tc1, dvitc_ub1;
    /** @} */
    int32_t film[2][2];  /**< [field][FLD, FLE] */
    int32_t film2[2][2]; /**< [field][FLP, FLQ] */
    int32_t dlt[2];      /**< DLT words of field 1 and field 2 */
    /** @{ closed caption words */
    int32_t cc1, cc2;
    /** @} */
    int32_t afd[2][2];              /**< [field][AFD, AFE] */
    int32_t afd2[2][2];             /**< [field][AFP, AFQ] */
    int32_t reserved484;            /**< 0 */
    kx_fifo_part video2[2];         /**< the second video pair (KX_FIFO_FLAG_VIDEO2) */
    kx_fifo_part anc[2];            /**< ancillary data of field 1 and field 2 */
    kx_fifo_descriptor descriptor1; /**< type at 568: also the header mode */
    int32_t reserved572[3];         /**< 0 */
    kx_fifo_descriptor descriptor2; /**< the second encryption descriptor */
    int32_t ars[5];                 /**< five words sent with a codestream */
    kx_fifo_part video3[2];         /**< the third video pair (KX_FIFO_FLAG_VIDEO34) */
    kx_fifo_part video4[2];         /**< the fourth video pair (KX_FIFO_FLAG_VIDEO34) */
    kx_fifo_descriptor descriptor3; /**< the descriptor of the third video pair */
    int32_t reserved708[19];        /**< 0 */
} kx_fifo_buffer;

/** The optional timing record of kx_fifo_getbuffer and kx_fifo_putbuffer. */
typedef struct kx_fifo_bufferinfo {
    int32_t reserved0; /**< 0 */
    int32_t size;      /**< KX_FIFO_BUFFERINFO_BYTES */
    int32_t when;      /**< field tick */
    /** @{ the clock of that tick (microseconds), high and low word */
    int32_t clock_high, clock_low;
    /** @} */
    int32_t tolerance;      /**< microseconds */
    int32_t reserved24[26]; /**< 0 */
} kx_fifo_bufferinfo;

/** The geometry kx_fifo_configstatus reports. */
typedef struct kx_fifo_configinfo {
    int32_t nvalid;        /**< 9: the valid words */
    int32_t driver1;       /**< the board's value */
    int32_t nbuffers;      /**< buffers of the ring */
    int32_t vbuffersize;   /**< bytes of a buffer's video */
    int32_t driver4;       /**< the board's value */
    int32_t reserved20[5]; /**< 0 */
    /** @{ the DMA rectangle (kx_fifo_dmarectangle) */
    int32_t dma_xoffset, dma_yoffset, dma_xsize, dma_ysize, dma_lineoffset;
    /** @} */
    int32_t field1offset;   /**< always 0 */
    int32_t field2offset;   /**< the offset of field 2 in the host buffer */
    int32_t driver17;       /**< the board's value */
    int32_t reserved72[50]; /**< 0 */
} kx_fifo_configinfo;

/** The status kx_fifo_status reports; the board's words are described in
 * the README (driver0 the ring's buffers, driver2 queued, running and the
 * tick now, driver6 start tick, frames, last frame tick, signal, ...). */
typedef struct kx_fifo_info {
    int32_t driver0;     /**< the board's word */
    int32_t avail;       /**< buffers the application can get now */
    int32_t driver2[3];  /**< the board's words */
    int32_t dropped;     /**< frames dropped or repeated */
    int32_t driver6[10]; /**< the board's words */
} kx_fifo_info;

/** The record kx_fifo_memorymode passes. */
typedef struct kx_fifo_memorymode_info {
    int32_t mode; /**< the partition mode */
    int32_t size; /**< its size */
} kx_fifo_memorymode_info;

/** One ancillary packet of kx_fifo_anc. */
typedef struct kx_fifo_ancpacket {
    int32_t linenr;        /**< the line */
    int32_t did;           /**< data identifier */
    int32_t sdid;          /**< secondary data identifier */
    int32_t datacount;     /**< 0..KX_FIFO_ANC_MAXDATA */
    int32_t vanc;          /**< 1 vertical, 0 horizontal ANC */
    int32_t field;         /**< 0 none, 1 or 2 */
    int32_t reserved24[6]; /**< 0 */
    uint8_t data[256];     /**< the data bytes */
} kx_fifo_ancpacket;

/** @} */

#if defined(__cplusplus)
#define KX_FIFO_CHECK(name, condition) static_assert(condition, #name)
#else
#define KX_FIFO_CHECK(name, condition) typedef char kx_fifo_check_##name[(condition) ? 1 : -1]
#endif
KX_FIFO_CHECK(buffer_size, sizeof(kx_fifo_buffer) == KX_FIFO_BUFFER_BYTES);
KX_FIFO_CHECK(buffer_dma, offsetof(kx_fifo_buffer, dma) == 16);
KX_FIFO_CHECK(buffer_video, offsetof(kx_fifo_buffer, video) == 32);
KX_FIFO_CHECK(buffer_audio, offsetof(kx_fifo_buffer, audio) == 64);
KX_FIFO_CHECK(buffer_audio2size, offsetof(kx_fifo_buffer, audio[1].size) == 136);
KX_FIFO_CHECK(buffer_ltc, offsetof(kx_fifo_buffer, ltc_tc) == 144);
KX_FIFO_CHECK(buffer_vitc2, offsetof(kx_fifo_buffer, vitc_tc2) == 184);
KX_FIFO_CHECK(buffer_tick, offsetof(kx_fifo_buffer, tick) == 208);
KX_FIFO_CHECK(buffer_gpi, offsetof(kx_fifo_buffer, gpi) == 220);
KX_FIFO_CHECK(buffer_cau, offsetof(kx_fifo_buffer, cau) == 224);
KX_FIFO_CHECK(buffer_extinfo, offsetof(kx_fifo_buffer, vtr_extinfo) == 240);
KX_FIFO_CHECK(buffer_extdata, offsetof(kx_fifo_buffer, vtr_extdata) == 248);
KX_FIFO_CHECK(buffer_addr2, offsetof(kx_fifo_buffer, audio_addr2) == 264);
KX_FIFO_CHECK(buffer_storage, offsetof(kx_fifo_buffer, storage) == 328);
KX_FIFO_CHECK(buffer_compression, offsetof(kx_fifo_buffer, compression) == 356);
KX_FIFO_CHECK(buffer_storage9, offsetof(kx_fifo_buffer, storage9) == 368);
KX_FIFO_CHECK(buffer_dvitc, offsetof(kx_fifo_buffer, dvitc_tc0) == 388);
KX_FIFO_CHECK(buffer_film, offsetof(kx_fifo_buffer, film) == 404);
KX_FIFO_CHECK(buffer_film2, offsetof(kx_fifo_buffer, film2) == 420);
KX_FIFO_CHECK(buffer_dlt, offsetof(kx_fifo_buffer, dlt) == 436);
KX_FIFO_CHECK(buffer_cc, offsetof(kx_fifo_buffer, cc1) == 444);
KX_FIFO_CHECK(buffer_afd, offsetof(kx_fifo_buffer, afd) == 452);
KX_FIFO_CHECK(buffer_afd2, offsetof(kx_fifo_buffer, afd2) == 468);
KX_FIFO_CHECK(buffer_video2, offsetof(kx_fifo_buffer, video2) == 488);
KX_FIFO_CHECK(buffer_anc, offsetof(kx_fifo_buffer, anc) == 520);
KX_FIFO_CHECK(buffer_descriptor1, offsetof(kx_fifo_buffer, descriptor1) == 552);
KX_FIFO_CHECK(buffer_headermode, offsetof(kx_fifo_buffer, descriptor1.type) == 568);
KX_FIFO_CHECK(buffer_descriptor2, offsetof(kx_fifo_buffer, descriptor2) == 584);
KX_FIFO_CHECK(buffer_ars, offsetof(kx_fifo_buffer, ars) == 604);
KX_FIFO_CHECK(buffer_video3, offsetof(kx_fifo_buffer, video3) == 624);
KX_FIFO_CHECK(buffer_video4, offsetof(kx_fifo_buffer, video4) == 656);
KX_FIFO_CHECK(buffer_descriptor3, offsetof(kx_fifo_buffer, descriptor3) == 688);
KX_FIFO_CHECK(bufferinfo_size, sizeof(kx_fifo_bufferinfo) == KX_FIFO_BUFFERINFO_BYTES);
KX_FIFO_CHECK(bufferinfo_tolerance, offsetof(kx_fifo_bufferinfo, tolerance) == 20);
KX_FIFO_CHECK(configinfo_size, sizeof(kx_fifo_configinfo) == KX_FIFO_CONFIGINFO_BYTES);
KX_FIFO_CHECK(configinfo_rect, offsetof(kx_fifo_configinfo, dma_xoffset) == 40);
KX_FIFO_CHECK(configinfo_unused, offsetof(kx_fifo_configinfo, driver17) == 68);
KX_FIFO_CHECK(info_size, sizeof(kx_fifo_info) == KX_FIFO_INFO_BYTES);
KX_FIFO_CHECK(info_dropped, offsetof(kx_fifo_info, dropped) == 20);
KX_FIFO_CHECK(anc_size, sizeof(kx_fifo_ancpacket) == KX_FIFO_ANC_BYTES);
KX_FIFO_CHECK(anc_data, offsetof(kx_fifo_ancpacket, data) == 48);
#undef KX_FIFO_CHECK

KX_BEGIN_DECLS

/** \addtogroup fifo
 * @{ */

/** Creates a FIFO on a jack.
 * \param handle the board
 * \param pfifo receives the FIFO, or NULL on failure
 * \param jack the jack, 0 to 15: an even jack plays, an odd one records
 * \param bshared passed on
 * \param bdma the transfer mode, KX_FIFO_MAPPED ... KX_FIFO_DMA_AUDIO
 * \param flagbase flags of every buffer (KX_FIFO_FLAG_VIDEO2, _VIDEO34)
 * \param nframes the buffers wanted; 0 or above 32: 32. The ring takes what
 *        the jack's memory holds
 * \retval KX_OK created
 * \retval KX_ERROR_JACK_INVALID a jack outside 0..15
 * \retval KX_ERROR_PARAMETER an unknown transfer mode or a negative count
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error; nothing is left behind
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_fifo_init(kx_handle handle, kx_fifo **pfifo, int jack, int bshared, int bdma,
                        int flagbase, int nframes);
/** Closes a FIFO and frees it. An output's frames still queued are dropped:
 * call kx_fifo_wait first to play them out.
 * \param handle the board
 * \param fifo the FIFO; not to be used afterwards
 * \return KX_OK or an error; an error leaves the FIFO open
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_fifo_free(kx_handle handle, kx_fifo *fifo);
/** Empties the FIFO and starts its statistics again.
 * \param handle the board
 * \param fifo the FIFO
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_reset(kx_handle handle, kx_fifo *fifo);
/** Reports a FIFO's geometry.
 * \param handle the board
 * \param fifo the FIFO, or NULL to ask for jack 0
 * \param pconfig receives the record
 * \return KX_OK or the driver's error
 * \see fifo_play.c */
KX_API int kx_fifo_configstatus(kx_handle handle, kx_fifo *fifo, kx_fifo_configinfo *pconfig);
/** Sets the board's FIFO memory partition.
 * \param handle the board
 * \param pmode the mode and size
 * \retval KX_OK set
 * \retval KX_ERROR_KXNULL a NULL record
 * \return else the driver's error */
KX_API int kx_fifo_memorymode(kx_handle handle, kx_fifo_memorymode_info *pmode);

/** Takes the next buffer of the ring: a free one of an output to fill, the
 * oldest captured one of an input to read.
 * \param handle the board
 * \param fifo the FIFO
 * \param pbuffer receives the buffer, or NULL
 * \param pinfo (may be NULL) the timing record: its `when` with
 *        KX_FIFO_FLAG_TIMED, its clock with KX_FIFO_FLAG_CLOCK
 * \param flags KX_FIFO_FLAG_* of getbuffer
 * \retval KX_OK the buffer is handed out
 * \retval KX_ERROR_INPUT_AUDIO_NOAESEBU, KX_ERROR_INPUT_AUDIO_NOAIV an input
 *         buffer without its audio, still handed out
 * \retval KX_ERROR_FIFO_STOPPED an input that is not started
 * \retval KX_ERROR_INPUT_VIDEO_NOSIGNAL an input without signal
 * \retval KX_ERROR_FIFO_TIMEOUT no buffer came within the ring's length in frames
 * \retval KX_ERROR_TOLERANCE the clock's tick is further off than the tolerance
 * \retval KX_ERROR_PARAMETER a timing record of another size, or none where one is needed
 * \return else the driver's error
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_fifo_getbuffer(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer **pbuffer,
                             kx_fifo_bufferinfo *pinfo, int flags);
/** Hands a buffer back: moves its data (DMA mode), writes its info block
 * (timecodes and the record's other tagged fields) and queues it: an output
 * plays it, an input's board records into it again.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer the buffer kx_fifo_getbuffer handed out
 * \param pinfo (may be NULL) receives the tick and clock the buffer plays at
 * \retval KX_OK queued
 * \retval KX_ERROR_BUFFER_NULL a NULL buffer, or a part without an address
 * \retval KX_ERROR_FIFO_PUTBUFFER a buffer handed back twice, or never handed out
 * \retval KX_ERROR_BUFFER_NOTALIGNED a host address off the DMA alignment
 * \retval KX_ERROR_TRANSFER a transfer failed
 * \retval KX_ERROR_WRONGMODE a codestream on a FIFO that takes none
 * \return else the driver's error; the buffer stays with the application
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_fifo_putbuffer(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                             kx_fifo_bufferinfo *pinfo);

/** Starts a FIFO: kx_fifo_startex without its out-values.
 * \param handle the board
 * \param fifo the FIFO
 * \return KX_OK or the driver's error
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_fifo_start(kx_handle handle, kx_fifo *fifo);
/** Starts a FIFO.
 * \param handle the board
 * \param fifo the FIFO
 * \param pwhen (may be NULL) receives the field tick it starts at
 * \param pclockhigh (may be NULL) receives that tick's clock, high word
 * \param pclocklow (may be NULL) receives that tick's clock, low word
 * \param pspare (may be NULL) receives 0
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_startex(kx_handle handle, kx_fifo *fifo, int *pwhen, int *pclockhigh,
                           int *pclocklow, int *pspare);
/** Stops a FIFO: kx_fifo_stopex without its out-values.
 * \param handle the board
 * \param fifo the FIFO
 * \param flags passed on
 * \return KX_OK or the driver's error
 * \see fifo_capture.c, fifo_play.c */
KX_API int kx_fifo_stop(kx_handle handle, kx_fifo *fifo, int flags);
/** Stops a FIFO.
 * \param handle the board
 * \param fifo the FIFO
 * \param flags passed on
 * \param pwhen (may be NULL) receives the field tick it stops at
 * \param pclockhigh (may be NULL) receives that tick's clock, high word
 * \param pclocklow (may be NULL) receives that tick's clock, low word
 * \param pspare (may be NULL) receives 0
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_stopex(kx_handle handle, kx_fifo *fifo, int flags, int *pwhen, int *pclockhigh,
                          int *pclocklow, int *pspare);
/** Waits until an output has played what it was given: it returns once
 * the last frame queued has been on air for its whole frame time, so the
 * FIFO can be freed without losing it.
 * \param handle the board
 * \param fifo the FIFO
 * \return KX_OK or the driver's error
 * \see fifo_play.c */
KX_API int kx_fifo_wait(kx_handle handle, kx_fifo *fifo);
/** Waits for the FIFO's next vertical sync.
 * \param handle the board
 * \param fifo the FIFO
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_vsyncwait(kx_handle handle, kx_fifo *fifo);
/** Asks the driver to check the FIFO.
 * \param handle the board
 * \param fifo the FIFO
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_sanitycheck(kx_handle handle, kx_fifo *fifo);
/** Sets the level of the driver's checks of the FIFO.
 * \param handle the board
 * \param fifo the FIFO
 * \param level the level
 * \param version passed on
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_sanitylevel(kx_handle handle, kx_fifo *fifo, int level, int version);
/** Reads dropped and available buffers and the board's status words.
 * \param handle the board
 * \param fifo the FIFO, or NULL to ask for jack 0
 * \param pinfo receives the record, only on success
 * \return KX_OK or the driver's error */
KX_API int kx_fifo_status(kx_handle handle, kx_fifo *fifo, kx_fifo_info *pinfo);
/** Sets the rectangle of the FIFO's rectangle transfers
 * (KX_FIFO_FLAG_DMARECTANGLE); nothing is sent to the board.
 * \param handle the board
 * \param fifo the FIFO
 * \param xoffset the left edge, 0 to the FIFO's xsize
 * \param yoffset the top line, 0 to the FIFO's ysize
 * \param xsize the width; xoffset + xsize within the FIFO's xsize
 * \param ysize the lines; negative for a bottom-up rectangle; within the
 *        FIFO's ysize either way
 * \param lineoffset bytes per line
 * \retval KX_OK set
 * \retval KX_ERROR_PARAMETER a rectangle outside the FIFO's raster */
KX_API int kx_fifo_dmarectangle(kx_handle handle, kx_fifo *fifo, int xoffset, int yoffset,
                                int xsize, int ysize, int lineoffset);

/** Appends (output) or fetches (input) one ANC packet of a buffer.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer the buffer, held by the application
 * \param panc the packet to append, or receives the next one
 * \retval KX_OK done
 * \retval KX_ERROR_BUFFER_NULL a NULL buffer
 * \retval KX_ERROR_PARAMETER a packet out of range or out of field order
 * \retval KX_ERROR_BUFFERSIZE no room for the packet
 * \retval KX_ERROR_NOTAVAILABLE no further packet (input) */
KX_API int kx_fifo_anc(kx_handle handle, kx_fifo *fifo, const kx_fifo_buffer *buffer,
                       kx_fifo_ancpacket *panc);
/** Moves one raw ANC block of at most 248 bytes, two per buffer cycle.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer the block to send (output) or receives it (input)
 * \param buffersize its bytes
 * \param pcount (may be NULL) receives the bytes moved
 * \return KX_OK or an error code */
KX_API int kx_fifo_ancdata(kx_handle handle, kx_fifo *fifo, void *buffer, int buffersize,
                           int *pcount);
/** Describes the FIFO's ANC space as XML text.
 * \param handle the board
 * \param fifo the FIFO
 * \param description receives the text
 * \param size the bytes `description` holds
 * \param required (may be NULL) receives the text's length
 * \return KX_OK or an error code */
KX_API int kx_fifo_anclayout(kx_handle handle, kx_fifo *fifo, char *description, int size,
                             int *required);

/** Per-buffer colour matrix: not offered by this library.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer not used
 * \param matrix not used
 * \param size not used
 * \retval KX_ERROR_NOTIMPLEMENTED for an open FIFO */
KX_API int kx_fifo_matrix(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                          const void *matrix, int size);
/** Per-buffer look-up table: not offered by this library.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer not used
 * \param lut not used
 * \param size not used
 * \retval KX_ERROR_NOTIMPLEMENTED for an open FIFO */
KX_API int kx_fifo_lut(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer, const void *lut,
                       int size);
/** Per-buffer bypass: not offered by this library.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer not used
 * \param mode not used
 * \retval KX_ERROR_NOTIMPLEMENTED for an open FIFO */
KX_API int kx_fifo_bypass(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer, int mode);
/** Per-buffer link encryption: not offered by this library.
 * \param handle the board
 * \param fifo the FIFO
 * \param buffer not used
 * \param parameters not used
 * \param size not used
 * \retval KX_ERROR_NOTIMPLEMENTED for an open FIFO */
KX_API int kx_fifo_linkencrypt(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                               const void *parameters, int size);

/** @} */

KX_END_DECLS

#endif
