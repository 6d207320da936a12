/* SPDX-License-Identifier: MIT */
/* FIFO streaming: frame-accurate input and output of video, audio,
 * ancillary data and timecode through a ring of board buffers. */
#ifndef ZAQOEM_FIFO_H
#define ZAQOEM_FIFO_H

#include "types.h"

/* A FIFO on one jack; opaque, created by kx_fifo_init, ended by
 * kx_fifo_free. */
typedef struct kx_fifo_record kx_fifo;

#define KX_FIFO_MAXBUFFERS 32

/* Transfer modes (`bdma` of kx_fifo_init). */
#define KX_FIFO_MAPPED       0  /* the application works in mapped board memory */
#define KX_FIFO_DMA          1  /* video and audio move by DMA */
#define KX_FIFO_MAPPED2      2  /* mapped as 0; the driver tells them apart */
#define KX_FIFO_DMA_VIDEO    4  /* video by DMA, audio mapped */
#define KX_FIFO_DMA_AUDIO    8  /* audio by DMA, video mapped */

/* Flag-base bits of kx_fifo_init. */
#define KX_FIFO_FLAG_VIDEO2  0x80000    /* a second video pair */
#define KX_FIFO_FLAG_VIDEO34 0x8000000  /* third and fourth video pairs */

/* Flags of kx_fifo_getbuffer. */
#define KX_FIFO_FLAG_FIELD2RELATIVE 0x02     /* field 2's offset counts from field 1 */
#define KX_FIFO_FLAG_MAPPED         0x20     /* mapped addresses even in DMA mode */
#define KX_FIFO_FLAG_TIMED          0x80     /* the bufferinfo's `when` picks the tick */
#define KX_FIFO_FLAG_CLOCK          0x2000   /* timed by the bufferinfo's clock */
#define KX_FIFO_FLAG_FIELD          0x40000  /* one field only */
#define KX_FIFO_FLAG_ADVANCE_MASK   0x300000 /* field advance: 1, 2, 3 or 4 ticks */
#define KX_FIFO_FLAG_ADVANCE_SHIFT  20

/* Flags of the buffer record that kx_fifo_putbuffer reads. */
#define KX_FIFO_FLAG_NOAUDIO        0x02
#define KX_FIFO_FLAG_NOVIDEO        0x04
#define KX_FIFO_FLAG_DMAADDR        0x08      /* each part has its own host address */
#define KX_FIFO_FLAG_DMAWHOLE       0x40      /* one transfer of the whole host buffer */
#define KX_FIFO_FLAG_ANC2           0x100     /* ANC packets of field 2 may follow field 1's */
#define KX_FIFO_FLAG_DMARECTANGLE   0x800
#define KX_FIFO_FLAG_AUDIOSIZE      0x1000    /* send the audio sizes */
#define KX_FIFO_FLAG_STORAGE        0x4000    /* the record carries a new storage format */
#define KX_FIFO_FLAG_AUDIOALL       0x10000   /* audio sizes count all channels */
#define KX_FIFO_FLAG_ANC            0x400000  /* ancillary data present */
#define KX_FIFO_FLAG_AUDIOMARKED    0x1000000

#define KX_FIFO_STORAGE_ONEFIELD 0x40000000
#define KX_FIFO_COMPRESSION_JPEG2K 0x4b32504a
#define KX_FIFO_DESCRIPTOR_VALID 0x20534541

/* Record sizes; the offsets of their fields are part of the interface. */
#define KX_FIFO_BUFFER_BYTES     784
#define KX_FIFO_BUFFERINFO_BYTES 128
#define KX_FIFO_CONFIGINFO_BYTES 272
#define KX_FIFO_INFO_BYTES       64
#define KX_FIFO_ANC_BYTES        304
#define KX_FIFO_ANC_MAXDATA      255

typedef struct kx_fifo_part {
    char *addr;
    int32_t size;
    int32_t pad;
} kx_fifo_part;

typedef struct kx_fifo_audio {
    char *addr[4]; /* channels 0-3 */
    int32_t size;
    int32_t pad;
} kx_fifo_audio;

/* An encryption descriptor: four words and its type
 * (KX_FIFO_DESCRIPTOR_VALID marks it valid). */
