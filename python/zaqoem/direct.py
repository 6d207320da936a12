"""The Direct API: frames recorded into, or displayed from, host buffers
bound to one video jack, frame by frame. The buffers are numpy arrays the
instance allocates (aligned for DMA) and keeps bound until it is freed."""

import ctypes
import dataclasses
from ctypes import byref, c_void_p
from typing import TYPE_CHECKING, List, Optional, Tuple

import numpy as np

from . import _records as r
from ._closing import Closing
from ._names import ErrorCode, constant
from .errors import ZaqoemError, check
from .fifo import StreamStats
from .framestore import _aligned_empty

if TYPE_CHECKING:
    from .board import Board

_STORAGE_JACK = constant("KX_STORAGE_JACK")
_FRAME_WAIT = constant("KX_DIRECT_FRAME_WAIT")
BUFFERS = constant("KX_DIRECT_BUFFERS")


@dataclasses.dataclass(frozen=True)
class DirectStatus:
    """kx_direct_status of an instance's jack."""
    dropped: int
    available: int
    tick: int
    frames: int  # recorded or displayed


@dataclasses.dataclass(frozen=True)
class DirectFrame:
    """A frame recorded or displayed: its tick and clock (microseconds),
    and for a recording the frame's bytes (a copy) and its LTC."""
    tick: int
    clock: int
    video: Optional[np.ndarray] = None
    ltc: Optional[int] = None


class Direct(Closing):
    """A Direct API instance on one jack of a Board (made by Board.direct):
    odd jacks record, even jacks display. Buffer indexes 0 to
    `buffercount` - 1 are bound to `buffers[i]`, uint8 arrays of
    `frame_bytes` bytes (the jack's storage geometry), each with a timecode
    record. A freed instance's calls raise the ZaqoemError the library
    answers for a freed record (KX_ERROR_DIRECT_INVALID), without handing
    it the stale record."""

    def __init__(self, board: "Board", jack: int, buffercount: int = 1, *, mode: str = "ZAQ/VIDEO",
                 flags: int = 0) -> None:
        self._board = board
        self._lib = board._lib
        self._direct: Optional[c_void_p] = None
        self.jack = int(jack)
        direct = c_void_p()
        check(self._lib.kx_direct_init(board.handle, byref(direct), mode.encode("utf-8"), self.jack,
                                       int(buffercount), int(flags)), "kx_direct_init")
        self._direct = direct
        board._adopt(self)
        info = r.kx_storage_info()
        check(self._lib.kx_storage_status(board.handle, self.jack, None, byref(info), ctypes.sizeof(info),
                                          _STORAGE_JACK), "kx_storage_status")
        self.frame_bytes = info.buffersize
        alignment = max(1, info.dmaalignment)
        bound = -(-self.frame_bytes // alignment) * alignment
        self.buffers: List[np.ndarray] = []
        self._timecodes: List[r.kx_direct_timecode] = []
        for index in range(buffercount):
            buffer = _aligned_empty(bound, alignment)
            buffer[:] = 0
            check(self._lib.kx_direct_bind_buffer(*self._handles("kx_direct_bind_buffer"), index,
                                                  buffer.ctypes.data, bound), "kx_direct_bind_buffer")
            timecode = r.kx_direct_timecode()
            check(self._lib.kx_direct_bind_timecode(*self._handles("kx_direct_bind_timecode"), index,
                                                    byref(timecode)), "kx_direct_bind_timecode")
            # Kept here: the library holds their addresses until the instance is freed.
            self.buffers.append(buffer[:self.frame_bytes])
            self._timecodes.append(timecode)

    @property
    def records(self) -> bool:
        """Whether the instance records (an odd jack) or displays."""
        return self.jack % 2 == 1

    @property
    def closed(self) -> bool:
        return self._direct is None

    def _handles(self, function: str) -> Tuple[c_void_p, c_void_p]:
        if self._direct is None:
            raise ZaqoemError(ErrorCode.KX_ERROR_DIRECT_INVALID, function, "the instance is freed")
        return self._board.handle, self._direct

    def close(self) -> None:
        """Frees the instance; its buffers are unbound with it."""
        if self._direct is None:
            return
        handle, direct = self._handles("kx_direct_free")
        self._direct = None
        self._board._release(self)
        check(self._lib.kx_direct_free(handle, direct), "kx_direct_free")

    def __repr__(self) -> str:
        return f"<zaqoem.Direct jack {self.jack}{' freed' if self.closed else ''}>"

    def _frame(self, function: str, index: int, wait: bool, when: Optional[int]) -> Tuple[int, int]:
        info = r.kx_direct_info(when=0 if when is None else int(when))
        call = getattr(self._lib, function)
        check(call(*self._handles(function), int(index), _FRAME_WAIT if wait else 0, byref(info)), function)
        return info.dropped, (info.available & 0xffffffff) << 32 | (info.tick & 0xffffffff)

    def display(self, frame: Optional["np.typing.ArrayLike"] = None, index: int = 0, *, ltc: Optional[int] = None,
                wait: bool = False, when: Optional[int] = None) -> DirectFrame:
        """Displays one frame from buffer `index`: `frame` (any array of
        frame_bytes bytes) is copied into it first, else the buffer is shown
        as it stands. `ltc` is the frame's timecode word, `when` the tick it
        is for (None: the next). Returns a DirectFrame."""
        if not 0 <= index < len(self.buffers):
            raise ZaqoemError(ErrorCode.KX_ERROR_DIRECT_BUFFER_INDEX, "kx_direct_display")
        if frame is not None:
            array = np.ascontiguousarray(frame).reshape(-1).view(np.uint8)
            if array.nbytes != self.frame_bytes:
                raise ValueError(f"a frame of jack {self.jack} is {self.frame_bytes} bytes, not {array.nbytes}")
            self.buffers[index][:] = array
        if ltc is not None:
            self._timecodes[index].ltc = int(ltc) & 0xffffffff
        tick, clock = self._frame("kx_direct_display", index, wait, when)
        return DirectFrame(tick, clock)

    def record(self, index: int = 0, *, wait: bool = False, when: Optional[int] = None) -> DirectFrame:
        """Records one frame into buffer `index`; a DirectFrame with a copy
        of its bytes and its LTC."""
        tick, clock = self._frame("kx_direct_record", index, wait, when)
        return DirectFrame(tick, clock, self.buffers[index].copy(), self._timecodes[index].ltc)

    def status(self) -> DirectStatus:
        info = r.kx_direct_info()
        check(self._lib.kx_direct_status(*self._handles("kx_direct_status"), byref(info)), "kx_direct_status")
        return DirectStatus(info.dropped, info.available, info.tick, info.frames)

    def stats(self) -> StreamStats:
        """The instance's statistics (StreamStats)."""
        record = r.kx_stream_stats()
        check(self._lib.kx_direct_stats(*self._handles("kx_direct_stats"), byref(record)), "kx_direct_stats")
        return StreamStats._from_record(record)
