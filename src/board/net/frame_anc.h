// The ANC of a played frame as network packets and back: the packets of
// the frame's ANC lists, and its LTC and VITC words with their user bits as
// ancillary timecode. (The raw ANC blocks of an info block carry no packet
// structure, so they stay on the board.) Pure: frames in, packets out.
#pragma once

#include "board/cable_state.h"
#include "board/net/anc.h"

#include <cstddef>

namespace kx::board::net {

// The line the board's ancillary timecode packets name.
constexpr uint16_t kTimecodeLine = 9;
// The most packets a frame carries: its list bytes' worth, and the timecodes.
constexpr size_t kFrameAncPackets = kCableAncBytes / 4 + 3;

// The packets `frame` carries, the list packets first; at most `capacity`.
size_t frame_anc_packets(const CableFrame &frame, AncPacket *out, size_t capacity);

// Puts received packets onto `frame`: the timecode packets into its tags,
// the others as one ANC list on its ANC (those the frame has no room for
// are left out). Returns the packets taken.
size_t frame_anc_take(const AncPacket *packets, size_t count, CableFrame &frame);

} // namespace kx::board::net
