// FIFO buffer layout and a short play-to-record loopback, in mapped mode.
#include "compliance.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace compliance {

namespace {

// What is played on the output jack is expected back on the input jack; the loopback, links and
// signal checks depend on that pairing or on the input alone.
constexpr int kOutputJack = 0, kInputJack = 1;

// A FIFO that is freed with its scope.
class Fifo {
public:
    explicit Fifo(kx_handle kx) : kx_(kx) {}
    // The checks return early from many places and rely on this to stop and free the FIFO. The
    // stop is also sent when the FIFO was never started, and both results are ignored. Where a
    // check declares output and input together, the input goes first, as locals are destroyed in
    // reverse order.
    ~Fifo()
    {
        if (fifo_) {
            kx_fifo_stop(kx_, fifo_, 0);
            kx_fifo_free(kx_, fifo_);
        }
    }
    // Passes no flags; a check that needs some calls kx_fifo_init itself through out(). A count of
    // 0 names no ring size, so the caller has to ask the driver how many buffers there are.
    int init(int jack, int nframes) { return kx_fifo_init(kx_, &fifo_, jack, 0, 0, 0, nframes); }
    // Lets a direct kx_fifo_init store its FIFO here, so the destructor frees it like one made by
    // init().
    kx_fifo **out() { return &fifo_; }
    // Frees it now; the result of kx_fifo_free.
    int free()
    {
        // The pointer is cleared on success only. After that the destructor has nothing to free a
        // second time; after a failure it still tries once more.
        int result = kx_fifo_free(kx_, fifo_);
        if (result == KX_OK)
            fifo_ = nullptr;
        return result;
    }
    kx_fifo *get() const { return fifo_; }

private:
    kx_handle kx_;
    kx_fifo *fifo_ = nullptr;
};

// Bytes of the picture of one field of the jack's raster, in the board's
// 4:2:2 packing of the card's bit depth.
struct Picture {
    // The pitch is in bytes per line, and the lines are counted per field. The second field has 0
    // lines when the raster isn't interlaced, which makes its picture 0 bytes long.
    size_t pitch = 0, lines[2] = {};
};

// The queries run as a chain in which the first error skips the rest and is returned. The picture
// is filled in only when all of them succeeded.
int picture_of(kx_handle kx, int jack, Picture &picture)
{
    int xsize = 0, ysize = 0, interlace = 1;
    kx_status_info status{};
    int result = kx_jack_query(kx, jack, KX_QUERY_RASTER_XSIZE, 0, &xsize);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_YSIZE, 0, &ysize);
    if (result == KX_OK)
        result = kx_jack_query(kx, jack, KX_QUERY_RASTER_INTERLACE, 0, &interlace);
    if (result == KX_OK)
        result = kx_status(kx, &status);
    if (result != KX_OK)
        return result;
    const bool eight = status.word[KX_STATUS_BITDEPTH] == 8;
    // At 8 bits a pixel takes 2 bytes, so 720 pixels make 1440. At other depths 6 pixels share 16
    // bytes and a part group counts as a whole one: 720 pixels are 120 groups or 1920 bytes, and
    // 1280 pixels are 213 and a third, rounded up to 214 groups or 3424 bytes.
    picture.pitch = eight ? size_t(xsize) * 2 : (size_t(xsize) + 5) / 6 * 16;
    // An odd line count gives the extra line to field 1: 487 lines split into 244 and 243.
    picture.lines[0] = interlace == 2 ? size_t(ysize + 1) / 2 : size_t(ysize);
    picture.lines[1] = interlace == 2 ? size_t(ysize) / 2 : 0;
    return KX_OK;
}

