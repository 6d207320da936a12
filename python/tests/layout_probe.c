/* Prints the size of each record the Python bindings mirror and the offset
 * of each of its fields, as the C compiler lays them out, one per line:
 * "record size" and "record.field offset". */
#include <zaqoem.h>

#include <stddef.h>
#include <stdio.h>

/* Builds its format by joining string literals: RECORD(kx_fifo_part) becomes printf("kx_fifo_part"
   " %zu\n", sizeof(kx_fifo_part)). The # operator takes the argument as it is spelled, so the
   printed name is the one written in main. %zu is the conversion for the size_t that sizeof
   yields. The size includes padding after the last field, which no field offset can show, so a
   mirror whose offsets all agree can still differ here. The semicolon belongs to the macro, which
   is why uses in main stand without one; a use expands to a full statement, not an expression. */
#define RECORD(type) printf(#type " %zu\n", sizeof(type));
/* Joins the record and field names with a dot, so FIELD(kx_fifo_part, addr) prints
   "kx_fifo_part.addr", a space and the offset in bytes from the start of the record. offsetof
   needs a real member, so a field renamed or removed in the header stops the build here. A field
   added to the header but not listed still compiles, and shows only if it shifts a later offset or
   changes the record size. offsetof cannot be applied to a bit-field, and it says nothing about a
   field's type or signedness. */
#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field));

/* Takes no input and prints in source order, each record's size line ahead of its field lines. C
   identifiers hold no dot, so a name without one is a record and a name with one is a field; in
   both, the number follows a single space. The numbers hold only for the target and the packing or
   alignment options this program is compiled with, so build it with the same ones as the library
   the bindings load. A new record needs a RECORD line and a FIELD line for each member. */
