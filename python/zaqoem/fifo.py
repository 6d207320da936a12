"""FIFO streaming: frames into an output jack or out of an input jack
through the ring of board buffers, in mapped mode: the buffers' video and
audio are numpy arrays over the board memory mapped into the process."""

import ctypes
import dataclasses
from ctypes import POINTER, byref, c_int
from typing import TYPE_CHECKING, Any, List, Optional, Tuple

import numpy as np

from . import _records as r
from ._closing import Closing
from ._names import ErrorCode, constant
from .errors import ZaqoemError, check
from .timecode import Timecode, as_word, timecode_text

if TYPE_CHECKING:
    from .board import Board

_FLAG_TIMED = constant("KX_FIFO_FLAG_TIMED")
_AUDIO_CHANNELS = 16  # 8 stereo streams of 32-bit samples, interleaved by sample step
# Results with which kx_fifo_getbuffer still hands out the buffer.
_BUFFER_WARNINGS = (ErrorCode.KX_ERROR_INPUT_AUDIO_NOAESEBU, ErrorCode.KX_ERROR_INPUT_AUDIO_NOAIV)
# The integer fields of a buffer record that a FifoBuffer passes through.
_RECORD_FIELDS = frozenset(name for name, kind in r.kx_fifo_buffer._fields_ if kind is r.i32) - {
    "reserved0", "size", "id", "flags", "reserved484"}


@dataclasses.dataclass(frozen=True)
class Geometry:
    """How a jack's frames lie in a buffer: 4:2:2 in the board's packing,
    8 bits (Cb Y Cr Y, a byte each) or 10 bits (three components in each
    32-bit word, 6 pixels in 16 bytes); field 1 lines, then field 2 lines."""
    xsize: int
    ysize: int
    fields: int
    bits: int
    pitch: int   # bytes a line
    lines: Tuple[int, int]  # lines of field 1 and of field 2

    @property
    def frame_bytes(self) -> int:
        return self.pitch * sum(self.lines)


@dataclasses.dataclass(frozen=True)
class FifoStatus:
    """kx_fifo_status: `avail` and `dropped`, the status words the board
    reports for the stream (as the README lists them), and all 16 words."""
    avail: int     # output: free buffers; input: captured and waiting
    dropped: int   # frames dropped or repeated
    buffers: int   # the ring's buffers
    waiting: int   # queued to play (output) or waiting to be taken (input)
    running: bool
    tick: int      # the board's tick now
    frames: int    # played or captured
    signal: bool   # an input has a signal
    ltc: int       # the last LTC played or captured, a timecode word
    words: Tuple[int, ...] = dataclasses.field(repr=False)

    @property
    def timecode(self) -> str:
        """The last LTC as text."""
        return timecode_text(self.ltc)

    @classmethod
    def _from_record(cls, info: r.kx_fifo_info) -> "FifoStatus":
        return cls(avail=info.avail, dropped=info.dropped, buffers=info.driver0, waiting=info.driver2[0],
                   running=bool(info.driver2[1]), tick=info.driver2[2], frames=info.driver6[1],
                   signal=bool(info.driver6[3]), ltc=info.driver6[6] & 0xffffffff,
                   words=tuple(ctypes.cast(byref(info), POINTER(ctypes.c_int32 * 16)).contents))


@dataclasses.dataclass(frozen=True)
class StreamStats:
    """The statistics the library keeps for a stream (kx_fifo_stats)."""
    jack: int
    input: bool       # a stream from the board (record)
    frames: int       # frames processed (put or got)
    dropped: int      # frames the board dropped
    repeated: int     # frames the board showed again for want of a new one
    late: int         # frames handed over after the tick they were due
    buffered: int     # buffer level: frames waiting on the board
    buffers: int      # the stream's buffer count
    dma_bytes: int    # bytes moved by DMA for the stream
    dma_ns: int       # time spent in those transfers, in all
    last_dma_ns: int  # time of the last frame's transfer
    tick: int         # board tick of the last update

    @property
    def dma_ns_per_frame(self) -> float:
        return self.dma_ns / self.frames if self.frames else 0.0

    @classmethod
    def _from_record(cls, record: r.kx_stream_stats) -> "StreamStats":
        return cls(**{field.name: getattr(record, field.name) for field in dataclasses.fields(cls)
                      if field.name != "input"}, input=bool(record.input))