// The driver describes every buffer of the ring: each record handed out
// names its buffer and jack, holds the picture, and no two buffers share
// board memory.
Outcome fifo_layout(Board &board)
{
    Fifo fifo(board.kx);
    int result = fifo.init(kOutputJack, 0);
    if (result != KX_OK)
        return first_call_failed("kx_fifo_init(output jack 0)", result);
    kx_fifo_configinfo config{};
    if ((result = kx_fifo_configstatus(board.kx, fifo.get(), &config)) != KX_OK)
        return fail(failed("kx_fifo_configstatus", result));
    // The count is tested before it sizes the vector and bounds the loop below; a negative one
    // would turn into a huge size there.
    if (config.nbuffers < 1 || config.nbuffers > 32)
        return fail(text("the ring has %lld buffers (1 to 32 expected)", config.nbuffers));
    Picture picture;
    if ((result = picture_of(board.kx, kOutputJack, picture)) != KX_OK)
        return fail(failed("the jack's raster", result));

    std::vector<std::pair<uintptr_t, uintptr_t>> parts; // [begin, end) of every part of every buffer
    std::vector<bool> seen(static_cast<size_t>(config.nbuffers), false);
    // The FIFO is not started here. Taking and returning as many buffers as the ring has must
    // bring up each buffer once.
    for (int i = 0; i < config.nbuffers; ++i) {
        kx_fifo_buffer *buffer = nullptr;
        if ((result = kx_fifo_getbuffer(board.kx, fifo.get(), &buffer, nullptr, 0)) != KX_OK)
            return fail(failed(("kx_fifo_getbuffer #" + std::to_string(i + 1)).c_str(), result));
        // The low 16 bits of the id are the buffer number, and the rest is the top bit plus the
        // jack shifted up by 16. Buffer 3 of jack 0 is 0x80000003; the same buffer of jack 1 would
        // be 0x80010003. The range test on the number also keeps the index into seen within
        // bounds.
        const int number = buffer->id & 0xffff;
        if ((buffer->id & ~0xffff) != static_cast<int32_t>(0x80000000u | kOutputJack << 16) ||
            number >= config.nbuffers)
            return fail(text("buffer id 0x%llx: not a buffer of jack 0's ring of %lld",
                             static_cast<uint32_t>(buffer->id), config.nbuffers));
        if (seen[static_cast<size_t>(number)])
            return fail(text("buffer %lld handed out twice before the ring went round", number));
        seen[static_cast<size_t>(number)] = true;
        if (buffer->size != KX_FIFO_BUFFER_BYTES)
            return fail(text("buffer record size %lld", buffer->size));
        for (int field = 0; field < 2; ++field) {
            // For a raster without a second field this is 0 for field 2, and that part may then
            // have no address at all.
            const size_t need = picture.pitch * picture.lines[field];
            const kx_fifo_part &video = buffer->video[field];
            if (need && (!video.addr || static_cast<size_t>(video.size) < need))
                return fail(text("buffer %lld, video field %lld: %lld bytes, short of the picture", number, field + 1,
                                 video.size) +
                            text(" (%lld bytes)", static_cast<long long>(need)));
            // The whole declared size goes into the overlap test, not just the bytes the picture
            // needs, so padding behind a picture may not be shared either.
            if (video.addr && video.size > 0)
                parts.emplace_back(reinterpret_cast<uintptr_t>(video.addr),
                                   reinterpret_cast<uintptr_t>(video.addr) + static_cast<uintptr_t>(video.size));
        }
        if (buffer->audio[0].addr[0] && buffer->audio[0].size > 0)
            parts.emplace_back(reinterpret_cast<uintptr_t>(buffer->audio[0].addr[0]),
                               reinterpret_cast<uintptr_t>(buffer->audio[0].addr[0]) +
                                   static_cast<uintptr_t>(buffer->audio[0].size));
        if ((result = kx_fifo_putbuffer(board.kx, fifo.get(), buffer, nullptr)) != KX_OK)
            return fail(failed("kx_fifo_putbuffer", result));
    }
    // Once sorted by start address, comparing neighbours is enough: if two parts overlap, some
    // neighbouring pair does as well. Ends are exclusive, so [0,100) and [100,200) may touch,
    // while [0,100) and [96,196) fail.
    std::sort(parts.begin(), parts.end());
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i].first < parts[i - 1].second)
            return fail("two parts of the ring overlap in board memory");
    // Freed by hand because the result belongs to the check; the destructor would drop it.
    if ((result = fifo.free()) != KX_OK)
        return fail(failed("kx_fifo_free", result));
    return pass(text("%lld buffers of %lld bytes, disjoint", config.nbuffers, config.vbuffersize));
}

