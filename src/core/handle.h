// The per-open state of a board connection.
#pragma once

#include "core/backend.h"
#include "core/protocol.h"
#include "core/records.h"
#include "platform/device.h"
#include "platform/sync.h"
#include "zaqoem/types.h"

#include <cstdint>

namespace kx::core {

constexpr uint32_t kMagicDirect = 0x47615743;  // direct mode: the library serves the handle
constexpr uint32_t kMagicBackend = 0x834fed21; // being opened, or served by the second backend
constexpr int kJacks = 16;

// A lock slot: the lock that serialises requests sharing one overlapped
// record, the record itself, and whether the slot is in use.
struct LockSlot {
    platform::CriticalSection lock;
    kx_overlapped overlapped{};
    uint32_t in_use = 0;
};

// A region of board memory the driver can describe (and, region 2, map):
// the offsets its query reported, and where the mapping put it.
struct MappedRegion {
    uint32_t queried = 0;
    uint32_t mapped = 0;
    int32_t users = 0;       // kx_mapmem_init calls that asked for the mapping
    uint8_t *data = nullptr; // the data area: mapping address + start offset
    uint32_t data_size = 0;
    uint32_t data_start = 0;   // the start offset, as the data area was mapped
    uint32_t driver_value = 0; // the driver's own word of the query reply
    uint32_t start = 0;
    uint32_t end = 0;
    uint64_t address = 0; // of the mapping
    uint32_t size = 0;    // of the mapping
};
constexpr unsigned kMappedRegions = 3;
constexpr unsigned kMappedRegion = 2;

} // namespace kx::core

struct kx_handle_record {
    uint32_t magic = kx::core::kMagicBackend;
    uint32_t trace_flags = 0;
    int32_t card = 0;
    kx::platform::Device *device = nullptr;
    char device_name[68] = {};
    uint32_t connection_key = 0;
    uint32_t driver_version = 0;
    uint32_t driver_status = 0; // the open reply's status word, for the status functions
    uint32_t device_type = 0;
    // The open request stays pending in the driver until the handle closes.
    uint32_t open_request[kx::core::protocol::kOpenWords] = {};

    int32_t channel = 0; // as stored: the setup's value + 1, 0 for none
    uint32_t open_type = 0;
    uint32_t open_program = 0;

    // The vertical-sync and queue waits of outputs and of inputs have a
    // slot each, so a wait on one direction does not hold up the other.
    kx::core::LockSlot read, write, output_wait, input_wait, general, open, capture;
    kx::core::LockSlot fifo[kx::core::kJacks];
    kx::core::LockSlot mapped_memory;
    kx::core::MappedRegion regions[kx::core::kMappedRegions];
    kx_overlapped unlocked{}; // for the requests that run without a lock
    kx::core::LockSlot direct[kx::core::kJacks];

    // FIFOs, render contexts and Direct API records open on this handle.
    kx::core::OwnedRecords fifos;
    kx::core::OwnedRecords render_contexts;
    kx::core::OwnedRecords direct_records;

    kx::core::BackendTable backend{};

    kx::core::OwnedRecords queues;
};
