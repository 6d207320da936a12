"""The Direct API through the virtual board's loopback cable: frames
displayed on jack 0 arrive in the frames recorded on jack 1."""

import numpy as np
import pytest

import zaqoem
from zaqoem import ErrorCode, ZaqoemError

pytestmark = pytest.mark.virtual("clock=fast")

FRAMES = 8


def marked(size, number):
    frame = ((np.arange(size) * 7 + number * 91) & 0xff).astype(np.uint8)
    frame[:4] = np.frombuffer(np.uint32(number).tobytes(), np.uint8)
    return frame


def frame_in(video):
    """The marked frame a recording holds, or -1."""
    number = int(video[:4].view(np.uint32)[0])
    return number if number < 1 << 16 and np.array_equal(video, marked(video.size, number)) else -1


@pytest.mark.parametrize("dropped", [
    pytest.param(0, id="no fault"),
    pytest.param(FRAMES // 3, id="drop_output=3", marks=pytest.mark.virtual("clock=fast,drop_output=3")),
])
def test_frames_arrive_once_in_order_and_the_statistics_agree(board, dropped):
    with board.direct(0, 2) as display, board.direct(1) as record:
        assert (display.records, record.records) == (False, True)
        assert display.frame_bytes == record.frame_bytes >= 720 * 2 * 576
        recorded = []
        for number in range(FRAMES):
            shown = display.display(marked(display.frame_bytes, number), number % 2, ltc=0x10000000 + number)
            # Each recording is the newest frame after the last one handed out.
            for _ in range(4):
                frame = record.record()
                recorded.append((frame_in(frame.video), frame.ltc))
                if recorded[-1][0] == number or frame.tick > shown.tick + 4:
                    break
        for _ in range(4):  # the last frames shown reach the input
            frame = record.record()
            recorded.append((frame_in(frame.video), frame.ltc))
        arrived = []
        for number, ltc in recorded:
            if number >= 0:
                assert ltc == 0x10000000 + number
                if not arrived or arrived[-1] != number:  # a frame shown again counts once
                    arrived.append(number)
        assert arrived == sorted(set(arrived))
        assert len(arrived) == FRAMES - dropped and arrived[0] == 0

        out, into, status = display.stats(), record.stats(), display.status()
        assert (out.jack, out.input, out.buffers, into.jack, into.input, into.buffers) == (0, False, 2, 1, True, 1)
        assert (out.frames, into.frames) == (FRAMES, len(recorded))
        assert (out.dma_bytes, into.dma_bytes) == (FRAMES * display.frame_bytes, len(recorded) * record.frame_bytes)
        assert out.dropped == status.dropped == dropped and into.dropped == 0
        assert status.frames == FRAMES - dropped


def test_misuse_raises_the_librarys_code(board):
    cases = [
        (dict(jack=16), ErrorCode.KX_ERROR_JACK_INVALID),
        (dict(jack=0, buffercount=5), ErrorCode.KX_ERROR_PARAMETER),
        (dict(jack=0, mode="ZAQ/AUDIO"), ErrorCode.KX_ERROR_NOTIMPLEMENTED),
        (dict(jack=0, mode="XYZ"), ErrorCode.KX_ERROR_PARAMETER),
    ]
    for arguments, code in cases:
        with pytest.raises(ZaqoemError) as caught:
            board.direct(**arguments)
        assert (caught.value.code, caught.value.function) == (code, "kx_direct_init"), arguments
    with board.direct(0) as display, board.direct(1) as record:
        for call, code in [(display.record, ErrorCode.KX_ERROR_WRONGMODE),
                           (record.display, ErrorCode.KX_ERROR_WRONGMODE),
                           (lambda: record.record(1), ErrorCode.KX_ERROR_DIRECT_BUFFER_INDEX),
                           (lambda: display.display(index=1), ErrorCode.KX_ERROR_DIRECT_BUFFER_INDEX)]:
            with pytest.raises(ZaqoemError) as caught:
                call()
            assert caught.value.code == code
        with pytest.raises(ValueError):
            display.display(np.zeros(16, np.uint8))
    assert display.closed
    for call in (display.stats, display.status, record.record):
        with pytest.raises(ZaqoemError) as caught:
            call()
        assert caught.value.code == ErrorCode.KX_ERROR_DIRECT_INVALID
    display.close()  # freeing again does nothing


def test_closing_the_board_frees_its_instances(virtual):
    board = zaqoem.Board()
    record = board.direct(1)
    board.close()
    assert record.closed
    with zaqoem.Board() as again, again.direct(1) as fresh:
        assert fresh.stats().frames == 0