// kx_memory_frameinfo of a FIFO buffer's id names the two parts of its
// frame with the sizes the buffer record has.
Outcome fifo_frameinfo(Board &board)
{
    Fifo fifo(board.kx);
    int result = fifo.init(kOutputJack, 2);
    if (result != KX_OK)
        return first_call_failed("kx_fifo_init(output jack 0)", result);
    kx_fifo_buffer *buffer = nullptr;
    if ((result = kx_fifo_getbuffer(board.kx, fifo.get(), &buffer, nullptr, 0)) != KX_OK)
        return fail(failed("kx_fifo_getbuffer", result));
    // The record is copied while the buffer is held. After the putbuffer the pointer is no longer
    // ours to read, but its id and sizes are still needed.
    const kx_fifo_buffer held = *buffer;
    if ((result = kx_fifo_putbuffer(board.kx, fifo.get(), buffer, nullptr)) != KX_OK)
        return fail(failed("kx_fifo_putbuffer", result));
    uint32_t addr1 = 0, size1 = 0, addr2 = 0, size2 = 0;
    // This is the first call to the function under test, so a driver that doesn't implement it for
    // FIFO ids is unsupported, although the FIFO calls before it worked. The addresses are fetched
    // but only the sizes are compared.
    if ((result = kx_memory_frameinfo(board.kx, held.id, KX_FRAMEINFO_VIDEO, &addr1, &size1, &addr2, &size2)) != KX_OK)
        return first_call_failed("kx_memory_frameinfo(a FIFO buffer)", result);
    if (size1 != static_cast<uint32_t>(held.video[0].size) || size2 != static_cast<uint32_t>(held.video[1].size))
        return fail(text("parts of %lld and %lld bytes, the buffer's fields %lld", size1, size2, held.video[0].size) +
                    text(" and %lld", held.video[1].size));
    return pass(text("parts of %lld and %lld bytes, as the buffer's fields", size1, size2));
}

// The tag fills the upper 16 bits and leaves the lower ones for the frame number, so frame 5
// carries 0xc0de0005. At most 68 frames are numbered in a run, 4 in advance and 64 in the loop, so
// the number can't reach into the tag.
constexpr uint32_t kMark = 0xc0de0000;
constexpr uint32_t kFrames = 16;  // numbered frames that must arrive
constexpr int kMostRecords = 64;  // getbuffers on the input before giving up
constexpr size_t kMarkBytes = 64; // at each end of the picture of field 1

// The sum wraps at 256: frame 1 starts with 30, and its byte 64 is 478 - 256 = 222. Consecutive
// frames differ by 29 at every position, so a picture delivered with its neighbour's timecode
// doesn't match.
uint8_t mark_byte(uint32_t number, size_t i) { return static_cast<uint8_t>(number * 29 + i * 7 + 1); }

// The bytes of field 1's picture in a buffer: what crosses the cable.
size_t picture_bytes(const kx_fifo_buffer &buffer, const Picture &picture)
{
    // A negative size is raised to 0 before the cast, which would otherwise make it enormous. A
    // buffer larger than the picture is cut to the picture, so the marks at its end sit on picture
    // bytes and not in padding.
    return std::min(static_cast<size_t>(std::max(buffer.video[0].size, 0)), picture.pitch * picture.lines[0]);
}

// Marks both ends of the picture, working inwards, so a transfer that stops short or is shifted
// shows up. The last byte gets pattern index 64, the one before it 65, and the bytes in between
// keep what they held. number_of() must use the same indexes.
void mark(kx_fifo_buffer &buffer, uint32_t number, const Picture &picture)
{
    auto *video = reinterpret_cast<uint8_t *>(buffer.video[0].addr);
    const size_t size = picture_bytes(buffer, picture);
    for (size_t i = 0; i < kMarkBytes && i < size; ++i) {
        video[i] = mark_byte(number, i);
        video[size - 1 - i] = mark_byte(number, i + kMarkBytes);
    }
    // The number is sent twice, plain in one word and tagged in the other. number_of() accepts a
    // frame only when the two agree.
    buffer.ltc_tc = static_cast<int32_t>(number);
    buffer.ltc_ub = static_cast<int32_t>(kMark | number);
}

