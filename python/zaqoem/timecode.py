"""Timecode words (packed BCD HHMMSSFF, bit 6 drop-frame, bit 31 a mark)
and their text, through the library's own conversions."""

import ctypes
from typing import Union

from ._library import library
from ._names import constant
from .errors import check

DROPFRAME = constant("KX_TIMECODE_DROPFRAME")
MARK = constant("KX_TIMECODE_MARK")
_TEXTSIZE = constant("KX_TIMECODE_TEXTSIZE")
# A timecode as a word or as its text.
Timecode = Union[int, str]


def timecode_text(word: int) -> str:
    """The text of a timecode word: "10:00:00:00", "." before the frames
    for drop-frame, a trailing "*" for the mark."""
    buffer = ctypes.create_string_buffer(_TEXTSIZE)
    library().kx_tc2asc(None, int(word) & 0xffffffff, buffer, _TEXTSIZE)
    return buffer.value.decode("ascii")


def timecode_word(text: str) -> int:
    """The timecode word of a text: "10:00:00:00" (groups from the hours
    side) or plain digits "10000000" (from the frames side). Text that is
    no timecode gives some word, usually 0, as the library reads it."""
    if not isinstance(text, str):
        raise TypeError(f"timecode text must be a str, not {type(text).__name__}")
    word = ctypes.c_uint32()
    library().kx_asc2tc(None, text.encode("ascii"), ctypes.byref(word))
    return word.value


def frames_timecode(frames: int, fps: int, fractional: bool = False) -> int:
    """The timecode word of frame `frames` counted from 00:00:00:00 as the
    board labels frames at `fps` whole frames a second (`fractional`: at
    fps x 1000/1001, drop-frame at 29.97 and 59.94 Hz). Raises ZaqoemError
    for an `fps` below 1."""
    word = ctypes.c_uint32()
    check(library().kx_frames2tc(None, int(frames), int(fps), int(bool(fractional)), ctypes.byref(word)),
          "kx_frames2tc")
    return word.value


def as_word(timecode: Timecode) -> int:
    """A timecode given as a word or as text, as a word."""
    return timecode_word(timecode) if isinstance(timecode, str) else int(timecode) & 0xffffffff
