"""FIFO streaming through the virtual board's loopback cable: frames
played from numpy arrays on jack 0 arrive on jack 1."""

import zlib

import numpy as np
import pytest

import zaqoem
from zaqoem import ErrorCode, ZaqoemError

pytestmark = pytest.mark.virtual("clock=fast")

FRAMES = 12
AHEAD = 4  # frames queued before the output starts


def numbered(geometry, number):
    rng = np.random.default_rng(number)
    video = rng.integers(0, 256, size=geometry.frame_bytes, dtype=np.uint8)
    audio = rng.integers(-(1 << 31), 1 << 31, size=(1920, 16), dtype=np.int32) & ~0xff
    return video, audio


def loop(board, frames=FRAMES):
    """Plays `frames` numbered frames on jack 0 (and filler frames after
    them, so the output never runs dry) and records jack 1 until the last
    numbered one (or, where frames are dropped, one after it) is through;
    the recorded frames and both statuses."""
    recorded = []
    with board.fifo(0) as out, board.fifo(1) as into:
        assert (out.direction, into.direction) == ("output", "input")
        g = out.geometry

        def play(number):
            video, audio = numbered(g, number)
            out.play(video, audio, ltc=(0x10000000 if number < frames else 0x20000000) + number)

        for sent in range(AHEAD):
            play(sent)
        out.start()
        into.start()
        sent = AHEAD
        while not recorded or not 0x10000000 + frames - 1 <= recorded[-1].ltc < 0x30000000:
            assert len(recorded) < frames + 4 * AHEAD, "the last frame never arrived"
            recorded.append(into.record())
            play(sent)
            sent += 1
        statuses = out.status(), into.status()
        assert statuses[0].buffers == out.nbuffers
        # The library's statistics count what went through the bindings.
        stats = out.stats(), into.stats()
        assert (stats[0].jack, stats[0].input, stats[1].jack, stats[1].input) == (0, False, 1, True)
        assert (stats[0].frames, stats[1].frames) == (sent, len(recorded))
        for stat, status in zip(stats, statuses):
            assert (stat.dropped, stat.buffered, stat.buffers) == (status.dropped, status.waiting, status.buffers)
    return recorded, statuses


@pytest.mark.parametrize("mode", [None, 0x0200003a], ids=["PAL 8-bit interlaced", "1080p60 10-bit"])
def test_frames_arrive_whole_once_and_in_order(board, mode):
    if mode is not None:
        board.videomode(mode)
    with board.fifo(0) as fifo:
        geometry = fifo.geometry
    recorded, (out, into) = loop(board)
    ours = [f for f in recorded if f.ltc & 0xff000000 == 0x10000000]
    assert [f.ltc - 0x10000000 for f in ours] == list(range(FRAMES))
    for number, frame in enumerate(ours):
        video, audio = numbered(geometry, number)
        assert frame.video.shape == (sum(geometry.lines), geometry.pitch)
        assert zlib.crc32(frame.video) == zlib.crc32(video), f"frame {number}: video"
        assert np.array_equal(frame.audio, audio[:len(frame.audio)]), f"frame {number}: audio"
    assert [b.tick - a.tick for a, b in zip(ours, ours[1:])] == [ours[1].tick - ours[0].tick] * (FRAMES - 1)
    assert ours[0].timecode == "10:00:00:00"
    assert out.dropped == 0 and into.dropped == 0 and into.signal
    assert out.frames >= FRAMES and out.running and into.running