// The number a recorded buffer carries (0: not one of the numbered frames),
// and whether its picture arrived with it.
uint32_t number_of(const kx_fifo_buffer &buffer, const Picture &picture, bool &intact)
{
    const uint32_t number = static_cast<uint32_t>(buffer.ltc_tc);
    // Number 0 is refused even with a proper tag, because 0 is the answer for a frame that isn't
    // ours; numbering therefore has to start at 1. This return leaves intact as the caller set it.
    if (static_cast<uint32_t>(buffer.ltc_ub) != (kMark | number) || number == 0)
        return 0;
    const auto *video = reinterpret_cast<const uint8_t *>(buffer.video[0].addr);
    const size_t size = picture_bytes(buffer, picture);
    // A missing address makes intact false, and the loop condition then stops before the pointer
    // is used. The first wrong byte ends the loop the same way.
    intact = video != nullptr;
    for (size_t i = 0; intact && i < kMarkBytes && i < size; ++i)
        intact = video[i] == mark_byte(number, i) && video[size - 1 - i] == mark_byte(number, i + kMarkBytes);
    return number;
}

// The marks are written while the buffer is held, between the get and the put. An error from
// either call is passed on, which is why the callers name both in their message.
int play(kx_handle kx, kx_fifo *fifo, uint32_t number, const Picture &picture)
{
    kx_fifo_buffer *buffer = nullptr;
    int result = kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0);
    if (result != KX_OK)
        return result;
    mark(*buffer, number, picture);
    return kx_fifo_putbuffer(kx, fifo, buffer, nullptr);
}

// Frames played on jack 0 arrive on jack 1 through the board's loopback,
// each once, in order, with its picture and timecode, and nothing dropped.
Outcome fifo_loopback(Board &board)
{
    Fifo output(board.kx), input(board.kx);
    int result = output.init(kOutputJack, 8);
    if (result != KX_OK)
        return first_call_failed("kx_fifo_init(output jack 0)", result);
    if ((result = input.init(kInputJack, 8)) != KX_OK)
        return fail(failed("kx_fifo_init(input jack 1)", result));
    Picture picture;
    if ((result = picture_of(board.kx, kOutputJack, picture)) != KX_OK)
        return fail(failed("the jack's raster", result));
    // Four frames, numbered 1 to 4, are queued before the start, so the output has pictures ready
    // while the input is still being started. Later frames go on from 5.
    uint32_t played = 0;
    while (played < 4)
        if ((result = play(board.kx, output.get(), ++played, picture)) != KX_OK)
            return fail(failed("kx_fifo_getbuffer/putbuffer(output)", result));
    // The output starts first, so frames may have gone by before the input records. That is why
    // the first number to arrive may be any, and only the ones after it have to be in sequence.
    if ((result = kx_fifo_start(board.kx, output.get())) != KX_OK)
        return fail(failed("kx_fifo_start(output)", result));
    if ((result = kx_fifo_start(board.kx, input.get())) != KX_OK)
        return fail(failed("kx_fifo_start(input)", result));

    std::vector<uint32_t> arrived;
    for (int records = 0; arrived.size() < kFrames && records < kMostRecords; ++records) {
        kx_fifo_buffer *buffer = nullptr;
        if ((result = kx_fifo_getbuffer(board.kx, input.get(), &buffer, nullptr, 0)) != KX_OK)
            return fail(failed("kx_fifo_getbuffer(input)", result));
        bool intact = false;
        // Number and picture are read before the buffer goes back, since the ring may record over
        // it afterwards.
        const uint32_t number = number_of(*buffer, picture, intact);
        if ((result = kx_fifo_putbuffer(board.kx, input.get(), buffer, nullptr)) != KX_OK)
            return fail(failed("kx_fifo_putbuffer(input)", result));
        // Frames without a number are accepted only before the first numbered one. Arrivals of
        // none, none, 3, 4, 5 pass; 3, 3 is a repeat, 3, 5 a gap, and 3 followed by an unnumbered
        // frame a break in the stream.
        if (number != 0) {
            if (!intact)
                return fail(text("frame %lld arrived without its picture", number));
            if (!arrived.empty() && number != arrived.back() + 1)
                return fail(number == arrived.back() ? text("frame %lld arrived twice", number)
                                                     : text("frame %lld followed frame %lld", number, arrived.back()));
            arrived.push_back(number);
        } else if (!arrived.empty()) {
            return fail(text("the stream broke off after frame %lld", arrived.back()));
        }
        // Keep the output fed: one frame played for every frame recorded.
        if ((result = play(board.kx, output.get(), ++played, picture)) != KX_OK)
            return fail(failed("kx_fifo_getbuffer/putbuffer(output)", result));
    }
    // Reached with too few frames when the 64 records ran out first, for example when the cable
    // carries nothing and no number ever turns up.
    if (arrived.size() < kFrames)
        return fail(text("%lld of %lld frames arrived in %lld recorded", static_cast<long long>(arrived.size()),
                         kFrames, kMostRecords));
    kx_fifo_info out{}, in{};
    if ((result = kx_fifo_status(board.kx, output.get(), &out)) != KX_OK ||
        (result = kx_fifo_status(board.kx, input.get(), &in)) != KX_OK)
        return fail(failed("kx_fifo_status", result));
    // The counters also show drops that the sequence can't, such as frames lost before the first
    // numbered one arrived.
    if (out.dropped != 0 || in.dropped != 0)
        return fail(text("dropped frames: %lld on the output, %lld on the input", out.dropped, in.dropped));
    return pass(text("frames %lld to %lld arrived in order", arrived.front(), arrived.back()));
}

