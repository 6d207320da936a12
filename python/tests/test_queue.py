"""Queues through the virtual board's loopback cable: frames queued on the
video output arrive in the items captured on the video input."""

import numpy as np
import pytest

import zaqoem
from zaqoem import ErrorCode, ItemStatus, QueueType, ZaqoemError

pytestmark = pytest.mark.virtual("clock=fast")

WIDTH, HEIGHT = 64, 4
FRAME_BYTES = WIDTH * 2 * HEIGHT  # 8-bit 4:2:2


def marked(number):
    frame = ((np.arange(FRAME_BYTES) + number * 7) & 0xff).astype(np.uint8)
    frame[:4] = np.frombuffer(np.uint32(number).tobytes(), np.uint8)
    return frame


def frame_in(data):
    """The marked frame `data` holds, or -1."""
    number = int(data[:4].view(np.uint32)[0])
    return number if np.array_equal(data, marked(number)) else -1


def open_video(board, type):
    queue = board.queue(type)
    queue.videoformat(0, WIDTH, HEIGHT)
    return queue


def loopback(board, frames, captures):
    """Queues `frames` marked frames on the output and `captures` items on
    the input; the output's ready items, the input's with what each holds,
    the output's last vertical sync and both queues' statistics at the end."""
    played, captured = [], []
    with open_video(board, "videooutput") as out, open_video(board, QueueType.VIDEOINPUT) as into:
        for number in range(frames):
            memory = out.malloc(FRAME_BYTES)
            memory.data[:] = marked(number)
            out.video(memory, 100 + number, timecode=0x10000000 + number, userdata=number * 10)
        targets = [into.malloc(FRAME_BYTES) for _ in range(captures)]
        for cookie, memory in enumerate(targets):
            memory.data[:] = 0
            into.video(memory, 200 + cookie)
        for _ in range(200):
            if len(played) == frames and len(captured) == captures:
                break
            out.vsyncwait()
            played += out.drain()
            captured += [(item, frame_in(targets[item.cookie - 200].data)) for item in into.drain()]
        last = out.vsyncwait(0)
        return played, captured, last, out.stats(), into.stats()


@pytest.mark.parametrize("dropped", [
    pytest.param(set(), id="no fault"),
    pytest.param({2, 5, 8}, id="drop_output=3", marks=pytest.mark.virtual("clock=fast,drop_output=3")),
])
def test_frames_arrive_once_in_order_and_the_statistics_agree(board, dropped):
    played, captured, last, out, into = loopback(board, 9, 12)
    assert [item.cookie for item in played] == [100 + n for n in range(9)]
    assert [item.status for item in played] == [
        ItemStatus.DROPPED if n in dropped else ItemStatus.DONE for n in range(9)]
    assert [item.userdata for item in played] == [n * 10 for n in range(9)]
    arrived = []
    for item, number in captured:
        assert item.status == ItemStatus.DONE and item.size == FRAME_BYTES
        if number >= 0:
            assert item.timecode == 0x10000000 + number
            if not arrived or arrived[-1] != number:  # a frame shown again counts once
                arrived.append(number)
    assert arrived == [n for n in range(9) if n not in dropped]

    assert (out.jack, out.input, into.input) == (-1, False, True)
    assert (out.frames, into.frames) == (9, len(captured))
    assert (out.dropped, into.dropped) == (len(dropped), 0)
    assert out.buffered == 0 and out.dma_bytes == 0  # items lie in board memory
    assert out.repeated == last.underruns > 0  # it ran dry once its items had played
    assert out.tick == last.tick


def test_cancelled_and_flushed_items_come_back_so(board):
    with open_video(board, "videooutput") as queue:
        memory = queue.malloc(FRAME_BYTES)
        assert queue.ready() is None
        for cookie in range(1, 6):  # fast time stands still until someone waits
            assert queue.video(memory, cookie) == cookie
        assert queue.available()[1] == 5
        assert queue.stats().buffered == 5
        queue.cancel(3)
        with pytest.raises(ZaqoemError) as caught:
            queue.cancel(3)
        assert caught.value.code == ErrorCode.KX_ERROR_PARAMETER
        with pytest.raises(ZaqoemError) as caught:
            queue.free(memory)  # queued items use it
        assert caught.value.code == ErrorCode.KX_ERROR_WRONGMODE
        queue.flush()
        assert [(item.cookie, item.status) for item in queue.drain()] == [
            (3, ItemStatus.CANCELLED), (1, ItemStatus.FLUSHED), (2, ItemStatus.FLUSHED), (4, ItemStatus.FLUSHED),
            (5, ItemStatus.FLUSHED)]
        queue.free(memory)
        assert memory.freed
        with pytest.raises(ValueError):
            memory.data
        with pytest.raises(ValueError):
            queue.video(memory, 9)


