"""Queues: video and audio items handed to the board or taken from it, each
named by a cookie, in transfer memory the queue allocates in board memory
(numpy arrays over the mapping the queue holds while it is open)."""

import dataclasses
import enum
from ctypes import byref, c_int, c_uint32, c_uint64, c_void_p
from typing import TYPE_CHECKING, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _records as r
from ._closing import Closing
from ._names import ErrorCode, constant
from .errors import ZaqoemError, check
from .fifo import StreamStats, _view

if TYPE_CHECKING:
    from .board import Board

_FLAG_MALLOC = constant("KX_QUEUE_FLAG_MALLOC")
_VIDEO_AT_TICK = constant("KX_QUEUE_VIDEO_AT_TICK")
_QUEUE_REGION = 16     # the memory region the queues map
PORTS = constant("KX_QUEUE_PORTS")
STORAGE_YUV422_8 = constant("KX_QUEUE_STORAGE_YUV422_8")    # Cb Y Cr Y, a byte each
STORAGE_YUV422_10 = constant("KX_QUEUE_STORAGE_YUV422_10")  # three 10-bit components a 32-bit word


class QueueType(enum.IntEnum):
    """The kinds of queue (KX_QUEUE_*)."""
    VIDEOOUTPUT = constant("KX_QUEUE_VIDEOOUTPUT")
    VIDEOINPUT = constant("KX_QUEUE_VIDEOINPUT")
    AUDIOOUTPUT = constant("KX_QUEUE_AUDIOOUTPUT")
    AUDIOINPUT = constant("KX_QUEUE_AUDIOINPUT")

    @property
    def is_input(self) -> bool:
        return self in (QueueType.VIDEOINPUT, QueueType.AUDIOINPUT)

    @property
    def is_video(self) -> bool:
        return self in (QueueType.VIDEOOUTPUT, QueueType.VIDEOINPUT)


class ItemStatus(enum.IntEnum):
    """How an item ended (KX_QUEUE_DONE ...)."""
    DONE = constant("KX_QUEUE_DONE")            # played, or captured
    DROPPED = constant("KX_QUEUE_DROPPED")      # skipped by the board
    CANCELLED = constant("KX_QUEUE_CANCELLED")  # removed by Queue.cancel
    FLUSHED = constant("KX_QUEUE_FLUSHED")      # removed by Queue.flush
    NOSIGNAL = constant("KX_QUEUE_NOSIGNAL")    # captured from an input without signal: the test pattern


@dataclasses.dataclass(frozen=True)
class ReadyItem:
    """An item the board has finished with (kx_queue_ready)."""
    cookie: int
    status: Union[ItemStatus, int]
    userdata: int
    tick: int       # the tick it began playing or was captured
    timecode: int   # played or captured timecode word
    size: int       # bytes of video, or samples per channel of audio
    dropped: int    # frames the queue had dropped when it ended
    underruns: int  # frame ticks that had found nothing queued by then

    @classmethod
    def _from_record(cls, info: r.kx_queue_readyinfo) -> "ReadyItem":
        status: Union[ItemStatus, int]
        try:
            status = ItemStatus(info.status)
        except ValueError:
            status = info.status
        return cls(cookie=info.cookie, status=status, userdata=info.userdata, tick=info.tick,
                   timecode=info.timecode, size=info.size, dropped=info.dropped, underruns=info.underruns)


@dataclasses.dataclass(frozen=True)
class VsyncInfo:
    """The queue's state at a vertical sync (kx_queue_vsyncwait); the
    per-port tuples hold ports 0 to 3."""
    tick: int
    field: int
    cookie: Tuple[int, ...]     # item showing per port, 0 none
    timecode: Tuple[int, ...]
    portstate: Tuple[int, ...]  # KX_QUEUE_PORT_ACTIVE 0x1, KX_QUEUE_PORT_NOSIGNAL 0x2
    clock: int        # the tick's clock, microseconds
    dropped: int
    underruns: int

    @classmethod
    def _from_record(cls, info: r.kx_queue_vsyncinfo) -> "VsyncInfo":
        return cls(tick=info.tick, field=info.field, cookie=tuple(info.cookie[:PORTS]),
                   timecode=tuple(info.timecode[:PORTS]), portstate=tuple(info.portstate[:PORTS]),
                   clock=info.clock_high << 32 | info.clock_low, dropped=info.dropped, underruns=info.underruns)


