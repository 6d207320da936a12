"""ctypes mirrors of the C records the bindings pass; every field as the
public headers declare it (tests/test_layout.py compares them with the C
compiler's layout)."""

import ctypes
from typing import Any, Optional
from ctypes import c_char, c_int32, c_uint8, c_uint32, c_uint64, c_void_p

i32 = c_int32
u32 = c_uint32
u64 = c_uint64


class _Record(ctypes.Structure):
    """A record whose size word (when it has one) is set on creation."""

    _size_field_: Optional[str] = None

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        if self._size_field_:
            setattr(self, self._size_field_, ctypes.sizeof(self))


# ---- fifo.h ----------------------------------------------------------------

class kx_fifo_part(ctypes.Structure):
    _fields_ = [("addr", c_void_p), ("size", i32), ("pad", i32)]


class kx_fifo_audio(ctypes.Structure):
    _fields_ = [("addr", c_void_p * 4), ("size", i32), ("pad", i32)]


class kx_fifo_descriptor(ctypes.Structure):
    _fields_ = [("word", i32 * 4), ("type", i32)]


class kx_fifo_buffer(ctypes.Structure):
    _fields_ = [
        ("reserved0", i32), ("size", i32), ("id", i32), ("flags", i32),
        ("dma", kx_fifo_part),
        ("video", kx_fifo_part * 2),
        ("audio", kx_fifo_audio * 2),
        ("ltc_tc", i32), ("ltc_ub", i32),
        ("vitc_tc", i32), ("vitc_ub", i32),
        ("vtr_tick", i32),
        ("vtr_tc", i32), ("vtr_ub", i32),
        ("vtr_info3", i32), ("vtr_info", i32), ("vtr_info2", i32),
        ("vitc_tc2", i32), ("vitc_ub2", i32),
        ("reserved192", i32 * 4),
        ("tick", i32),
        ("clock_high", i32), ("clock_low", i32),
        ("gpi", i32),
        ("cau", i32 * 2),
        ("reserved232", i32 * 2),
        ("vtr_extinfo", i32 * 2),
        ("vtr_extdata", c_uint8 * 16),
        ("audio_addr2", (c_void_p * 4) * 2),
        ("storage", i32),
        ("xsize", i32), ("ysize", i32),
        ("storage3", i32), ("storage4", i32), ("storage5", i32), ("storage6", i32),
        ("compression", i32),
        ("defaultheadermode", i32),
        ("storage8", i32), ("storage9", i32),
        ("reserved372", i32 * 4),
        ("dvitc_tc0", i32), ("dvitc_ub0", i32), ("dvitc_tc1", i32), ("dvitc_ub1", i32),
        ("film", (i32 * 2) * 2),
        ("film2", (i32 * 2) * 2),
        ("dlt", i32 * 2),
        ("cc1", i32), ("cc2", i32),
        ("afd", (i32 * 2) * 2),
        ("afd2", (i32 * 2) * 2),
        ("reserved484", i32),
        ("video2", kx_fifo_part * 2),
        ("anc", kx_fifo_part * 2),
        ("descriptor1", kx_fifo_descriptor),
        ("reserved572", i32 * 3),
        ("descriptor2", kx_fifo_descriptor),
        ("ars", i32 * 5),
        ("video3", kx_fifo_part * 2),
        ("video4", kx_fifo_part * 2),
        ("descriptor3", kx_fifo_descriptor),
        ("reserved708", i32 * 19),
    ]


class kx_fifo_bufferinfo(_Record):
    _size_field_ = "size"
    _fields_ = [
        ("reserved0", i32), ("size", i32), ("when", i32),
        ("clock_high", i32), ("clock_low", i32), ("tolerance", i32),
        ("reserved24", i32 * 26),
    ]


class kx_fifo_configinfo(ctypes.Structure):
    _fields_ = [
        ("nvalid", i32), ("driver1", i32), ("nbuffers", i32), ("vbuffersize", i32), ("driver4", i32),
        ("reserved20", i32 * 5),
        ("dma_xoffset", i32), ("dma_yoffset", i32), ("dma_xsize", i32), ("dma_ysize", i32),
        ("dma_lineoffset", i32),
        ("field1offset", i32), ("field2offset", i32),
        ("driver17", i32),
        ("reserved72", i32 * 50),
    ]


class kx_fifo_info(ctypes.Structure):
    _fields_ = [
        ("driver0", i32), ("avail", i32), ("driver2", i32 * 3), ("dropped", i32), ("driver6", i32 * 10),
    ]