int main(void)
{
    /* This first group prints four lines: kx_fifo_part, then kx_fifo_part.addr, kx_fifo_part.size
       and kx_fifo_part.pad. The next record has the same three field names, and the record prefix
       is what keeps their lines distinct. Padding and reserved members are listed like the others,
       so that a mirror with a filler of the wrong length is noticed at the filler's neighbour or
       in the record size. A record with one listed field, such as kx_status_info, shows that
       field's extent only through the size on its RECORD line. */
    RECORD(kx_fifo_part)
    FIELD(kx_fifo_part, addr) FIELD(kx_fifo_part, size) FIELD(kx_fifo_part, pad)

    RECORD(kx_fifo_audio)
    FIELD(kx_fifo_audio, addr) FIELD(kx_fifo_audio, size) FIELD(kx_fifo_audio, pad)

    RECORD(kx_fifo_descriptor)
    FIELD(kx_fifo_descriptor, word) FIELD(kx_fifo_descriptor, type)

    RECORD(kx_fifo_buffer)
    FIELD(kx_fifo_buffer, reserved0) FIELD(kx_fifo_buffer, size) FIELD(kx_fifo_buffer, id)
    FIELD(kx_fifo_buffer, flags) FIELD(kx_fifo_buffer, dma) FIELD(kx_fifo_buffer, video)
    FIELD(kx_fifo_buffer, audio) FIELD(kx_fifo_buffer, ltc_tc) FIELD(kx_fifo_buffer, ltc_ub)
    FIELD(kx_fifo_buffer, vitc_tc) FIELD(kx_fifo_buffer, vitc_ub) FIELD(kx_fifo_buffer, vtr_tick)
    FIELD(kx_fifo_buffer, vtr_tc) FIELD(kx_fifo_buffer, vtr_ub) FIELD(kx_fifo_buffer, vtr_info3)
    FIELD(kx_fifo_buffer, vtr_info) FIELD(kx_fifo_buffer, vtr_info2) FIELD(kx_fifo_buffer, vitc_tc2)
    FIELD(kx_fifo_buffer, vitc_ub2) FIELD(kx_fifo_buffer, reserved192) FIELD(kx_fifo_buffer, tick)
    FIELD(kx_fifo_buffer, clock_high) FIELD(kx_fifo_buffer, clock_low) FIELD(kx_fifo_buffer, gpi)
    FIELD(kx_fifo_buffer, cau) FIELD(kx_fifo_buffer, reserved232) FIELD(kx_fifo_buffer, vtr_extinfo)
    FIELD(kx_fifo_buffer, vtr_extdata) FIELD(kx_fifo_buffer, audio_addr2) FIELD(kx_fifo_buffer, storage)
    FIELD(kx_fifo_buffer, xsize) FIELD(kx_fifo_buffer, ysize) FIELD(kx_fifo_buffer, storage3)
    FIELD(kx_fifo_buffer, storage4) FIELD(kx_fifo_buffer, storage5) FIELD(kx_fifo_buffer, storage6)
    FIELD(kx_fifo_buffer, compression) FIELD(kx_fifo_buffer, defaultheadermode)
    FIELD(kx_fifo_buffer, storage8) FIELD(kx_fifo_buffer, storage9) FIELD(kx_fifo_buffer, reserved372)
    FIELD(kx_fifo_buffer, dvitc_tc0) FIELD(kx_fifo_buffer, dvitc_ub0) FIELD(kx_fifo_buffer, dvitc_tc1)
    FIELD(kx_fifo_buffer, dvitc_ub1) FIELD(kx_fifo_buffer, film) FIELD(kx_fifo_buffer, film2)
    FIELD(kx_fifo_buffer, dlt) FIELD(kx_fifo_buffer, cc1) FIELD(kx_fifo_buffer, cc2)
    FIELD(kx_fifo_buffer, afd) FIELD(kx_fifo_buffer, afd2) FIELD(kx_fifo_buffer, reserved484)
    FIELD(kx_fifo_buffer, video2) FIELD(kx_fifo_buffer, anc) FIELD(kx_fifo_buffer, descriptor1)
    FIELD(kx_fifo_buffer, reserved572) FIELD(kx_fifo_buffer, descriptor2) FIELD(kx_fifo_buffer, ars)
    FIELD(kx_fifo_buffer, video3) FIELD(kx_fifo_buffer, video4) FIELD(kx_fifo_buffer, descriptor3)
    FIELD(kx_fifo_buffer, reserved708)

    RECORD(kx_fifo_bufferinfo)
    FIELD(kx_fifo_bufferinfo, reserved0) FIELD(kx_fifo_bufferinfo, size) FIELD(kx_fifo_bufferinfo, when)
    FIELD(kx_fifo_bufferinfo, clock_high) FIELD(kx_fifo_bufferinfo, clock_low)
    FIELD(kx_fifo_bufferinfo, tolerance) FIELD(kx_fifo_bufferinfo, reserved24)

    RECORD(kx_fifo_configinfo)
    FIELD(kx_fifo_configinfo, nvalid) FIELD(kx_fifo_configinfo, driver1) FIELD(kx_fifo_configinfo, nbuffers)
    FIELD(kx_fifo_configinfo, vbuffersize) FIELD(kx_fifo_configinfo, driver4)
    FIELD(kx_fifo_configinfo, reserved20) FIELD(kx_fifo_configinfo, dma_xoffset)
    FIELD(kx_fifo_configinfo, dma_yoffset) FIELD(kx_fifo_configinfo, dma_xsize)
    FIELD(kx_fifo_configinfo, dma_ysize) FIELD(kx_fifo_configinfo, dma_lineoffset)
    FIELD(kx_fifo_configinfo, field1offset) FIELD(kx_fifo_configinfo, field2offset)
    FIELD(kx_fifo_configinfo, driver17) FIELD(kx_fifo_configinfo, reserved72)

    RECORD(kx_fifo_info)
    FIELD(kx_fifo_info, driver0) FIELD(kx_fifo_info, avail) FIELD(kx_fifo_info, driver2)
    FIELD(kx_fifo_info, dropped) FIELD(kx_fifo_info, driver6)

    RECORD(kx_status_info)
    FIELD(kx_status_info, word)

    RECORD(kx_jack_status_info)
    FIELD(kx_jack_status_info, word)

    RECORD(kx_version_info)
    FIELD(kx_version_info, version) FIELD(kx_version_info, flags) FIELD(kx_version_info, reserved)
    FIELD(kx_version_info, date) FIELD(kx_version_info, time) FIELD(kx_version_info, device)
    FIELD(kx_version_info, module) FIELD(kx_version_info, second_name) FIELD(kx_version_info, first_name)

    RECORD(kx_storage_info)
    FIELD(kx_storage_info, size) FIELD(kx_storage_info, version) FIELD(kx_storage_info, value)
    FIELD(kx_storage_info, reserved3) FIELD(kx_storage_info, dmaalignment) FIELD(kx_storage_info, reserved9)
    FIELD(kx_storage_info, buffersize) FIELD(kx_storage_info, components) FIELD(kx_storage_info, fieldorder)
    FIELD(kx_storage_info, dropframe) FIELD(kx_storage_info, framerate) FIELD(kx_storage_info, reserved15)
    FIELD(kx_storage_info, storagefields) FIELD(kx_storage_info, bitspercomponent)
    FIELD(kx_storage_info, rgbformat) FIELD(kx_storage_info, layout) FIELD(kx_storage_info, xsize)
    FIELD(kx_storage_info, ysize) FIELD(kx_storage_info, matrixclass) FIELD(kx_storage_info, colormode)
    FIELD(kx_storage_info, mode) FIELD(kx_storage_info, vinterlace) FIELD(kx_storage_info, vfps)
    FIELD(kx_storage_info, rasterclass) FIELD(kx_storage_info, packingvariant) FIELD(kx_storage_info, bottomup)
    FIELD(kx_storage_info, sampleformat) FIELD(kx_storage_info, groupbytes) FIELD(kx_storage_info, grouppixels)
    FIELD(kx_storage_info, increment) FIELD(kx_storage_info, reserved37) FIELD(kx_storage_info, offset)
    FIELD(kx_storage_info, reserved45) FIELD(kx_storage_info, linesize) FIELD(kx_storage_info, pitch)
    FIELD(kx_storage_info, fieldoffset) FIELD(kx_storage_info, fieldsize) FIELD(kx_storage_info, storagexsize)
    FIELD(kx_storage_info, storageysize) FIELD(kx_storage_info, pixelalignment)
    FIELD(kx_storage_info, reserved59) FIELD(kx_storage_info, audiobits) FIELD(kx_storage_info, reserved73)
    FIELD(kx_storage_info, audiofreq) FIELD(kx_storage_info, audiochannels) FIELD(kx_storage_info, reserved77)

    RECORD(kx_queue_format)
    FIELD(kx_queue_format, value)

    RECORD(kx_queue_readyinfo)
    FIELD(kx_queue_readyinfo, userdata) FIELD(kx_queue_readyinfo, tick) FIELD(kx_queue_readyinfo, cookie)
    FIELD(kx_queue_readyinfo, status) FIELD(kx_queue_readyinfo, timecode) FIELD(kx_queue_readyinfo, size)
    FIELD(kx_queue_readyinfo, dropped) FIELD(kx_queue_readyinfo, underruns)

    RECORD(kx_queue_vsyncinfo)
    FIELD(kx_queue_vsyncinfo, tick) FIELD(kx_queue_vsyncinfo, field) FIELD(kx_queue_vsyncinfo, cookie)
    FIELD(kx_queue_vsyncinfo, timecode) FIELD(kx_queue_vsyncinfo, portstate)
    FIELD(kx_queue_vsyncinfo, clock_high) FIELD(kx_queue_vsyncinfo, clock_low)
    FIELD(kx_queue_vsyncinfo, dropped) FIELD(kx_queue_vsyncinfo, underruns)

    RECORD(kx_direct_info)
    FIELD(kx_direct_info, size) FIELD(kx_direct_info, dropped) FIELD(kx_direct_info, available)
    FIELD(kx_direct_info, tick) FIELD(kx_direct_info, frames) FIELD(kx_direct_info, reserved5)
    FIELD(kx_direct_info, reserved) FIELD(kx_direct_info, when) FIELD(kx_direct_info, spare)

    RECORD(kx_direct_timecode)
    FIELD(kx_direct_timecode, size) FIELD(kx_direct_timecode, ltc) FIELD(kx_direct_timecode, vitc)
    FIELD(kx_direct_timecode, reserved)

    RECORD(kx_stream_stats)
    FIELD(kx_stream_stats, size) FIELD(kx_stream_stats, kind) FIELD(kx_stream_stats, jack)
    FIELD(kx_stream_stats, input) FIELD(kx_stream_stats, frames) FIELD(kx_stream_stats, dropped)
    FIELD(kx_stream_stats, repeated) FIELD(kx_stream_stats, late) FIELD(kx_stream_stats, buffered)
    FIELD(kx_stream_stats, buffers) FIELD(kx_stream_stats, dma_bytes) FIELD(kx_stream_stats, dma_ns)
    FIELD(kx_stream_stats, last_dma_ns) FIELD(kx_stream_stats, tick)
    return 0;
}
