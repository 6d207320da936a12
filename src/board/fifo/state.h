// The FIFO state of a virtual card: per jack, the ring of frame buffers in
// board memory, where each buffer is in its cycle, and the run state.
#pragma once

#include "board/control/jacks_state.h"
#include "fifo/protocol.h"
#include "zaqoem/fifo.h"

#include <cstdint>

namespace kx::board {

constexpr unsigned kFifoMaxBuffers = KX_FIFO_MAXBUFFERS;
constexpr unsigned kFifoVideoPairs = 4;
// Audio streams of a buffer: stereo pairs of 32-bit samples, interleaved by
// sample step (so 16 mono channels, 64 bytes a step).
constexpr unsigned kFifoAudioStreams = fifo::protocol::kAudioStreams;
constexpr unsigned kFifoAudioChannels = kFifoAudioStreams * 2;
constexpr unsigned kFifoStreamBytes = 8;

// Where a buffer is in its cycle.
enum class BufferState : uint32_t {
    free = 0,   // output: may be handed out; input: may be captured into
    app = 1,    // held by the application (between getbuffer and putbuffer)
    queued = 2, // output: handed back, waiting for its tick
    onair = 3,  // output: played; kept unchanged while the cable carries it
    filled = 4, // input: captured, waiting for the application
};

struct FifoBuffer {
    BufferState state = BufferState::free;
    uint32_t audio_bytes = 0; // valid audio bytes per stream
    uint64_t tick = 0;        // output: the tick it is due, then played at; input: captured at
    uint64_t sequence = 0;    // output: put order; input: capture order
    uint64_t held_until = 0;  // output on air: reusable from this tick on
    uint32_t timed = 0;       // output: 1 when `tick` says when it plays
    uint32_t timecode = 0;    // the LTC played or captured
};

// Where the parts of buffer i lie: base + i * stride + the part's offset.
// Every part starts on a 4 KiB page and its size is whole pages.
struct FifoLayout {
    uint64_t base = 0;
    uint64_t stride = 0;
    uint32_t packing = 0; // Packing of pattern.h
    uint32_t xsize = 0, ysize = 0;
    uint32_t pitch = 0;         // bytes of one line
    uint32_t fields = 1;        // fields per frame (ticks a frame lasts)
    uint32_t field_storage = 0; // 1: field 1 and field 2 are separate parts
    uint32_t lines[2] = {};     // lines of each video part
    uint32_t video_size[2] = {};
    uint32_t video_links = 1;             // bit n: the buffer has video pair n + 1 (link n + 1)
    uint32_t video[kFifoVideoPairs] = {}; // by link
    uint32_t audio = 0;                   // the interleaved audio block
    uint32_t audio_capacity = 0;          // bytes per stream
    uint32_t info[2] = {}, info_size[2] = {};
    uint32_t anc[2] = {}, anc_size = 0;
    uint32_t descriptor[fifo::protocol::kDescriptorKinds] = {}, descriptor_size = 0;
    uint32_t cable_audio = 0; // output: the played audio, one plane per mono channel
};

struct FifoJack {
    uint32_t open = 0;
    uint32_t key = 0; // the connection that created it
    uint32_t output = 0;
    uint32_t nframes = 0;
    uint32_t bshared = 0, bdma = 0, flagbase = 0;
    uint32_t videomode = 0;
    uint32_t sanity_level = 0, sanity_version = 0;
    FifoLayout layout;

    uint32_t started = 0;  // start_tick is set
    uint32_t stopping = 0; // stop_tick is set
    uint64_t start_tick = 0, stop_tick = 0;
    uint64_t last_tick = 0;  // the last frame tick the engine handled
    uint32_t engine_ran = 0; // last_tick is set
    int32_t onair = -1;      // output: the buffer on the cable now
    uint64_t next_tick = 0;  // output: the tick the next untimed buffer plays
    uint64_t sequence = 0;
    uint64_t frames = 0; // played or captured
    uint64_t dropped = 0;
    uint64_t repeated = 0; // output: drops that showed the previous frame again for want of one
    uint64_t output_frames = 0; // output: frame ticks run, for drop_output
    uint64_t input_frames = 0;  // input: frame ticks run, for drop_input
    uint32_t signal = 0;        // input: a signal is present
    uint32_t mismatch = 0;      // input: what arrives is of another raster
    uint32_t timecode = 0;      // the last LTC played or captured
    FifoBuffer buffers[kFifoMaxBuffers];
};

struct FifoState {
    FifoJack jacks[kBoardJacks];
    uint32_t flagbase[kBoardJacks] = {};   // set before the FIFO is created
    uint32_t generation[kBoardJacks] = {}; // counts FIFOs created and closed
    uint32_t memory_mode = 0, memory_size = 0;
};

} // namespace kx::board
