// The virtual board's configuration, from ZAQ_VIRTUAL: a comma-separated
// list of key=value (numbers decimal or 0x-hex).
#pragma once

#include "board/net/endpoint.h"

#include <cstdint>
#include <string>

namespace kx::board {

constexpr unsigned kMaxCards = 8;
constexpr unsigned kMaxCables = 64;

struct CableEnd {
    unsigned card;
    unsigned jack;
};

// One cable: an output jack feeding an input jack.
struct CableLink {
    CableEnd output;
    CableEnd input;
};

// A fault as a ZAQ_VIRTUAL key names it (see faults.def).
struct FaultSetting {
    unsigned fault;
    uint32_t value;
};
constexpr unsigned kMaxFaultSettings = 16;

struct Config {
    unsigned cards = 1;   // cards=
    uint32_t devtype = 0; // devtype=: the device type of the open reply
    uint32_t trace = 0;   // trace=: the trace flags of the open reply
    std::string state;    // state=PATH, or "none" for a private board; default per user
    // Versions as the driver packs a.b.c.d: (a << 16) | (b << 8) | c | (d << 24).
    uint32_t cardversion = (2u << 16) | (1u << 8);            // cardversion=a.b.c.d
    uint32_t firmware = (3u << 16) | (1u << 8) | (12u << 24); // firmware=a.b.c.d
    uint32_t firmwarekind = 6;                                // firmwarekind=4..9
    bool fast_clock = false;                                  // clock=real|fast
    // dma_rate=: bytes a second a posted transfer moves at (PCIe-like by
    // default); 0 completes posted requests at once.
    uint32_t dma_rate = 4000000000u;
    // lock_wait=: seconds a request waits for a card another request holds
    // before it is refused; far beyond any request's own time, so only a
    // stuck holder (a process stopped in a debugger, a fault's delay) meets it.
    uint32_t lock_wait = 30;
    int vtr_port = 0; // vtr=0..3|none: the emulated VTR's port
    // cable=C:J>C:J+...: replaces the default cabling (each output jack feeds
    // the jack above it); cable=none unplugs every input.
    bool cable_custom = false;
    unsigned cable_count = 0;
    CableLink cables[kMaxCables] = {};
    // norender=UNIT+...: render units the board does not have (matrix,
    // lut1d, lut3d, debayer, scaler, drx, wipe, pop), bits of kRenderUnitNames.
    uint32_t render_removed = 0;
    // net_send=, net_recv=: jacks that send and receive over the network
    // (see net/endpoint.h).
    NetConfig net;
    // net_channels=1..16: the audio channels a network jack carries, 8 a
    // stream, stream k on its endpoint's port + 2k.
    unsigned net_channels = 16;
    // net_sdp=C:J<PATH+...: input jacks configured from session description
    // files; the audio channels each receives (0: net_channels).
    uint8_t net_sdp_channels[kMaxCards][16] = {};
    // Faults set at open (NAME=VALUE for each fault of faults.def).
    unsigned fault_count = 0;
    FaultSetting faults[kMaxFaultSettings] = {};

    // The audio channels jack `jack` of card `card` sends or receives.
    unsigned audio_channels(unsigned card, unsigned jack) const
    {
        const unsigned described = card < kMaxCards && jack < 16 ? net_sdp_channels[card][jack] : 0;
        return described ? described : net_channels;
    }
};

// The render units norender= can remove, bit i for name i.
constexpr const char *kRenderUnitNames[] = {"matrix", "lut1d", "lut3d", "debayer",
                                            "scaler", "drx",   "wipe",  "pop"};

// Parses `text` (NULL or "" give the defaults). On a fault returns false
// with `error` saying what is wrong.
bool parse_config(const char *text, Config &config, std::string &error);

// The default state file of this user.
std::string default_state_path();

} // namespace kx::board
