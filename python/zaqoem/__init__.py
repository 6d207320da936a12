"""Python bindings of zaqoem, the client library of the video I/O boards,
over the C library through ctypes.

    import zaqoem
    with zaqoem.Board("PCI,card=0") as board:
        print(board.status())

The library is loaded from ZAQOEM_LIBRARY (a path) when it is set, else
from beside the package or the build directory of the checkout it lies in,
else from the system's library path (libzaqoem.so.4)."""

from ._library import LibraryError, SUPPORTED_MAJOR, library_path, library_version
from ._names import ErrorCode, Option, Query, UnknownNameError, option_code, option_name, query_code, query_name
from .board import Board, FirmwareVersions, Module, Status, VersionInfo
from .direct import Direct, DirectFrame, DirectStatus
from .errors import ZaqoemError, error_text
from .fifo import Fifo, FifoBuffer, FifoStatus, Geometry, RecordedFrame, StreamStats
from .framestore import (DATASIZE_8BIT, DATASIZE_10BIT_BE_HIGH, DATASIZE_10BIT_BE_LOW, DATASIZE_10BIT_BYTES,
                         DATASIZE_10BIT_LE_HIGH, DATASIZE_10BIT_LE_LOW, DATASIZE_12BIT_BE, DATASIZE_12BIT_WORDS,
                         DATASIZE_16BIT_BIG, DATASIZE_16BIT_LITTLE, DATASIZE_32BIT_BIG, DATASIZE_32BIT_LITTLE)
from .queue import ItemStatus, Queue, QueueMemory, QueueType, ReadyItem, VsyncInfo
from .timecode import frames_timecode, timecode_text, timecode_word

__version__ = "4.3.5.17"

__all__ = [
    "Board", "Direct", "DirectFrame", "DirectStatus", "ErrorCode", "Fifo", "FifoBuffer", "FifoStatus",
    "FirmwareVersions", "Geometry", "ItemStatus", "LibraryError", "Module", "Option", "Query", "Queue",
    "QueueMemory", "QueueType", "ReadyItem", "RecordedFrame", "SUPPORTED_MAJOR", "Status", "StreamStats",
    "UnknownNameError", "VersionInfo", "VsyncInfo", "ZaqoemError",
    "error_text", "library_path", "library_version", "option_code", "option_name", "query_code", "query_name",
    "frames_timecode", "timecode_text", "timecode_word",
    "DATASIZE_8BIT", "DATASIZE_16BIT_BIG", "DATASIZE_16BIT_LITTLE", "DATASIZE_32BIT_BIG", "DATASIZE_32BIT_LITTLE",
    "DATASIZE_10BIT_LE_LOW", "DATASIZE_10BIT_BYTES", "DATASIZE_10BIT_BE_HIGH", "DATASIZE_12BIT_BE",
    "DATASIZE_10BIT_BE_LOW", "DATASIZE_10BIT_LE_HIGH", "DATASIZE_12BIT_WORDS",
]