class QueueMemory:
    """Transfer memory of a queue (Queue.malloc): its board `address`, the
    `size` asked for (`allocated`: what the board set aside, rounded up),
    and `data`, a uint8 array of `size` bytes over it through the queue's
    mapping. `data` is valid until the memory is freed or the queue closed;
    an array taken from it must not be used after either."""

    def __init__(self, queue: "Queue", address: int, offset: int, size: int, allocated: int) -> None:
        self._queue = queue
        self.address = address
        self.offset = offset
        self.size = size
        self.allocated = allocated
        self.freed = False

    @property
    def data(self) -> np.ndarray:
        if self.freed or self._queue.closed:
            raise ValueError("the queue memory is freed")
        return _view(self._queue._region + self.offset, self.size)

    def __repr__(self) -> str:
        return f"<zaqoem.QueueMemory {self.size} bytes at {self.address:#x}{' freed' if self.freed else ''}>"


class Queue(Closing):
    """A queue of one kind on a Board (made by Board.queue). Use it as a
    context manager, or call close(). A closed queue's calls raise the
    ZaqoemError the library answers for a closed queue
    (KX_ERROR_PARAMETER), without handing it the stale queue."""

    def __init__(self, board: "Board", type: Union[QueueType, str, int], *, malloc: bool = True) -> None:
        if isinstance(type, str):
            if type.upper() not in QueueType.__members__:
                raise ValueError(f"no queue type {type!r}: {', '.join(t.name.lower() for t in QueueType)}")
            type = QueueType[type.upper()]
        self.type = QueueType(type)
        self._board = board
        self._lib = board._lib
        self._queue: Optional[c_void_p] = None
        self._memory: List[QueueMemory] = []
        queue = c_void_p()
        check(self._lib.kx_queue_open(board.handle, byref(queue), int(self.type), _FLAG_MALLOC if malloc else 0),
              "kx_queue_open")
        self._queue = queue
        board._adopt(self)
        region = c_void_p()
        check(self._lib.kx_queue_memoryinfo(board.handle, queue, _QUEUE_REGION, byref(region), None, None, None,
                                            None), "kx_queue_memoryinfo")
        self._region: int = region.value or 0

    @property
    def closed(self) -> bool:
        return self._queue is None

    @property
    def is_input(self) -> bool:
        return self.type.is_input

    def _handles(self, function: str) -> Tuple[c_void_p, c_void_p]:
        if self._queue is None:
            raise ZaqoemError(ErrorCode.KX_ERROR_PARAMETER, function, "the queue is closed")
        return self._board.handle, self._queue

    def close(self) -> None:
        """Closes the queue (its memory goes with it). A failed close keeps
        it, so close() may be called again."""
        if self._queue is None:
            return
        check(self._lib.kx_queue_close(*self._handles("kx_queue_close")), "kx_queue_close")
        self._queue = None
        self._board._release(self)
        for memory in self._memory:
            memory.freed = True
        self._memory = []

    def __repr__(self) -> str:
        return f"<zaqoem.Queue {self.type.name.lower()}{' closed' if self.closed else ''}>"

    # ---- memory ------------------------------------------------------------

    def malloc(self, size: int) -> QueueMemory:
        """Allocates `size` bytes of transfer memory (a QueueMemory)."""
        allocated, offset, address = c_int(), c_int(), c_uint64()
        check(self._lib.kx_queue_malloc(*self._handles("kx_queue_malloc"), int(size), 0, 0, byref(allocated),
                                        byref(offset), byref(address)), "kx_queue_malloc")
        memory = QueueMemory(self, address.value, offset.value, int(size), allocated.value)
        self._memory.append(memory)
        return memory

    def free(self, memory: QueueMemory) -> None:
        """Frees memory of this queue that no queued item uses."""
        if memory._queue is not self or memory.freed:
            raise ValueError("the memory is not this queue's, or freed already")
        check(self._lib.kx_queue_free(*self._handles("kx_queue_free"), memory.address), "kx_queue_free")
        memory.freed = True
        self._memory.remove(memory)

    # ---- items -------------------------------------------------------------

    def videoformat(self, port: int, xsize: int, ysize: int, storage: int = STORAGE_YUV422_8,
                    pitch: int = 0) -> None:
        """Sets the video format of `port` (pitch 0: tightly packed); it
        travels with the next video item."""
        values = r.kx_queue_format()
        values.value[0:4] = [int(xsize), int(ysize), int(storage), int(pitch)]
        check(self._lib.kx_queue_videoformat(*self._handles("kx_queue_videoformat"), int(port), byref(values)),
              "kx_queue_videoformat")

    def video(self, memory: Union[QueueMemory, Sequence[QueueMemory]], cookie: int, *,
              size: Union[None, int, Sequence[Optional[int]]] = None, timecode: int = 0, userdata: int = 0,
              tick: Optional[int] = None) -> int:
        """Queues one video frame: `memory` a QueueMemory, or one per port
        (at most 4); `size` the bytes of each (default: all of it);
        `tick` the tick it plays (or is captured) at the earliest. Returns
        the items now queued."""
        ports = list(memory) if isinstance(memory, (list, tuple)) else [memory]
        if not ports or len(ports) > PORTS:
            raise ValueError(f"a video item has 1 to {PORTS} ports, not {len(ports)}")
        given = list(size) if isinstance(size, (list, tuple)) else [size] * len(ports)
        if len(given) != len(ports):
            raise ValueError(f"{len(ports)} ports, {len(given)} sizes")
        array = c_uint32 * len(ports)
        addr = array(*(self._own(m).address for m in ports))
        sizes = array(*(m.size if s is None else int(s) for m, s in zip(ports, given)))
        flags = array()
        queued = c_int()
        check(self._lib.kx_queue_video(*self._handles("kx_queue_video"), int(cookie),
                                       0 if tick is None else _VIDEO_AT_TICK, int(userdata), len(ports), addr,
                                       sizes, flags, int(timecode) & 0xffffffff, 0, byref(queued), None, None, 0,
                                       0, 0 if tick is None else int(tick)), "kx_queue_video")
        return queued.value

    def audio(self, memory: QueueMemory, cookie: int, channels: int, *, size: Optional[int] = None,
              userdata: int = 0) -> int:
        """Queues one frame of audio: `channels` planes of 32-bit samples,
        one after the other, in `size` bytes (default: all) of `memory`.
        Returns the items now queued."""
        queued = c_int()
        check(self._lib.kx_queue_audio(*self._handles("kx_queue_audio"), int(cookie), self._own(memory).address,
                                       int(userdata), memory.size if size is None else int(size), int(channels),
                                       0, 0, byref(queued), None, None), "kx_queue_audio")
        return queued.value

    def _own(self, memory: QueueMemory) -> QueueMemory:
        if not isinstance(memory, QueueMemory) or memory._queue is not self or memory.freed:
            raise ValueError("items take this queue's own memory (Queue.malloc)")
        return memory

    def cancel(self, cookie: int) -> None:
        """Removes the queued item `cookie` (it comes back CANCELLED)."""
        check(self._lib.kx_queue_cancel(*self._handles("kx_queue_cancel"), int(cookie)), "kx_queue_cancel")

    def flush(self) -> None:
        """Removes every item not yet played or captured (they come back
        FLUSHED)."""
        check(self._lib.kx_queue_flush(*self._handles("kx_queue_flush")), "kx_queue_flush")

    def ready(self) -> Optional[ReadyItem]:
        """The oldest item the board has finished with (a ReadyItem), or
        None when there is none yet."""
        info = r.kx_queue_readyinfo()
        result = self._lib.kx_queue_ready(*self._handles("kx_queue_ready"), byref(info))
        if result == ErrorCode.KX_ERROR_NOTREADY:
            return None
        check(result, "kx_queue_ready")
        return ReadyItem._from_record(info)

    def drain(self) -> List[ReadyItem]:
        """Every item the board has finished with, oldest first."""
        items = []
        while (item := self.ready()) is not None:
            items.append(item)
        return items

    def vsyncwait(self, fields: int = 1) -> VsyncInfo:
        """Waits for the `fields`-th next vertical sync (0: the current one)
        and reports the queue's state there (a VsyncInfo)."""
        info = r.kx_queue_vsyncinfo()
        check(self._lib.kx_queue_vsyncwait(*self._handles("kx_queue_vsyncwait"), int(fields), byref(info)),
              "kx_queue_vsyncwait")
        return VsyncInfo._from_record(info)

    def available(self) -> Tuple[int, int]:
        """(free item slots, items not yet ready)."""
        free, queued = c_int(), c_int()
        check(self._lib.kx_queue_available(*self._handles("kx_queue_available"), 0, byref(free), byref(queued)),
              "kx_queue_available")
        return free.value, queued.value

    def stats(self) -> StreamStats:
        """The queue's statistics (StreamStats; `jack` is -1)."""
        record = r.kx_stream_stats()
        check(self._lib.kx_queue_stats(*self._handles("kx_queue_stats"), byref(record)), "kx_queue_stats")
        return StreamStats._from_record(record)
