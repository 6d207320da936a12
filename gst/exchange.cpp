// The exchanges of a process, one per board and jack.
#include "exchange.h"

#include <chrono>
#include <map>

namespace zaqgst {

namespace {

// Two seconds of sound between the audio sink and the video sink.
constexpr size_t kRingSamples = 2 * kAudioRate;
// Captured frames waiting for the audio source.
constexpr size_t kQueuedFrames = 32;

// Passes sound between the audio and video elements of one jack, which find each other by asking
// for the same setup and jack. For output, write() fills a ring that read() takes from; for input,
// push() queues frames that pop() removes. One mutex guards an exchange's state and one condition
// variable announces its changes. Elements attach first, because the role counts decide whether
// write() waits, read() answers and push() keeps a frame.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, std::weak_ptr<Exchange>> exchanges;
};

bool flushing_now(const gint *flushing) { return flushing && g_atomic_int_get(flushing); }

} // namespace

std::shared_ptr<Exchange> Exchange::of(const std::string &setup, int jack)
{
    static Registry registry;
    std::lock_guard lock(registry.mutex);
    // A new key gives an empty weak pointer and a finished exchange an expired one; lock() fails
    // on both, so a new exchange is made. The registry itself keeps no exchange alive.
    std::weak_ptr<Exchange> &slot = registry.exchanges[{setup, jack}];
    if (auto exchange = slot.lock())
        return exchange;
    auto exchange = std::make_shared<Exchange>();
    slot = exchange;
    return exchange;
}

void Exchange::attach(Role role)
{
    std::lock_guard lock(mutex_);
    ++roles_[role];
    (role == kAudio ? audio_ended_ : video_ended_) = false;
    // Sound left from an earlier video run must not reach the audio source as part of the new one.
    if (role == kVideo)
        frames_.clear();
}

void Exchange::detach(Role role)
{
    std::lock_guard lock(mutex_);
    --roles_[role];
    (role == kAudio ? audio_ended_ : video_ended_) = true;
    changed_.notify_all();
}

bool Exchange::attached(Role role) const
{
    std::lock_guard lock(mutex_);
    return roles_[role] > 0;
}

void Exchange::wake()
{
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void Exchange::configure(unsigned channels)
{
    std::lock_guard lock(mutex_);
    ring_ = std::make_unique<SampleRing>(channels, kRingSamples);
    audio_ended_ = false;
}

size_t Exchange::write(int64_t at, const int32_t *samples, size_t count, const gint *flushing)
{
    std::unique_lock lock(mutex_);
    size_t taken = 0;
    while (ring_ && taken < count && !flushing_now(flushing)) {
        // A partial write resumes where it stopped: at 1000 with count 480, if 300 are taken, the
        // next pass writes 180 at 1300. The pointer advances by whole steps of all channels.
        size_t n = ring_->write(at + int64_t(taken), samples + taken * ring_->channels(), count - taken);
        taken += n;
        if (n == 0 && roles_[kVideo] == 0)
            break; // the caller reads its own ring
        // Whoever sets `flushing` need not hold the mutex, so the timeout bounds how long a change
        // goes unnoticed.
        if (n == 0)
            changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    changed_.notify_all();
    return taken;
}

int64_t Exchange::written() const
{
    std::lock_guard lock(mutex_);
    return ring_ ? ring_->end() : 0;
}

void Exchange::end_audio()
{
    std::lock_guard lock(mutex_);
    audio_ended_ = true;
    changed_.notify_all();
}

bool Exchange::read(int64_t at, size_t count, int32_t *steps, gint64 deadline)
{
    std::unique_lock lock(mutex_);
    if (roles_[kAudio] == 0 || !ring_)
        return false;
    while (!audio_ended_ && ring_->end() < at + int64_t(count)) {
        // The remaining time is worked out again after each wakeup, so unrelated notifications
        // cannot push the deadline back.
        gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            break;
        changed_.wait_for(lock, std::chrono::microseconds(left));
    }
    ring_->read(at, count, steps);
    changed_.notify_all();
    return true;
}

void Exchange::counts(uint64_t &missing, uint64_t &dropped) const
{
    std::lock_guard lock(mutex_);
    missing = ring_ ? ring_->missing : 0;
    dropped = ring_ ? ring_->dropped : 0;
}

void Exchange::push(AudioFrame &&frame)
{
    std::lock_guard lock(mutex_);
    if (roles_[kAudio] == 0)
        return;
    // The 33rd waiting frame pushes out the oldest. Frames refused above for want of an audio
    // element are not counted as dropped.
    if (frames_.size() == kQueuedFrames) {
        frames_.pop_front();
        ++frames_dropped_;
    }
    frames_.push_back(std::move(frame));
    changed_.notify_all();
}

void Exchange::end_video()
{
    std::lock_guard lock(mutex_);
    video_ended_ = true;
    changed_.notify_all();
}

Exchange::Pop Exchange::pop(AudioFrame &frame, const gint *flushing)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (flushing_now(flushing))
            return kFlushing;
        // Queued frames go before the end: with three waiting when the video ends, pop() returns
        // kFrame three times, then kEnded. Flushing overrides both.
        if (!frames_.empty()) {
            frame = std::move(frames_.front());
            frames_.pop_front();
            return kFrame;
        }
        if (video_ended_)
            return kEnded;
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

uint64_t Exchange::frames_dropped() const
{
    std::lock_guard lock(mutex_);
    return frames_dropped_;
}

} // namespace zaqgst
