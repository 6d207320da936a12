"""Frames into and out of the board's frame store as numpy arrays."""

import numpy as np
import pytest

import zaqoem

PAL = (576, 1440)  # lines, components of a line (4:2:2 of 720 pixels)


def frame_of(seed, shape=PAL, high=256, dtype=np.uint8):
    return np.random.default_rng(seed).integers(0, high, size=shape, dtype=dtype)


def test_a_frame_comes_back_as_it_was_written(board):
    frame = frame_of(1)
    board.frame_put(3, frame)
    assert np.array_equal(board.frame_get(3), frame)
    assert not np.array_equal(board.frame_get(4), frame)


def unpack_10bit_le_low(packed):
    words = packed.view("<u4")
    return np.stack([(words >> shift) & 0x3ff for shift in (0, 10, 20)], axis=1).reshape(-1)


def test_the_library_repacks_into_the_packing_asked_for(board):
    frame = frame_of(2)
    board.frame_put(0, frame)
    wide = board.frame_get(0, zaqoem.DATASIZE_16BIT_LITTLE)
    assert wide.dtype == np.dtype("<u2") and wide.shape == PAL
    assert np.array_equal(wide, frame.astype(np.uint16) << 8)
    assert np.array_equal(board.frame_get(0, zaqoem.DATASIZE_32BIT_BIG), frame.astype(np.uint32) << 24)
    packed = board.frame_get(0, zaqoem.DATASIZE_10BIT_LE_LOW)
    assert packed.dtype == np.uint8 and packed.size == PAL[0] * PAL[1] * 4 // 3
    assert np.array_equal(unpack_10bit_le_low(packed), frame.reshape(-1).astype(np.uint32) << 2)


def test_the_data_size_follows_the_arrays_dtype(board):
    frame = frame_of(3, high=1 << 16, dtype=np.uint16)
    for dtype in ("<u2", ">u2"):
        board.frame_put(1, frame.astype(dtype))
        assert np.array_equal(board.frame_get(1), (frame >> 8).astype(np.uint8))
    packed = board.frame_get(1, zaqoem.DATASIZE_10BIT_BE_HIGH)
    board.frame_put(2, packed, datasize=zaqoem.DATASIZE_10BIT_BE_HIGH)
    assert np.array_equal(board.frame_get(2), board.frame_get(1))


def test_ten_bit_frames_keep_every_bit(board):
    board.videomode(0x0200003a)  # 1080p60 in 10 bits
    frame = frame_of(4, shape=(1080, 3840), high=1024, dtype=np.uint16) << 6
    board.frame_put(0, frame)
    assert np.array_equal(board.frame_get(0, zaqoem.DATASIZE_16BIT_LITTLE), frame)


def test_an_array_off_the_dma_alignment_is_staged(board):
    # A frame in the board's own packing goes to the board as it is, so it
    # has to start on the DMA alignment: one that does not is copied first.
    frame = frame_of(5)
    storage = np.zeros(frame.size + 1, dtype=np.uint8)
    unaligned = storage[1:].reshape(PAL)
    unaligned[:] = frame
    assert unaligned.ctypes.data % board.query("DMAALIGNMENT")
    board.frame_put(0, unaligned)
    assert np.array_equal(board.frame_get(0), frame)
    board.frame_put(1, frame[:, ::-1])  # not contiguous
    assert np.array_equal(board.frame_get(1), frame[:, ::-1])


@pytest.mark.parametrize("data, datasize, error", [
    (np.zeros((576, 1439), np.uint8), None, ValueError),       # not a frame's components
    (np.full(PAL, 256, np.int32), 0, ValueError),              # values beyond 8 bits
    (np.full(PAL, -1, np.int16), 2, ValueError),
    (np.zeros(PAL, np.float32), None, TypeError),
    (np.zeros(PAL, np.float32), 0, TypeError),
    (np.zeros(100, np.uint8), zaqoem.DATASIZE_10BIT_LE_LOW, ValueError),  # not a packed frame's bytes
    (np.zeros(PAL, np.uint8), 12, ValueError),
])
def test_what_is_no_frame_is_refused_before_the_board_sees_it(board, data, datasize, error):
    with pytest.raises(error):
        board.frame_put(0, data, datasize)