@dataclasses.dataclass(frozen=True)
class RecordedFrame:
    """One frame taken from an input FIFO, copied out of the ring."""
    video: np.ndarray  # uint8, all lines (field 1, then field 2) x pitch
    audio: np.ndarray  # int32, samples x 16 channels
    ltc: int
    vitc: int
    tick: int

    @property
    def timecode(self) -> str:
        """The LTC as text."""
        return timecode_text(self.ltc)


def _view(address: Optional[int], nbytes: int, dtype: Any = np.uint8) -> np.ndarray:
    if not address or nbytes <= 0:
        return np.empty(0, dtype=dtype)
    return np.frombuffer(memoryview((ctypes.c_uint8 * nbytes).from_address(address)), dtype=dtype)


class FifoBuffer:
    """A buffer handed out by Fifo.getbuffer until it goes back with
    Fifo.putbuffer. `fields` (uint8, lines x pitch) and `audio` (int32,
    samples x 16) are arrays over board memory: valid only while the
    buffer is held, and never after the FIFO is freed. Timecodes and the
    other integer fields of the record (ltc_tc, vitc_tc, tick, ...) read
    and write through as attributes."""
    _fifo: "Fifo"
    _pointer: Any  # POINTER(kx_fifo_buffer)
    held: bool
    warning: Optional[ErrorCode]
    fields: List[np.ndarray]
    audio: np.ndarray

    def __init__(self, fifo: "Fifo", pointer: Any, warning: Optional[ErrorCode] = None) -> None:
        object.__setattr__(self, "_fifo", fifo)
        object.__setattr__(self, "_pointer", pointer)
        object.__setattr__(self, "held", True)
        # The result kx_fifo_getbuffer handed the buffer out with when it was
        # not KX_OK (input audio missing).
        object.__setattr__(self, "warning", warning)
        record, g = pointer.contents, fifo.geometry
        fields = []
        for field in range(g.fields):
            part = record.video[field]
            nbytes = g.lines[field] * g.pitch
            if nbytes and part.size < nbytes:
                raise ZaqoemError(ErrorCode.KX_ERROR_BUFFERSIZE, "kx_fifo_getbuffer",
                                  f"video field {field + 1} holds {part.size} bytes, a field {nbytes}")
            fields.append(_view(part.addr, nbytes).reshape(g.lines[field], g.pitch))
        samples = record.audio[0].size // 8
        audio = _view(record.audio[0].addr[0], samples * _AUDIO_CHANNELS * 4, np.int32)
        object.__setattr__(self, "fields", fields)
        object.__setattr__(self, "audio", audio.reshape(-1, _AUDIO_CHANNELS))

    @property
    def record(self) -> r.kx_fifo_buffer:
        """The kx_fifo_buffer record itself (ctypes)."""
        return self._pointer.contents

    @property
    def index(self) -> int:
        return self.record.id & 0xffff

    @property
    def timecode(self) -> str:
        """The LTC as text."""
        return timecode_text(self.record.ltc_tc)

    def __getattr__(self, name: str) -> int:
        if name in _RECORD_FIELDS:
            return getattr(self._pointer.contents, name)
        raise AttributeError(name)

    def __setattr__(self, name: str, value: Timecode) -> None:
        if name not in _RECORD_FIELDS:
            raise AttributeError(f"FifoBuffer has no settable field {name!r}")
        word = as_word(value)
        setattr(self._pointer.contents, name, word - (1 << 32) if word >= 1 << 31 else word)