def test_a_closed_queue_raises_the_librarys_code(board):
    queue = open_video(board, "videooutput")
    memory = queue.malloc(FRAME_BYTES)
    queue.close()
    assert queue.closed and memory.freed
    for call in (queue.stats, queue.flush, queue.ready, lambda: queue.malloc(16)):
        with pytest.raises(ZaqoemError) as caught:
            call()
        assert caught.value.code == ErrorCode.KX_ERROR_PARAMETER
    queue.close()  # closing again does nothing
    with board.queue("videooutput"):  # the kind is free again
        pass


def test_what_a_queue_cannot_do_is_refused(board):
    with board.queue("videooutput") as out, board.queue("videoinput", malloc=False) as into:
        with pytest.raises(ZaqoemError) as caught:
            board.queue("VIDEOOUTPUT")
        assert caught.value.code == ErrorCode.KX_ERROR_ALREADY_OPENED
        with pytest.raises(ValueError):
            board.queue("sideways")
        with pytest.raises(ZaqoemError) as caught:
            into.malloc(FRAME_BYTES)
        assert (caught.value.code, caught.value.function) == (ErrorCode.KX_ERROR_DISABLED, "kx_queue_malloc")
        with pytest.raises(ZaqoemError) as caught:
            into.videoformat(2, WIDTH, HEIGHT)  # an input has port 0 only
        assert caught.value.code == ErrorCode.KX_ERROR_PARAMETER
        memory = out.malloc(FRAME_BYTES)
        with pytest.raises(ValueError):
            out.video([memory] * 5, 1)
        with pytest.raises(ValueError):
            into.video(memory, 1)  # another queue's memory
        with pytest.raises(ZaqoemError) as caught:
            out.audio(memory, 1, 2)  # audio on a video queue
        assert caught.value.code == ErrorCode.KX_ERROR_PARAMETER


def test_closing_the_board_closes_its_queues(virtual):
    board = zaqoem.Board()
    queue = board.queue("audioinput")
    board.close()
    assert queue.closed
    with zaqoem.Board() as again, again.queue("audioinput"):
        pass


def test_audio_frames_cross_the_cable_with_their_video(board):
    channels, samples = 2, 1920  # one PAL frame at 48 kHz
    size = channels * samples * 4
    queues = {kind: board.queue(kind) for kind in ("videooutput", "audiooutput", "videoinput", "audioinput")}
    try:
        queues["videooutput"].videoformat(0, WIDTH, HEIGHT)
        queues["videoinput"].videoformat(0, WIDTH, HEIGHT)
        captures = []
        for number in range(3):
            video, audio = queues["videooutput"].malloc(FRAME_BYTES), queues["audiooutput"].malloc(size)
            video.data[:] = marked(number)
            audio.data.view(np.int32)[:] = np.arange(channels * samples, dtype=np.int32) + (number << 16)
            queues["videooutput"].video(video, 1 + number)
            queues["audiooutput"].audio(audio, 1 + number, channels)
        for cookie in range(1, 5):
            captures.append((queues["videoinput"].malloc(FRAME_BYTES), queues["audioinput"].malloc(size)))
            queues["videoinput"].video(captures[-1][0], cookie)
            queues["audioinput"].audio(captures[-1][1], cookie, channels)
        heard = []
        for _ in range(40):
            queues["videooutput"].vsyncwait()
            for item in queues["audioinput"].drain():
                assert item.size == samples
                video, audio = captures[item.cookie - 1]
                number = frame_in(video.data)
                if number >= 0:
                    expected = np.arange(channels * samples, dtype=np.int32) + (number << 16)
                    assert np.array_equal(audio.data.view(np.int32), expected), number
                    heard.append(number)
            queues["videoinput"].drain()
        assert heard == [0, 1, 2]  # each frame once, in order, with its own audio
        assert [item.cookie for item in queues["audiooutput"].drain()] == [1, 2, 3]
        assert queues["audiooutput"].stats().frames == 3
    finally:
        for queue in queues.values():
            queue.close()
