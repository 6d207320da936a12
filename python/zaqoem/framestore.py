"""Frames of the board's frame store as numpy arrays (kx_host2kx and
kx_kx2host).

A stored frame holds the components of the current video mode in the
board's order (Cb Y Cr Y for 4:2:2); the caller picks the packing they
cross the interface in, the data size, and the library repacks. With the
data sizes of one component per group (DATASIZE_8BIT to DATASIZE_32BIT_*)
a frame is an array of ysize lines of xsize * components-per-pixel
values, left-aligned (a 10-bit value v is v << 6 in 16 bits); with the
packed data sizes it is the packed bytes, one flat uint8 array."""

import ctypes
from typing import TYPE_CHECKING, Dict, Optional, Tuple

import numpy as np

from . import _records as r
from ._names import constant
from .errors import check

if TYPE_CHECKING:
    from .board import Board

# The data sizes of memory.h (KX_DATASIZE_*).
DATASIZE_8BIT = constant("KX_DATASIZE_8BIT")
DATASIZE_16BIT_BIG = constant("KX_DATASIZE_16BIT_BIG")
DATASIZE_16BIT_LITTLE = constant("KX_DATASIZE_16BIT_LITTLE")
DATASIZE_32BIT_BIG = constant("KX_DATASIZE_32BIT_BIG")
DATASIZE_32BIT_LITTLE = constant("KX_DATASIZE_32BIT_LITTLE")
DATASIZE_10BIT_LE_LOW = constant("KX_DATASIZE_10BIT_LE_LOW")
DATASIZE_10BIT_BYTES = constant("KX_DATASIZE_10BIT_BYTES")
DATASIZE_10BIT_BE_HIGH = constant("KX_DATASIZE_10BIT_BE_HIGH")
DATASIZE_12BIT_BE = constant("KX_DATASIZE_12BIT_BE")
DATASIZE_10BIT_BE_LOW = constant("KX_DATASIZE_10BIT_BE_LOW")
DATASIZE_10BIT_LE_HIGH = constant("KX_DATASIZE_10BIT_LE_HIGH")
DATASIZE_12BIT_WORDS = constant("KX_DATASIZE_12BIT_WORDS")

# Bytes and components of one group of each data size.
_GROUP = {DATASIZE_8BIT: (1, 1), DATASIZE_16BIT_BIG: (2, 1), DATASIZE_16BIT_LITTLE: (2, 1),
          DATASIZE_32BIT_BIG: (4, 1), DATASIZE_32BIT_LITTLE: (4, 1), DATASIZE_10BIT_LE_LOW: (4, 3),
          DATASIZE_10BIT_BYTES: (4, 3), DATASIZE_10BIT_BE_HIGH: (4, 3), DATASIZE_12BIT_BE: (3, 2),
          DATASIZE_10BIT_BE_LOW: (4, 3), DATASIZE_10BIT_LE_HIGH: (4, 3), DATASIZE_12BIT_WORDS: (3, 2)}
_DTYPES: Dict[int, np.dtype] = {DATASIZE_8BIT: np.dtype("u1"), DATASIZE_16BIT_BIG: np.dtype(">u2"),
                                DATASIZE_16BIT_LITTLE: np.dtype("<u2"), DATASIZE_32BIT_BIG: np.dtype(">u4"),
                                DATASIZE_32BIT_LITTLE: np.dtype("<u4")}


def _packed_bytes(datasize: int, components: int) -> int:
    size, count = _GROUP[datasize]
    return components * size // count


def geometry(board: "Board") -> Tuple[int, int, int]:
    """(xsize, ysize, components per pixel) of the frames of the current
    video mode."""
    lib = board._lib
    xsize, ysize = board.query("RASTER_XSIZE"), board.query("RASTER_YSIZE")
    info = r.kx_storage_info()
    check(lib.kx_storage_status(board.handle, 0, None, ctypes.byref(info), ctypes.sizeof(info), 0),
          "kx_storage_status")
    # The layout names the components per pixel group: 422 is two a pixel,
    # 4224 three, 444 three, 1 one.
    digits = [int(d) for d in str(info.layout)] or [1]
    return xsize, ysize, sum(digits) // digits[0]


