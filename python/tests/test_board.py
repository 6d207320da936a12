"""A board opened, configured and asked through the bindings, end to end on
the virtual board."""

import dataclasses
import pickle

import pytest

import zaqoem
from zaqoem import ErrorCode, ZaqoemError


def test_a_bad_setup_string_raises_the_code_and_the_librarys_text(virtual):
    with pytest.raises(ZaqoemError) as caught:
        zaqoem.Board("XYZ")
    error = caught.value
    assert error.code == ErrorCode.KX_ERROR_KXOPENSTRING
    assert error.function == "kx_openex"
    assert error.text == zaqoem.error_text(160) and error.name == "KX_ERROR_KXOPENSTRING"
    assert str(error).startswith("kx_openex: KX_ERROR_KXOPENSTRING. ")
    again = pickle.loads(pickle.dumps(error))
    assert (again.code, again.function, str(again)) == (error.code, error.function, str(error))


def test_a_card_is_held_until_the_board_closes(virtual):
    with zaqoem.Board("PCI,card=0") as first:
        with pytest.raises(ZaqoemError) as caught:
            zaqoem.Board("PCI,card=0")
        assert caught.value.code == ErrorCode.KX_ERROR_DEVICEINUSE
    assert first.closed
    with pytest.raises(ValueError):
        first.option("syncmode")
    first.close()  # closing again does nothing
    zaqoem.Board("PCI,card=0").close()


def test_options_are_set_and_read_by_name(board):
    board.set_option("syncmode", 2)
    assert board.option("KX_OPTION_SYNCMODE") == 2
    board.set_option(zaqoem.Option.LTCOFFSET, 0xffffffff)  # a 32-bit word, as the C int it is
    assert board.option("ltcoffset") == -1
    for bad in (1 << 32, 1.5, "2", None):
        with pytest.raises(ValueError, match="KX_OPTION_SYNCMODE"):
            board.set_option("syncmode", bad)


def test_queries_and_status_follow_the_video_mode(board):
    status = board.status()
    assert (status.xsize, status.ysize, status.bitdepth, status.framerate) == (720, 576, 8, 25)
    assert status.words[0] == 256 and len(status.words) == 64
    with pytest.raises(dataclasses.FrozenInstanceError):
        status.xsize = 1
    board.videomode(0x0200003a)  # 1080p60 in 10 bits
    status = board.status()
    assert (status.xsize, status.ysize, status.bitdepth, status.fps) == (1920, 1080, 10, 60.0)
    assert board.query("raster_xsize") == board.jack_query(0, "RASTER_XSIZE") == 1920
    assert board.query(zaqoem.Query.VERSION_ZAQOEM) == 0x11040305


def test_value_texts_come_from_the_library(board):
    assert board.option_text("dvi_output", 0x11) == "dvi12 stereo"
    assert board.option_text("inputport", 7) == "?"
    assert board.query_text("temperature", 0) == "Temperature"


def test_versions_of_library_and_driver(board):
    library = board.version()
    assert library.version == zaqoem.library_version() == (4, 3, 5, 17)
    assert str(library) == "4.3.5.17" and library.first_name == "clib-oem"
    assert board.version("driver").version == (4, 3, 5, 17)
    assert board.version_check(4, 3, 5, 17) is True
    assert board.version_check(4, 3, 5, 16) is False
    firmware = board.firmware()
    assert firmware.agree and firmware.current == firmware.recommended
    board.verify()


@pytest.mark.virtual("firmware=3.1.0.13")
def test_a_firmware_that_does_not_fit_raises_with_the_librarys_reason(board):
    assert not board.firmware().agree
    with pytest.raises(ZaqoemError) as caught:
        board.verify()
    assert caught.value.code == ErrorCode.KX_ERROR_FIRMWARE
    assert "3.1.0.13" in caught.value.reason and caught.value.reason in str(caught.value)


@pytest.mark.parametrize("word, text", [(0, "00:00:00:00"), (0x10000040, "10:00:00.00"),
                                        (0x80000000, "00:00:00:00*"), (0xffffffff, "3f:7f:7f.3f*"),
                                        (0x12345678, "12:34:56.38")])
def test_timecode_text(word, text):
    assert zaqoem.timecode_text(word) == text


@pytest.mark.parametrize("text, word", [("10:00:00:00", 0x10000000), ("1:2:3:4", 0x01020304), ("::5", 0x500),
                                        ("1234", 0x1234), ("-42", 0x42), ("", 0)])
def test_timecode_word(text, word):
    assert zaqoem.timecode_word(text) == word


@pytest.mark.parametrize("frames, fps, fractional, word", [(90000, 25, False, 0x01000000), (45, 50, False, 0xa2),
                                                           (1800, 30, True, 0x00010042)])
def test_frames_timecode(frames, fps, fractional, word):
    assert zaqoem.frames_timecode(frames, fps, fractional) == word


def test_frames_timecode_refuses_a_rate_below_one():
    with pytest.raises(ZaqoemError) as caught:
        zaqoem.frames_timecode(1, 0)
    assert caught.value.code == ErrorCode.KX_ERROR_PARAMETER


@pytest.mark.virtual("cards=2")
def test_the_repr_says_which_board_is_open(fresh_card):
    with zaqoem.Board("PCI,card=1") as board:
        assert repr(board) == f"<zaqoem.Board PCI,card=1 open, serial {board.query('serialnumber')}>"
    assert repr(board) == "<zaqoem.Board PCI,card=1 closed>"