# ---- status.h --------------------------------------------------------------

class kx_status_info(ctypes.Structure):
    _fields_ = [("word", u32 * 64)]


class kx_jack_status_info(ctypes.Structure):
    _fields_ = [("word", u32 * 68)]


# ---- version.h -------------------------------------------------------------

class kx_version_info(ctypes.Structure):
    _fields_ = [
        ("version", u32), ("flags", u32), ("reserved", u32), ("date", u32), ("time", u32),
        ("device", u32), ("module", u32),
        ("second_name", c_char * 64), ("first_name", c_char * 52),
    ]


# ---- memory.h --------------------------------------------------------------

class kx_storage_info(_Record):
    _size_field_ = "size"
    _fields_ = [
        ("size", u32), ("version", u32), ("value", i32), ("reserved3", u32 * 5),
        ("dmaalignment", u32), ("reserved9", u32), ("buffersize", u32), ("components", u32),
        ("fieldorder", u32), ("dropframe", u32), ("framerate", u32), ("reserved15", u32),
        ("storagefields", u32), ("bitspercomponent", u32), ("rgbformat", u32), ("layout", u32),
        ("xsize", u32), ("ysize", u32), ("matrixclass", u32), ("colormode", u32), ("mode", u32),
        ("vinterlace", u32), ("vfps", u32), ("rasterclass", u32), ("packingvariant", u32),
        ("bottomup", u32), ("sampleformat", u32), ("groupbytes", u32), ("grouppixels", u32),
        ("increment", u32 * 4), ("reserved37", u32 * 4), ("offset", u32 * 4), ("reserved45", u32 * 4),
        ("linesize", u32), ("pitch", i32 * 2), ("fieldoffset", i32 * 2), ("fieldsize", u32 * 2),
        ("storagexsize", u32), ("storageysize", u32), ("pixelalignment", u32),
        ("reserved59", u32 * 13), ("audiobits", u32), ("reserved73", u32 * 2),
        ("audiofreq", u32), ("audiochannels", u32), ("reserved77", u32 * 10),
    ]


# ---- queue.h ---------------------------------------------------------------

class kx_queue_format(ctypes.Structure):
    _fields_ = [("value", u32 * 11)]


class kx_queue_readyinfo(ctypes.Structure):
    _fields_ = [
        ("userdata", u64), ("tick", u64), ("cookie", u32), ("status", u32), ("timecode", u32),
        ("size", u32), ("dropped", u32), ("underruns", u32),
    ]


class kx_queue_vsyncinfo(ctypes.Structure):
    _fields_ = [
        ("tick", u64), ("field", u32), ("cookie", u32 * 12), ("timecode", u32 * 12), ("portstate", u32 * 12),
        ("clock_high", u32), ("clock_low", u32), ("dropped", u32), ("underruns", u32),
    ]


# ---- direct.h --------------------------------------------------------------

class kx_direct_info(_Record):
    _size_field_ = "size"
    _fields_ = [
        ("size", i32), ("dropped", i32), ("available", i32), ("tick", i32), ("frames", i32),
        ("reserved5", i32), ("reserved", i32 * 11), ("when", i32), ("spare", i32 * 18),
    ]


class kx_direct_timecode(_Record):
    _size_field_ = "size"
    _fields_ = [("size", i32), ("ltc", u32), ("vitc", u32 * 2), ("reserved", u32 * 44)]


# ---- stats.h ---------------------------------------------------------------

class kx_stream_stats(_Record):
    _size_field_ = "size"
    _fields_ = [
        ("size", u32), ("kind", u32), ("jack", i32), ("input", i32),
        ("frames", u64), ("dropped", u64), ("repeated", u64), ("late", u64),
        ("buffered", i32), ("buffers", i32),
        ("dma_bytes", u64), ("dma_ns", u64), ("last_dma_ns", u64), ("tick", u64),
    ]


# Every record with the name of its C type, for the layout test.
RECORDS = {
    cls.__name__: cls
    for cls in (kx_fifo_part, kx_fifo_audio, kx_fifo_descriptor, kx_fifo_buffer, kx_fifo_bufferinfo,
                kx_fifo_configinfo, kx_fifo_info, kx_status_info, kx_jack_status_info, kx_version_info,
                kx_storage_info, kx_queue_format, kx_queue_readyinfo, kx_queue_vsyncinfo, kx_direct_info,
                kx_direct_timecode, kx_stream_stats)
}
