// The meeting point of a video and an audio element on the same jack of
// the same board in one process: the FIFO carries a frame's sound with its
// picture, so the video element drives the FIFO and hands the audio over.
// Output: the audio sink writes samples into a ring, the video sink takes
// each frame's samples out of it. Input: the video source passes each
// frame's samples, stamped as its picture, to the audio source. An audio
// element with no video element beside it drives the FIFO itself.
#pragma once

#include "audio.h"

#include <gst/gst.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zaqgst {

// The sound of one captured frame, in FIFO sample steps.
struct AudioFrame {
    GstClockTime pts = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
    int64_t tick = 0;
    size_t samples = 0;
    std::vector<int32_t> steps; // samples x kFifoAudioChannels
};

class Exchange {
public:
    enum Role { kVideo, kAudio };
    // The exchange of `jack` on the board of `setup`, made on first use.
    static std::shared_ptr<Exchange> of(const std::string &setup, int jack);

    void attach(Role role);
    // Leaving ends the role's stream and wakes whoever waits for it.
    void detach(Role role);
    bool attached(Role role) const;
    // Wakes every wait (an element is asked to unblock).
    void wake();

    // Output. The audio sink's caps: a fresh ring of `channels`.
    void configure(unsigned channels);
    // Writes samples for stream position `at`, waiting for room while a
    // video element reads; returns how many it took (fewer: no video
    // element to wait for, or `*flushing`).
    size_t write(int64_t at, const int32_t *samples, size_t count, const gint *flushing);
    // One past the last sample written.
    int64_t written() const;
    // The audio sink reached its end: readers wait no more.
    void end_audio();
    // The FIFO buffer's sound for stream samples [at, at + count), once
    // written, the audio has ended or `deadline` (monotonic microseconds)
    // has passed; what is missing is silence. False when no audio element
    // is attached (nothing is written to `steps`).
    bool read(int64_t at, size_t count, int32_t *steps, gint64 deadline);
    // Samples the reader found missing, and written ones it dropped.
    void counts(uint64_t &missing, uint64_t &dropped) const;

    // Input. A captured frame's sound; the oldest is dropped (and counted)
    // when the audio source does not keep up.
    void push(AudioFrame &&frame);
    // The video source reached its end.
    void end_video();
    enum Pop { kFrame, kEnded, kFlushing };
    Pop pop(AudioFrame &frame, const gint *flushing);
    uint64_t frames_dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int roles_[2] = {};
    std::unique_ptr<SampleRing> ring_;
    bool audio_ended_ = false, video_ended_ = false;
    std::deque<AudioFrame> frames_;
    uint64_t frames_dropped_ = 0;
};

} // namespace zaqgst