typedef struct kx_fifo_descriptor {
    int32_t word[4];
    int32_t type;
} kx_fifo_descriptor;

/* One buffer of a FIFO as kx_fifo_getbuffer hands it out. In mapped mode
 * its addresses point into mapped board memory; in DMA mode they are
 * offsets into the host buffer at dma.addr. */
typedef struct kx_fifo_buffer {
    int32_t reserved0;
    int32_t size;   /* KX_FIFO_BUFFER_BYTES */
    int32_t id;     /* 0x80000000 | jack << 16 | buffer number */
    int32_t flags;
    kx_fifo_part dma;
    kx_fifo_part video[2];
    kx_fifo_audio audio[2];
    int32_t ltc_tc, ltc_ub;
    int32_t vitc_tc, vitc_ub;
    int32_t vtr_tick;
    int32_t vtr_tc, vtr_ub;
    int32_t vtr_info3, vtr_info, vtr_info2;
    int32_t vitc_tc2, vitc_ub2;
    int32_t reserved192[4];
    int32_t tick;
    int32_t clock_high, clock_low;
    int32_t gpi;
    int32_t cau[2];
    int32_t reserved232[2];
    int32_t vtr_extinfo[2]; /* high and low half of the first extension word */
    uint8_t vtr_extdata[16];
    char *audio_addr2[2][4]; /* channels 4-7 of field 1 and field 2 */
    int32_t storage;          /* KX_FIFO_STORAGE_ONEFIELD: one field per frame */
    int32_t xsize, ysize;
    int32_t storage3, storage4, storage5, storage6;
    int32_t compression;      /* storage code */
    int32_t defaultheadermode;
    int32_t storage8, storage9;
    int32_t reserved372[4];
    int32_t dvitc_tc0, dvitc_ub0, dvitc_tc1, dvitc_ub1;
    int32_t film[2][2];  /* [field][FLD, FLE] */
    int32_t film2[2][2]; /* [field][FLP, FLQ] */
    int32_t dlt[2];
    int32_t cc1, cc2;
    int32_t afd[2][2];   /* [field][AFD, AFE] */
    int32_t afd2[2][2];  /* [field][AFP, AFQ] */
    int32_t reserved484;
    kx_fifo_part video2[2];
    kx_fifo_part anc[2];
    kx_fifo_descriptor descriptor1; /* type at 568: also the header mode */
    int32_t reserved572[3];
    kx_fifo_descriptor descriptor2;
    int32_t ars[5];
    kx_fifo_part video3[2];
    kx_fifo_part video4[2];
    kx_fifo_descriptor descriptor3;
    int32_t reserved708[19];
} kx_fifo_buffer;

/* The optional timing record of kx_fifo_getbuffer and kx_fifo_putbuffer. */
typedef struct kx_fifo_bufferinfo {
    int32_t reserved0;
    int32_t size;      /* KX_FIFO_BUFFERINFO_BYTES */
    int32_t when;      /* field tick */
    int32_t clock_high, clock_low;
    int32_t tolerance; /* microseconds */
    int32_t reserved24[26];
} kx_fifo_bufferinfo;

/* The geometry kx_fifo_configstatus reports. */
typedef struct kx_fifo_configinfo {
    int32_t nvalid; /* 9 */
    int32_t driver1;
    int32_t nbuffers;
    int32_t vbuffersize;
    int32_t driver4;
    int32_t reserved20[5];
    int32_t dma_xoffset, dma_yoffset, dma_xsize, dma_ysize, dma_lineoffset;
    int32_t field1offset; /* always 0 */
    int32_t field2offset;
    int32_t driver17;
    int32_t reserved72[50];
} kx_fifo_configinfo;

/* The status kx_fifo_status reports. */
typedef struct kx_fifo_info {
    int32_t driver0;
    int32_t avail;   /* buffers the application can get now */
    int32_t driver2[3];
    int32_t dropped; /* frames dropped or repeated */
    int32_t driver6[10];
} kx_fifo_info;

/* The record kx_fifo_memorymode passes. */
typedef struct kx_fifo_memorymode_info {
    int32_t mode;
    int32_t size;
} kx_fifo_memorymode_info;

