"""A board connection: open and close, options and queries, status,
versions and the frame store."""

import ctypes
import dataclasses
import enum
import operator
import weakref
from ctypes import byref, c_int, c_void_p
from typing import Optional, Tuple, Union

import numpy as np

from . import _records as r
from ._closing import Closing
from ._library import library
from ._names import Option, Query, constant, option_code, option_name, query_code, query_name
from .errors import ZaqoemError, check
from .direct import Direct
from .fifo import Fifo
from . import framestore
from .queue import Queue, QueueType
from .timecode import timecode_text

OPENPROGRAM_DEFAULT = constant("KX_OPENPROGRAM_DEFAULT")
OPENTYPE_DEFAULT = constant("KX_OPENTYPE_DEFAULT")
_VIDEOMODE = option_code("VIDEOMODE")
# An option or query: its constant's name, its short name, the enumeration
# member or the number.
Name = Union[str, int, Option, Query]


class Module(enum.IntEnum):
    """The modules whose version kx_version_status reports (KX_MODULE_)."""
    LIBRARY = constant("KX_MODULE_LIBRARY")
    DRIVER = constant("KX_MODULE_DRIVER")
    FIRMWARE = constant("KX_MODULE_FIRMWARE")
    CARD = constant("KX_MODULE_CARD")


@dataclasses.dataclass(frozen=True)
class Status:
    """The combined status record of kx_status: the words whose meaning the
    library fixes by name, and every word as the board gave it."""
    colormode: int
    xsize: int
    ysize: int
    bitdepth: int
    vtr_timecode: int
    vtr_error: int
    vtr_state: int
    framerate: int           # integer frames per second
    framerate_millihz: int   # thousandths of a hertz
    duration: int            # timecode word
    words: tuple = dataclasses.field(repr=False)

    @property
    def fps(self) -> float:
        return self.framerate_millihz / 1000

    @property
    def duration_text(self) -> str:
        return timecode_text(self.duration)

    @classmethod
    def _from_record(cls, record: r.kx_status_info) -> "Status":
        w = tuple(record.word)
        return cls(colormode=w[3], xsize=w[4], ysize=w[5], bitdepth=w[7], vtr_timecode=w[8],
                   vtr_error=w[10], vtr_state=w[27], framerate=w[25], framerate_millihz=w[61],
                   duration=w[62], words=w)


@dataclasses.dataclass(frozen=True)
class VersionInfo:
    """The version record of one module (kx_version_status)."""
    major: int
    minor: int
    patch: int
    fix: int
    flags: int
    date: int   # BCD: day in bits 24-31, month 16-23, year 0-15
    time: int   # BCD: minutes in bits 16-23, hours 8-15
    device: int
    module: int
    first_name: str
    second_name: str

    @property
    def version(self) -> Tuple[int, int, int, int]:
        return (self.major, self.minor, self.patch, self.fix)

    def __str__(self) -> str:
        return "%d.%d.%d.%d" % self.version

    @classmethod
    def _from_record(cls, record: r.kx_version_info) -> "VersionInfo":
        v = record.version  # record packing: a 16-23, b 24-31, c 0-7, d 8-15
        return cls(major=v >> 16 & 0xff, minor=v >> 24 & 0xff, patch=v & 0xff, fix=v >> 8 & 0xff,
                   flags=record.flags, date=record.date, time=record.time, device=record.device,
                   module=record.module, first_name=record.first_name.decode("utf-8", "replace"),
                   second_name=record.second_name.decode("utf-8", "replace"))


@dataclasses.dataclass(frozen=True)
class FirmwareVersions:
    """The current and the recommended firmware as text, and whether they
    agree (kx_version_check_firmware)."""
    current: str
    recommended: str
    agree: bool