// The second video pair of a dual-link FIFO and the VTR, film and AFD
// words of a frame's info block cross with the frame: the first numbered
// frame to arrive on jack 1 carries them as jack 0 played them.
uint8_t link_byte(uint32_t number, int field) { return static_cast<uint8_t>(number * 8 + field + 0x40); }

// Each word gets its own multiplier, so words that change places are noticed: frame 2 carries 6,
// 10, 14 and 22. The picture bytes of its second pair are 80 in field 1 and 81 in field 2. A field
// without memory is skipped.
void mark_links(kx_fifo_buffer &buffer, uint32_t number)
{
    for (int field = 0; field < 2; ++field)
        if (buffer.video2[field].addr && buffer.video2[field].size > 0)
            std::memset(buffer.video2[field].addr, link_byte(number, field),
                        static_cast<size_t>(buffer.video2[field].size));
    buffer.vtr_tc = static_cast<int32_t>(number * 3);
    buffer.vtr_info = static_cast<int32_t>(number * 5);
    buffer.film[0][0] = static_cast<int32_t>(number * 7);
    buffer.afd[1][1] = static_cast<int32_t>(number * 11);
}

Outcome fifo_links(Board &board)
{
    Fifo output(board.kx), input(board.kx);
    // Called directly because Fifo::init() passes no flags. Both ends ask for the second pair, or
    // the input would have no place to record it.
    int result = kx_fifo_init(board.kx, output.out(), kOutputJack, 0, 0, KX_FIFO_FLAG_VIDEO2, 4);
    if (result != KX_OK)
        return first_call_failed("kx_fifo_init(output jack 0, second video pair)", result);
    if ((result = kx_fifo_init(board.kx, input.out(), kInputJack, 0, 0, KX_FIFO_FLAG_VIDEO2, 4)) != KX_OK)
        return fail(failed("kx_fifo_init(input jack 1, second video pair)", result));
    Picture picture;
    if ((result = picture_of(board.kx, kOutputJack, picture)) != KX_OK)
        return fail(failed("the jack's raster", result));
    // Three frames are queued in a ring of four and none is added later, so one of these three has
    // to be the frame that is judged.
    for (uint32_t number = 1; number <= 3; ++number) {
        kx_fifo_buffer *buffer = nullptr;
        if ((result = kx_fifo_getbuffer(board.kx, output.get(), &buffer, nullptr, 0)) != KX_OK)
            return fail(failed("kx_fifo_getbuffer(output)", result));
        // This can be seen only after a buffer was handed out, so the unsupported answer comes
        // here and not from the init call. The buffer is still held at this return, and the Fifo
        // destructor frees the ring.
        if (!buffer->video2[0].addr) // the board has no dual link
            return unsupported("the output buffer has no second video pair");
        if (static_cast<size_t>(buffer->video2[0].size) < picture.pitch * picture.lines[0])
            return fail("the output buffer's second video pair is short of the picture");
        // The links test needs the ordinary marks too, because number_of() recognises a frame by
        // the timecode words they set.
        mark(*buffer, number, picture);
        mark_links(*buffer, number);
        if ((result = kx_fifo_putbuffer(board.kx, output.get(), buffer, nullptr)) != KX_OK)
            return fail(failed("kx_fifo_putbuffer(output)", result));
    }
    if ((result = kx_fifo_start(board.kx, output.get())) != KX_OK ||
        (result = kx_fifo_start(board.kx, input.get())) != KX_OK)
        return fail(failed("kx_fifo_start", result));
    for (int records = 0; records < kMostRecords; ++records) {
        kx_fifo_buffer *buffer = nullptr;
        if ((result = kx_fifo_getbuffer(board.kx, input.get(), &buffer, nullptr, 0)) != KX_OK)
            return fail(failed("kx_fifo_getbuffer(input)", result));
        bool intact = false;
        const uint32_t number = number_of(*buffer, picture, intact);
        // Copies the record but not the pixels: video2 still points into the ring, so the bytes
        // are compared before the putbuffer. The finding waits in broken until the buffer has been
        // returned.
        kx_fifo_buffer seen = *buffer;
        std::string broken;
        if (number != 0) {
            const auto *link = reinterpret_cast<const uint8_t *>(seen.video2[0].addr);
            const size_t bytes = picture.pitch * picture.lines[0];
            // The first and the last byte of field 1's picture stand for the whole, as
            // mark_links() filled the field with one value. Whether the first pair is intact isn't
            // judged here; fifo_loopback does that.
            if (!link || static_cast<size_t>(seen.video2[0].size) < bytes)
                broken = "the input buffer has no second video pair for the picture";
            else if (link[0] != link_byte(number, 0) || link[bytes - 1] != link_byte(number, 0))
                broken = "the second video pair did not arrive";
            else if (seen.vtr_tc != static_cast<int32_t>(number * 3) ||
                     seen.vtr_info != static_cast<int32_t>(number * 5))
                broken = "the VTR words did not arrive";
            else if (seen.film[0][0] != static_cast<int32_t>(number * 7) ||
                     seen.afd[1][1] != static_cast<int32_t>(number * 11))
                broken = "the film and AFD words did not arrive";
        }
        if ((result = kx_fifo_putbuffer(board.kx, input.get(), buffer, nullptr)) != KX_OK)
            return fail(failed("kx_fifo_putbuffer(input)", result));
        // The first numbered frame settles the check either way; frames recorded before it are
        // passed over, up to the cap.
        if (number != 0)
            return broken.empty() ? pass(text("frame %lld arrived with its second pair and tags", number))
                                  : fail(text("frame %lld: ", number) + broken);
    }
    return fail(text("no played frame arrived in %lld recorded", kMostRecords));
}