class Fifo(Closing):
    """A FIFO on one jack of a Board (made by Board.fifo). An output jack's
    FIFO plays the buffers handed back to it, an input jack's records into
    them. Use it as a context manager, or call close()."""

    def __init__(self, board: "Board", jack: int, nframes: int = 0) -> None:
        self._board = board
        self._lib = board._lib
        self._fifo: Optional[ctypes.c_void_p] = None
        self._started = False
        self.jack = int(jack)
        self.direction = board.jack_direction(self.jack)
        self.geometry: Geometry = _geometry(board, self.jack)
        fifo = ctypes.c_void_p()
        check(self._lib.kx_fifo_init(board.handle, byref(fifo), self.jack, 0, 0, 0, int(nframes)),
              "kx_fifo_init")
        self._fifo = fifo
        board._adopt(self)
        config = r.kx_fifo_configinfo()
        check(self._lib.kx_fifo_configstatus(board.handle, self._fifo, byref(config)), "kx_fifo_configstatus")
        self.nbuffers = config.nbuffers

    @property
    def is_output(self) -> bool:
        return self.direction == "output"

    @property
    def closed(self) -> bool:
        return self._fifo is None

    def _handles(self) -> Tuple[ctypes.c_void_p, ctypes.c_void_p]:
        if self._fifo is None:
            raise ValueError("the FIFO is closed")
        return self._board.handle, self._fifo

    def _expect(self, direction: str, action: str) -> None:
        if self.direction != direction:
            raise ValueError(f"jack {self.jack} is an {self.direction}: it does not {action}")

    def close(self) -> None:
        """Frees the FIFO; arrays over its buffers must not be used after.
        A started output first plays out what it was given: the FIFO is
        freed once its last frame has been on air for its whole frame time,
        so no frame handed to play() is lost."""
        if self._fifo is None:
            return
        handle, fifo = self._handles()
        self._fifo = None
        self._board._release(self)
        try:
            if self._started and self.is_output:
                check(self._lib.kx_fifo_wait(handle, fifo), "kx_fifo_wait")
        finally:
            check(self._lib.kx_fifo_free(handle, fifo), "kx_fifo_free")

    def __repr__(self) -> str:
        return f"<zaqoem.Fifo jack {self.jack} {self.direction}{' closed' if self.closed else ''}>"

    # ---- run control -------------------------------------------------------

    def start(self) -> int:
        """Starts the FIFO; returns the field tick it starts at."""
        when = c_int()
        check(self._lib.kx_fifo_startex(*self._handles(), byref(when), None, None, None), "kx_fifo_startex")
        self._started = True
        return when.value

    def stop(self, flags: int = 0) -> int:
        """Stops the FIFO; returns the field tick it stops at."""
        when = c_int()
        check(self._lib.kx_fifo_stopex(*self._handles(), int(flags), byref(when), None, None, None),
              "kx_fifo_stopex")
        self._started = False
        return when.value

    def wait(self) -> None:
        """Waits until an output has played what it was given, its last
        frame for its whole frame time."""
        check(self._lib.kx_fifo_wait(*self._handles()), "kx_fifo_wait")

    def status(self) -> FifoStatus:
        info = r.kx_fifo_info()
        check(self._lib.kx_fifo_status(*self._handles(), byref(info)), "kx_fifo_status")
        return FifoStatus._from_record(info)

    def stats(self) -> StreamStats:
        """The stream's statistics (StreamStats)."""
        record = r.kx_stream_stats()
        check(self._lib.kx_fifo_stats(*self._handles(), byref(record)), "kx_fifo_stats")
        return StreamStats._from_record(record)

    # ---- buffers -----------------------------------------------------------

    def getbuffer(self, when: Optional[int] = None) -> FifoBuffer:
        """The next buffer of the ring (a FifoBuffer); with `when`, the
        buffer of that field tick."""
        pointer = POINTER(r.kx_fifo_buffer)()
        info, flags = None, 0
        if when is not None:
            info, flags = r.kx_fifo_bufferinfo(when=int(when)), _FLAG_TIMED
        result = self._lib.kx_fifo_getbuffer(*self._handles(), byref(pointer), info and byref(info), flags)
        if result in _BUFFER_WARNINGS and pointer:
            return FifoBuffer(self, pointer, ErrorCode(result))
        check(result, "kx_fifo_getbuffer")
        return FifoBuffer(self, pointer)

    def putbuffer(self, buffer: FifoBuffer) -> None:
        """Hands a buffer back: an output queues it to play, an input frees
        it for the board to record into."""
        if buffer._fifo is not self:
            raise ValueError("the buffer is not one of this FIFO's")
        if not buffer.held:
            raise ValueError("the buffer has gone back already")
        check(self._lib.kx_fifo_putbuffer(*self._handles(), buffer._pointer, None), "kx_fifo_putbuffer")
        object.__setattr__(buffer, "held", False)

    def play(self, frame: "np.typing.ArrayLike", audio: Optional["np.typing.ArrayLike"] = None, *,
             ltc: Optional[Timecode] = None, vitc: Optional[Timecode] = None, when: Optional[int] = None) -> int:
        """Plays one frame: `frame` is the frame's bytes in the board's
        packing (any array of Geometry.frame_bytes bytes, field 1 lines then
        field 2 lines), `audio` int32 samples x 16 channels (silence when
        None), `ltc` and `vitc` timecode words or texts. Returns how many
        audio samples the frame took: it carries at most the samples of one
        frame, and a longer `audio` is cut there."""
        self._expect("output", "play")
        video = _frame_bytes(frame, self.geometry)
        if audio is not None:
            audio = np.asarray(audio)
            if audio.ndim != 2 or audio.shape[1] != _AUDIO_CHANNELS:
                raise ValueError(f"audio must be samples x {_AUDIO_CHANNELS} channels, not {audio.shape}")
        ltc, vitc = (None if t is None else as_word(t) for t in (ltc, vitc))
        buffer = self.getbuffer(when)
        offset = 0
        for part in buffer.fields:
            part.reshape(-1)[:] = video[offset:offset + part.size]
            offset += part.size
        taken = 0
        if audio is not None:
            taken = min(len(audio), len(buffer.audio))
            buffer.audio[:taken] = audio[:taken]
        buffer.audio[taken:] = 0
        if ltc is not None:
            buffer.ltc_tc = ltc
        if vitc is not None:
            buffer.vitc_tc = vitc
        self.putbuffer(buffer)
        return taken

    def record(self, when: Optional[int] = None) -> RecordedFrame:
        """Takes the next recorded frame out of the ring (a RecordedFrame)."""
        self._expect("input", "record")
        buffer = self.getbuffer(when)
        frame = RecordedFrame(video=np.concatenate([f.reshape(-1) for f in buffer.fields]).reshape(
                                  -1, self.geometry.pitch),
                              audio=buffer.audio.copy(), ltc=buffer.ltc_tc & 0xffffffff,
                              vitc=buffer.vitc_tc & 0xffffffff, tick=buffer.tick)
        self.putbuffer(buffer)
        return frame


def _geometry(board: "Board", jack: int) -> Geometry:
    xsize = board.jack_query(jack, "RASTER_XSIZE")
    ysize = board.jack_query(jack, "RASTER_YSIZE")
    fields = 2 if board.jack_query(jack, "RASTER_INTERLACE") == 2 else 1
    bits = 8 if board.status().bitdepth == 8 else 10
    pitch = xsize * 2 if bits == 8 else (xsize + 5) // 6 * 16
    lines = ((ysize + 1) // 2, ysize // 2) if fields == 2 else (ysize, 0)
    return Geometry(xsize, ysize, fields, bits, pitch, lines)


def _frame_bytes(frame: "np.typing.ArrayLike", geometry: Geometry) -> np.ndarray:
    array = np.ascontiguousarray(frame)
    if array.nbytes != geometry.frame_bytes:
        raise ValueError(f"a frame of {geometry.xsize}x{geometry.ysize} in {geometry.bits} bits is "
                         f"{geometry.frame_bytes} bytes, not {array.nbytes}")
    return array.reshape(-1).view(np.uint8)