class Board(Closing):
    """One open board. Use it as a context manager, or call close():

        with zaqoem.Board("PCI,card=0") as board:
            board.set_option("syncmode", 2)

    `setup` is the setup string of kx_openex ("PCI,card=1,type=output");
    None takes the environment's (TARVEX, QUORBEX_CMD), else card 0.
    Streams opened on the board (fifo(), queue(), direct()) are freed when it closes, or
    when they are no longer referenced."""

    def __init__(self, setup: Optional[str] = None, *, openprogram: int = OPENPROGRAM_DEFAULT,
                 opentype: int = OPENTYPE_DEFAULT) -> None:
        self._handle = None
        self._streams: "weakref.WeakSet[Closing]" = weakref.WeakSet()
        self._lib = library()
        handle = c_void_p()
        text = setup.encode("utf-8") if setup is not None else None
        check(self._lib.kx_openex(byref(handle), text, int(openprogram), int(opentype), 0, 0), "kx_openex")
        self._handle = handle
        self.setup = setup

    # ---- lifecycle ---------------------------------------------------------

    @property
    def handle(self) -> c_void_p:
        """The kx_handle, for calls the bindings do not wrap."""
        if self._handle is None:
            raise ValueError("the board is closed")
        return self._handle

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Frees the board's open streams, then closes the handle. Closing a
        closed board does nothing."""
        if self._handle is None:
            return
        first_error = None
        for stream in list(self._streams):
            try:
                stream.close()
            except ZaqoemError as error:
                first_error = first_error or error
        handle, self._handle = self._handle, None
        check(self._lib.kx_close(handle), "kx_close")
        if first_error:
            raise first_error

    def __repr__(self) -> str:
        setup = self.setup if self.setup is not None else "(TARVEX/QUORBEX_CMD, else PCI,card=0)"
        if self.closed:
            return f"<zaqoem.Board {setup} closed>"
        serial = c_int()
        known = self._lib.kx_query(self._handle, query_code("SERIALNUMBER"), 0, byref(serial)) == 0
        return f"<zaqoem.Board {setup} open{f', serial {serial.value}' if known else ''}>"

    # ---- options and queries -----------------------------------------------

    def option(self, name: Name) -> int:
        """The value of an option, named as option_code() names it."""
        value = c_int()
        check(self._lib.kx_option_get(self.handle, option_code(name), byref(value)), "kx_option_get")
        return value.value

    def set_option(self, name: Name, value: int) -> None:
        code = option_code(name)
        check(self._lib.kx_option_set(self.handle, code, _word(value, option_name(code))), "kx_option_set")

    def query(self, name: Name, par: int = 0) -> int:
        """The value of a query, named as query_code() names it."""
        value = c_int()
        check(self._lib.kx_query(self.handle, query_code(name), int(par), byref(value)), "kx_query")
        return value.value

    def jack_query(self, jack: int, name: Name, arg: int = 0) -> int:
        """A query of one jack (kx_jack_query)."""
        value = c_int()
        check(self._lib.kx_jack_query(self.handle, int(jack), query_code(name), int(arg), byref(value)),
              "kx_jack_query")
        return value.value

    def option_text(self, name: Name, value: int) -> str:
        """The library's text for an option value ("?" when it has none)."""
        code = option_code(name)
        return self._lib.kx_option_value2string(None, code, _word(value, option_name(code))).decode()

    def query_text(self, name: Name, value: int) -> str:
        """The library's text for a query value ("?" when it has none)."""
        code = query_code(name)
        return self._lib.kx_query_value2string(None, code, _word(value, query_name(code))).decode()

    def videomode(self, mode: int) -> None:
        """Sets the video mode word (raster, storage, audio selection)."""
        check(self._lib.kx_videomode(self.handle, _word(mode, "video mode")), "kx_videomode")

    def debugoption(self, text: str) -> None:
        """Passes a debug option to the driver ("drop_output=3" sets a fault
        of the virtual board, "reset" resets its card)."""
        check(self._lib.kx_debugoption(self.handle, text.encode("utf-8")), "kx_debugoption")

    # ---- status ------------------------------------------------------------

    def status(self) -> Status:
        """The combined status record as a Status."""
        record = r.kx_status_info()
        check(self._lib.kx_status(self.handle, byref(record)), "kx_status")
        return Status._from_record(record)

    def jack_direction(self, jack: int) -> str:
        """"output" or "input": which way a FIFO on the jack streams."""
        record = r.kx_jack_status_info()
        check(self._lib.kx_jack_status(self.handle, int(jack), byref(record)), "kx_jack_status")
        return "input" if record.word[3] == 1 else "output"  # KX_JACK_DIRECTION_INPUT

    # ---- versions ----------------------------------------------------------

    def version(self, module: Union[Module, str, int] = Module.LIBRARY, device: int = 0) -> VersionInfo:
        """The version record of a module (Module or its name)."""
        if isinstance(module, str):
            module = Module[module.upper()]
        record = r.kx_version_info()
        check(self._lib.kx_version_status(self.handle, byref(record), ctypes.sizeof(record), int(device),
                                          int(module), 0), "kx_version_status")
        return VersionInfo._from_record(record)

    def version_check(self, major: int, minor: int, patch: int, fix: int) -> bool:
        """True when both the library and the driver are version
        major.minor.patch.fix, False when either is not."""
        result = self._lib.kx_version_check(self.handle, int(major), int(minor), int(patch), int(fix))
        if result not in (0, 1):
            check(result, "kx_version_check")
        return result == 0

    def firmware(self) -> FirmwareVersions:
        """The board's current and recommended firmware (FirmwareVersions)."""
        size = constant("KX_FIRMWARE_TEXT_SIZE")
        current, recommended = ctypes.create_string_buffer(size), ctypes.create_string_buffer(size)
        result = self._lib.kx_version_check_firmware(self.handle, current, size, recommended, size)
        if result not in (0, 1):
            check(result, "kx_version_check_firmware")
        return FirmwareVersions(current.value.decode(), recommended.value.decode(), result == 0)

    def verify(self) -> None:
        """Checks that driver and firmware fit the library; raises
        ZaqoemError with the library's reason when they do not."""
        size = 256
        text = ctypes.create_string_buffer(size)
        result = self._lib.kx_version_verify(self.handle, 0, text, size)
        check(result, "kx_version_verify", text.value.decode("utf-8", "replace"))

    # ---- streams and the frame store ---------------------------------------

    def fifo(self, jack: int, nframes: int = 0) -> Fifo:
        """Opens a FIFO on `jack` (a Fifo; use it as a context manager)."""
        return Fifo(self, jack, nframes)

    def queue(self, type: Union[QueueType, str, int], *, malloc: bool = True) -> Queue:
        """Opens a queue of `type` (a QueueType or its name, "videooutput",
        "videoinput", "audiooutput", "audioinput"); a Queue, whose memory
        comes from Queue.malloc when `malloc` is set."""
        return Queue(self, type, malloc=malloc)

    def direct(self, jack: int, buffercount: int = 1, *, mode: str = "ZAQ/VIDEO", flags: int = 0) -> Direct:
        """A Direct API instance on `jack` with `buffercount` bound buffers
        (a Direct; odd jacks record, even jacks display)."""
        return Direct(self, jack, buffercount, mode=mode, flags=flags)

    def frame_put(self, frame: int, data: np.ndarray, datasize: Optional[int] = None) -> None:
        """Writes stored frame `frame` from a numpy array (see framestore)."""
        framestore.frame_put(self, frame, data, datasize)

    def frame_get(self, frame: int, datasize: int = 0) -> np.ndarray:
        """Reads stored frame `frame` into a new numpy array (see framestore)."""
        return framestore.frame_get(self, frame, datasize)

    def _adopt(self, stream: Closing) -> None:
        self._streams.add(stream)

    def _release(self, stream: Closing) -> None:

        self._streams.discard(stream)


def _word(value: int, what: str) -> int:
    """A 32-bit value as the C int it is passed as (0xffffffff is -1);
    `what` names the option or value in the error."""
    try:
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{what}: {value!r} is not an integer") from None
    if not -(1 << 31) <= number < (1 << 32):
        raise ValueError(f"{what}: {number} does not fit 32 bits")
    return number - (1 << 32) if number >= (1 << 31) else number