// A FIFO started with its first frame timed for a later tick starts at
// that tick and says so.
Outcome fifo_startex(Board &board)
{
    Fifo output(board.kx);
    int result = output.init(kOutputJack, 4);
    if (result != KX_OK)
        return first_call_failed("kx_fifo_init(output jack 0)", result);
    int now = 0;
    if ((result = kx_currenttime(board.kx, 0, &now, nullptr, nullptr)) != KX_OK)
        return fail(failed("kx_currenttime", result));
    // The division drops the odd tick, so 100 and 101 both give 150, which is 50 or 49 ticks
    // ahead. An even tick is what makes it a first field.
    const int when = (now / 2 + 25) * 2; // a frame's first field, half a second or more ahead
    kx_fifo_buffer *buffer = nullptr;
    kx_fifo_bufferinfo timed{};
    timed.size = KX_FIFO_BUFFERINFO_BYTES;
    timed.when = when;
    // The wanted tick travels with the getbuffer of the first frame; the start call is given no
    // time of its own and only reports back when it started.
    if ((result = kx_fifo_getbuffer(board.kx, output.get(), &buffer, &timed, KX_FIFO_FLAG_TIMED)) != KX_OK)
        return fail(failed("kx_fifo_getbuffer(timed)", result));
    if ((result = kx_fifo_putbuffer(board.kx, output.get(), buffer, nullptr)) != KX_OK)
        return fail(failed("kx_fifo_putbuffer", result));
    int started = 0;
    if ((result = kx_fifo_startex(board.kx, output.get(), &started, nullptr, nullptr, nullptr)) != KX_OK)
        return fail(failed("kx_fifo_startex", result));
    // The match has to be exact: a start one tick early or late falls on the other field and
    // fails.
    if (started != when)
        return fail(text("started at tick %lld, the first frame asked for %lld", started, when));
    return pass(text("started at tick %lld, as the first frame asked", started));
}