def test_geometry_of_an_interlaced_and_a_ten_bit_jack(board):
    with board.fifo(0) as fifo:
        assert (fifo.geometry.pitch, fifo.geometry.lines, fifo.geometry.bits) == (1440, (288, 288), 8)
    board.videomode(0x0200003a)
    with board.fifo(0) as fifo:
        assert (fifo.geometry.pitch, fifo.geometry.lines, fifo.geometry.bits) == (1920 // 6 * 16, (1080, 0), 10)


@pytest.mark.parametrize("fault, output_drops", [("drop_output=3", True), ("drop_input=4", False)])
def test_dropped_frames_show_in_status_and_statistics(board, fault, output_drops):
    board.debugoption(fault)
    _, (out, into) = loop(board)
    assert (out.dropped > 0, into.dropped > 0) == (output_drops, not output_drops)


def test_play_takes_the_audio_of_one_frame_and_says_how_much(board):
    with board.fifo(0) as out:
        video = np.zeros(out.geometry.frame_bytes, np.uint8)
        assert out.play(video, np.ones((5000, 16), np.int32)) == 1920  # 48 kHz at 25 frames a second
        assert out.play(video, np.ones((100, 16), np.int32)) == 100
        assert out.play(video) == 0
        buffer = out.getbuffer()
        assert buffer.audio.shape == (1920, 16)
        with pytest.raises(ValueError):
            out.play(video[1:])
        with pytest.raises(ValueError):
            out.play(video, np.ones((100, 2), np.int32))
        out.putbuffer(buffer)


def test_buffers_go_back_once_and_to_their_own_fifo(board):
    with board.fifo(0) as out, board.fifo(2) as other:
        buffer = out.getbuffer()
        buffer.ltc_tc = "01:00:00:00"
        assert buffer.ltc_tc == 0x01000000 and buffer.timecode == "01:00:00:00"
        with pytest.raises(AttributeError):
            buffer.no_such_field = 1
        with pytest.raises(ValueError):
            other.putbuffer(buffer)
        out.putbuffer(buffer)
        with pytest.raises(ValueError):
            out.putbuffer(buffer)


def test_what_a_fifo_cannot_do_is_refused(board):
    with board.fifo(1) as into, board.fifo(0) as out:
        with pytest.raises(ValueError):
            into.play(np.zeros(into.geometry.frame_bytes, np.uint8))
        with pytest.raises(ValueError):
            out.record()
        with pytest.raises(ZaqoemError) as caught:
            into.record()
        assert caught.value.code == ErrorCode.KX_ERROR_FIFO_STOPPED
        assert caught.value.function == "kx_fifo_getbuffer"


def test_closing_the_board_frees_its_fifos(virtual):
    board = zaqoem.Board()
    fifo = board.fifo(0)
    board.close()
    assert fifo.closed
    with pytest.raises(ValueError):
        fifo.start()
    with zaqoem.Board() as again, again.fifo(0):
        pass


def test_a_frame_given_a_tick_plays_at_that_tick(board):
    with board.fifo(0) as out, board.fifo(1) as into:
        start = out.start()
        into.start()
        when = start + 20
        out.play(np.zeros(out.geometry.frame_bytes, np.uint8), ltc=0x10000000, when=when)
        arrived = [into.record() for _ in range(16)]
        ticks = [f.tick for f in arrived if f.ltc == 0x10000000]
        # One frame of two fields later it is on the input.
        assert ticks and ticks[0] == when + 2


@pytest.mark.parametrize("count", [1, 2, 20])
def test_leaving_a_with_block_plays_every_frame_out(board, count):
    mark = 0x25000000  # hour 25: never the pattern's time of day
    with board.fifo(1) as into:
        into.start()
        with board.fifo(0) as out:
            blank = np.zeros(out.geometry.frame_bytes, np.uint8)
            out.play(blank, ltc=mark)
            out.start()
            for number in range(1, count):
                out.play(blank, ltc=mark + number)
        # The output is freed; what it played is waiting on the input.
        arrived = []
        while len(arrived) < into.nbuffers and mark + count - 1 not in arrived:
            arrived.append(into.record().ltc)
    assert [ltc - mark for ltc in arrived if ltc & 0xff000000 == mark] == list(range(count))


def test_the_status_gives_the_last_timecode_as_text(board):
    with board.fifo(0) as out:
        out.play(np.zeros(out.geometry.frame_bytes, np.uint8), ltc="10:00:00:05")
        out.start()
        out.wait()
        status = out.status()
        assert (status.timecode, status.ltc) == ("10:00:00:05", 0x10000005)