/* One ancillary packet of kx_fifo_anc. */
typedef struct kx_fifo_ancpacket {
    int32_t linenr;
    int32_t did;
    int32_t sdid;
    int32_t datacount; /* 0..KX_FIFO_ANC_MAXDATA */
    int32_t vanc;      /* 1 vertical, 0 horizontal ANC */
    int32_t field;     /* 0 none, 1 or 2 */
    int32_t reserved24[6];
    uint8_t data[256];
} kx_fifo_ancpacket;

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

/* Creates a FIFO of up to `nframes` buffers (0: 32) on `jack`; *pfifo
 * receives it, or NULL on failure. */
KX_API int kx_fifo_init(kx_handle handle, kx_fifo **pfifo, int jack, int bshared, int bdma,
                        int flagbase, int nframes);
KX_API int kx_fifo_free(kx_handle handle, kx_fifo *fifo);
/* Empties the FIFO. */
KX_API int kx_fifo_reset(kx_handle handle, kx_fifo *fifo);
/* The FIFO's geometry; a NULL FIFO asks for jack 0. */
KX_API int kx_fifo_configstatus(kx_handle handle, kx_fifo *fifo, kx_fifo_configinfo *pconfig);
/* Sets the board's FIFO memory partition. */
KX_API int kx_fifo_memorymode(kx_handle handle, kx_fifo_memorymode_info *pmode);

/* Takes the next buffer of the ring: *pbuffer receives it or NULL. */
KX_API int kx_fifo_getbuffer(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer **pbuffer,
                             kx_fifo_bufferinfo *pinfo, int flags);
/* Hands a buffer back: moves its data (DMA mode), writes its info block
 * and queues it. */
KX_API int kx_fifo_putbuffer(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                             kx_fifo_bufferinfo *pinfo);

KX_API int kx_fifo_start(kx_handle handle, kx_fifo *fifo);
KX_API int kx_fifo_startex(kx_handle handle, kx_fifo *fifo, int *pwhen, int *pclockhigh,
                           int *pclocklow, int *pspare);
KX_API int kx_fifo_stop(kx_handle handle, kx_fifo *fifo, int flags);
KX_API int kx_fifo_stopex(kx_handle handle, kx_fifo *fifo, int flags, int *pwhen,
                          int *pclockhigh, int *pclocklow, int *pspare);
KX_API int kx_fifo_wait(kx_handle handle, kx_fifo *fifo);
KX_API int kx_fifo_vsyncwait(kx_handle handle, kx_fifo *fifo);
KX_API int kx_fifo_sanitycheck(kx_handle handle, kx_fifo *fifo);
KX_API int kx_fifo_sanitylevel(kx_handle handle, kx_fifo *fifo, int level, int version);
/* Dropped and available buffers; a NULL FIFO asks for jack 0. */
KX_API int kx_fifo_status(kx_handle handle, kx_fifo *fifo, kx_fifo_info *pinfo);
/* The rectangle of the FIFO's rectangle transfers. */
KX_API int kx_fifo_dmarectangle(kx_handle handle, kx_fifo *fifo, int xoffset, int yoffset,
                                int xsize, int ysize, int lineoffset);

/* Appends (output) or fetches (input) one ANC packet of a buffer. */
KX_API int kx_fifo_anc(kx_handle handle, kx_fifo *fifo, const kx_fifo_buffer *buffer,
                       kx_fifo_ancpacket *panc);
/* Moves one raw ANC block of at most 248 bytes, two per buffer cycle. */
KX_API int kx_fifo_ancdata(kx_handle handle, kx_fifo *fifo, void *buffer, int buffersize,
                           int *pcount);
/* The FIFO's ANC space as XML text; *required receives its length. */
KX_API int kx_fifo_anclayout(kx_handle handle, kx_fifo *fifo, char *description, int size,
                             int *required);

/* Per-buffer colour matrix, look-up table, bypass and link encryption:
 * not offered by this library (KX_ERROR_NOTIMPLEMENTED). */
KX_API int kx_fifo_matrix(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                          const void *matrix, int size);
KX_API int kx_fifo_lut(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                       const void *lut, int size);
KX_API int kx_fifo_bypass(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer, int mode);
KX_API int kx_fifo_linkencrypt(kx_handle handle, kx_fifo *fifo, kx_fifo_buffer *buffer,
                               const void *parameters, int size);

KX_END_DECLS

#endif