// An input's jack status says it has a signal exactly when its FIFO
// records: a frame recorded, or KX_ERROR_INPUT_VIDEO_NOSIGNAL with the
// status saying no signal, and the FIFO's status word agreeing with both.
Outcome fifo_signal(Board &board)
{
    Fifo input(board.kx);
    int result = input.init(kInputJack, 4);
    if (result != KX_OK)
        return first_call_failed("kx_fifo_init(input jack 1)", result);
    if ((result = kx_fifo_start(board.kx, input.get())) != KX_OK)
        return fail(failed("kx_fifo_start(input)", result));
    kx_fifo_buffer *buffer = nullptr;
    // Kept apart from result, since this answer is the evidence that both status words are
    // compared with at the end, and the calls in between overwrite result.
    const int recorded = kx_fifo_getbuffer(board.kx, input.get(), &buffer, nullptr, 0);
    // The test goes by the buffer and not by the answer, so a buffer handed out together with an
    // error is returned as well.
    if (buffer && (result = kx_fifo_putbuffer(board.kx, input.get(), buffer, nullptr)) != KX_OK)
        return fail(failed("kx_fifo_putbuffer(input)", result));
    if (recorded != KX_OK && recorded != KX_ERROR_INPUT_VIDEO_NOSIGNAL)
        return fail(failed("kx_fifo_getbuffer(input)", recorded));
    // Both statuses are read after the recording attempt and while the input still runs, so the
    // three answers describe the same situation.
    kx_jack_status_info jack{};
    if ((result = kx_jack_status(board.kx, kInputJack, &jack)) != KX_OK)
        return fail(failed("kx_jack_status(jack 1)", result));
    kx_fifo_info info{};
    if ((result = kx_fifo_status(board.kx, input.get(), &info)) != KX_OK)
        return fail(failed("kx_fifo_status(input)", result));
    // The jack status has a single bit for the signal, while in the FIFO status any non-zero word
    // counts. Both are reduced to bool so they can be compared with the recording.
    const bool status_signal = jack.word[2] & KX_JACK_STATUS_SIGNAL, fifo_signal = info.driver6[3] != 0;
    const bool records = recorded == KX_OK;
    if (status_signal != records)
        return fail(std::string("the jack status says ") + (status_signal ? "signal" : "no signal") + " but the FIFO " +
                    (records ? "records a frame" : "answers no signal"));
    if (fifo_signal != records)
        return fail(std::string("the FIFO status says ") + (fifo_signal ? "signal" : "no signal") + " but the FIFO " +
                    (records ? "records a frame" : "answers no signal"));
    // A missing signal passes too, as long as the three sources agree: the check is about their
    // consistency, not about a cable being there.
    return pass(records ? "signal: the status says so and the FIFO records"
                        : "no signal: the status says so and the FIFO records nothing");
}

} // namespace

// Each check makes its own FIFOs and frees them on return, so the next one finds the jacks free.
// The layout is checked before the loopback, which writes through the addresses and sizes that the
// layout check looks at.
void add_fifo_checks(std::vector<Check> &checks)
{
    checks.insert(checks.end(), {
                                    {"fifo.layout", fifo_layout},
                                    {"fifo.frameinfo", fifo_frameinfo},
                                    {"fifo.loopback", fifo_loopback},
                                    {"fifo.links", fifo_links},
                                    {"fifo.startex", fifo_startex},
                                    {"fifo.signal", fifo_signal},
                                });
}

} // namespace compliance