def _aligned_empty(nbytes: int, alignment: int) -> np.ndarray:
    raw = np.empty(nbytes + alignment, dtype=np.uint8)
    offset = -raw.ctypes.data % alignment
    return raw[offset:offset + nbytes]


def _alignment(board: "Board") -> int:
    return max(1, board.query("DMAALIGNMENT"))


def _check_datasize(datasize: int) -> None:
    if datasize not in _GROUP:
        raise ValueError(f"datasize must be 0 to 11, not {datasize!r}")


def _datasize_of(dtype: np.dtype) -> int:
    if dtype == np.uint8:
        return DATASIZE_8BIT
    if dtype.kind == "u" and dtype.itemsize in (2, 4):
        big = dtype.byteorder == ">" or (dtype.byteorder == "=" and np.little_endian is False)
        return {2: (DATASIZE_16BIT_LITTLE, DATASIZE_16BIT_BIG), 4: (DATASIZE_32BIT_LITTLE, DATASIZE_32BIT_BIG)}[
            dtype.itemsize][big]
    raise TypeError(f"no data size for {dtype}; pass datasize=")


def frame_put(board: "Board", frame: int, data: "np.typing.ArrayLike", datasize: Optional[int] = None) -> None:
    """Writes stored frame `frame` from `data`: an array of the frame's
    components (its data size taken from the dtype when `datasize` is
    None: uint8, <u2, >u2, <u4, >u4), or for a packed data size its bytes."""
    array = np.asarray(data)
    if datasize is None:
        datasize = _datasize_of(array.dtype)
    _check_datasize(datasize)
    xsize, ysize, per_pixel = geometry(board)
    components = xsize * ysize * per_pixel
    if datasize in _DTYPES:
        if array.size != components:
            raise ValueError(f"a frame holds {components} components ({ysize} lines of "
                             f"{xsize * per_pixel}), not {array.size}")
        if array.dtype.kind not in "ui":
            raise TypeError(f"frame components must be integers, not {array.dtype}")
        target = _DTYPES[datasize]
        if array.dtype != target and array.size and (array.min() < 0 or array.max() > np.iinfo(target).max):
            raise ValueError(f"frame components do not fit {target}")
        array = array.astype(target, copy=False)
    elif array.nbytes != _packed_bytes(datasize, components):
        raise ValueError(f"a frame in data size {datasize} is {_packed_bytes(datasize, components)} bytes, "
                         f"not {array.nbytes}")
    raw = np.ascontiguousarray(array).reshape(-1).view(np.uint8)
    alignment = _alignment(board)
    if raw.ctypes.data % alignment or raw.nbytes % alignment:
        staged = _aligned_empty(-(-raw.nbytes // alignment) * alignment, alignment)
        staged[:raw.nbytes] = raw
        staged[raw.nbytes:] = 0
        raw = staged
    check(board._lib.kx_host2kx(board.handle, raw.ctypes.data, raw.nbytes, xsize, ysize, int(frame), 1,
                                datasize), "kx_host2kx")


def frame_get(board: "Board", frame: int, datasize: int = DATASIZE_8BIT) -> np.ndarray:
    """Reads stored frame `frame` in data size `datasize` into a new array:
    ysize lines of components for the data sizes of one component a group,
    the packed bytes for the others."""
    _check_datasize(datasize)
    xsize, ysize, per_pixel = geometry(board)
    nbytes = _packed_bytes(datasize, xsize * ysize * per_pixel)
    alignment = _alignment(board)
    raw = _aligned_empty(-(-nbytes // alignment) * alignment, alignment)
    check(board._lib.kx_kx2host(board.handle, raw.ctypes.data, raw.nbytes, xsize, ysize, int(frame), 1,
                                datasize), "kx_kx2host")
    raw = raw[:nbytes]
    if datasize in _DTYPES:
        return raw.view(_DTYPES[datasize]).reshape(ysize, xsize * per_pixel)
    return raw
