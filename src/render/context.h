// The host records of the Render API and the context's job lists.
#pragma once

#include "core/handle.h"
#include "core/records.h"
#include "platform/sync.h"
#include "render/protocol.h"
#include "zaqoem/render.h"

#include <cstdint>

namespace kx::render {

constexpr uint32_t kContextMagic = 0x237ab42e;
constexpr uint32_t kLastJobId = 0x3FFFFFFF;
constexpr unsigned kStates = 5;

// A region of render memory as the board hands it out.
struct BoardArea {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// What a job's further memory areas hold.
enum class AreaUse : uint32_t { none, lut1d, lut3d, encoded, codestream };

// A further memory area of a job: a table cached per unit and kind, or the
// output of an encode step. `in_list` marks areas the list being recorded
// refers to; they are never replaced while it does.
struct JobArea {
    AreaUse use = AreaUse::none;
    uint32_t unit = 0;
    BoardArea area;
    uint8_t *host = nullptr; // where the area is mapped
    bool in_list = false;
};
constexpr unsigned kJobAreas = 3;

struct JobList {
    kx_render_job_record *head = nullptr;
    kx_render_job_record *tail = nullptr;
};

} // namespace kx::render

struct kx_render_job_record {
    uint32_t state = 0;
    uint32_t id = 0;
    uint32_t image_id = 0;
    int32_t result = 0;       // the job's result word from the board
    int32_t posted = 0;       // what posting the issue request returned
    uint32_t *list = nullptr; // the command list in mapped memory
    kx::render::BoardArea list_area;
    uint32_t next = 0;             // next free word of the list
    uint32_t capacity = 0;         // words the list may fill
    bool debayer = false;          // a debayer step is recorded
    bool encoded = false;          // an encode step is recorded
    uint32_t xsize = 0, ysize = 0; // the current image, from the last pushed image
    kx::render::JobArea areas[kx::render::kJobAreas];
    kx_render_job_record *prev = nullptr, *following = nullptr;
};

struct kx_render_buffer_record {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t xsize = 0, ysize = 0, lineoffset = 0, storagemode = 0, format = 0, dataoffset = 0;
    uint32_t first_word = 0; // the description's first word
    uint32_t extra[2] = {};  // the two further words of a pushed image
    kx_overlapped_record overlapped{};
};

struct kx_render_record {
    uint32_t magic = 0;
    uint32_t last_id = 0;
    kx::render::JobList lists[kx::render::kStates];
    uint8_t *base = nullptr; // where board offset 0 is mapped
    kx::platform::CriticalSection lock;
    uint32_t option = 0;
    uint32_t capability[kx::render::protocol::cap::kWords] = {};
    kx::core::OwnedRecords buffers;
};

namespace kx::render {

// Checks a context given to a call: NULL -> 1; not open on this handle, or
// a wrong magic -> 11.
int check_context(kx_handle kx, kx_render_handle render);
// Whether `job` is linked into one of the context's lists.
bool job_linked(kx_render_handle render, const kx_render_job_record *job);

// Where an area of render memory is mapped; nullptr when the driver handed
// out an area outside the mapping.
uint8_t *mapped(kx_handle kx, kx_render_handle render, const BoardArea &area);

// Render memory: command 120 with a description (words 4-13), command 121.
int board_alloc(kx_handle kx, const uint32_t (&description)[10], BoardArea &area);
int board_free(kx_handle kx, const BoardArea &area);

} // namespace kx::render
