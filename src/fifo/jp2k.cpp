// JPEG2000 main-header compaction, the frame's info-block items and the
// frame containers. Every read is bounded by the size the caller gave and
// every write by the capacity, so truncated or lying input ends in 199.
#include "fifo/jp2k.h"

#include "zaqoem/errors.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kx::fifo::jp2k {

namespace {

constexpr char kPrefix[] = "kx_jp2k_jp2header_compact: ";

void say(const Messages &messages, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Formats one message behind kPrefix and hands it to the callback. The text buffer lives only for
// the call, so a callback that wants the text later must copy it.
void say(const Messages &messages, const char *format, ...)
{
    // Without a callback nothing is formatted, so call sites need no check of their own.
    if (!messages.line)
        return;
    char text[256];
    // The prefix's terminator is left out so that the formatted text joins straight on. vsnprintf
    // writes the final terminator and cuts off what exceeds the 256 bytes, in which case the line
    // feed is lost with the tail.
    size_t prefix = sizeof kPrefix - 1;
    std::memcpy(text, kPrefix, prefix);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + prefix, sizeof text - prefix, format, arguments);
    va_end(arguments);
    messages.line(messages.context, text);
}

// These readers check no bounds: the caller must have proved that two or four bytes are there.
// They work byte by byte, so neither alignment nor the host's byte order matters.
uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t *p) { return le16(p + 2) << 16 | le16(p); }

// Division rounded up; b must not be 0. With 32-bit inputs the 64-bit sum cannot wrap. For
// example, ceil_div(2049, 2) is 2050 / 2 = 1025.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Markers of the codestream syntax, the second byte after 0xFF.
enum Marker : uint8_t {
    kSoc = 0x4f,
    kSiz = 0x51,
    kCod = 0x52,
    kCoc = 0x53,
    kTlm = 0x55,
    kPlm = 0x57,
    kPlt = 0x58,
    kQcd = 0x5c,
    kQcc = 0x5d,
    kRgn = 0x5e,
    kPoc = 0x5f,
    kPpm = 0x60,
    kPpt = 0x61,
    kCrg = 0x63,
    kCom = 0x64,
    kCbd = 0x79,
    kSot = 0x90,
    kSod = 0x93,
    kEoc = 0xd9,
};

constexpr uint32_t kJp2Signature = 0x6a502020;
constexpr uint32_t kJp2SignatureContent = 0x0d0a870a;
constexpr uint32_t kJp2Codestream = 0x6a703263; // "jp2c"
constexpr uint32_t kBoxWalkLimit = 4096;

// The offset of the codestream in `data`: 0 for a raw codestream, the
// contents of the "jp2c" box for a JP2 file; false for a JP2 file without one.
bool codestream_start(const uint8_t *data, size_t size, size_t &start)
{
    start = 0;
    // The size test comes first, so a short or null input is not read. Anything without the full
    // 12-byte signature box counts as a raw codestream, and a wrong beginning is then caught by
    // the sync test in step().
    if (size < 12 || be32(data) != 12 || be32(data + 4) != kJp2Signature ||
        be32(data + 8) != kJp2SignatureContent)
        return true;
    size_t offset = 12;
    // offset stays at or below size, so the subtraction cannot wrap; eight bytes are needed for a
    // box's length and type.
    while (size - offset >= 8) {
        uint32_t length = be32(data + offset);
        // The type is tested before the length, so the codestream box may state a length that
        // would be refused for a box to be skipped.
        if (be32(data + offset + 4) == kJp2Codestream) {
            start = offset + 8;
            return true;
        }
        // A length of 0 would keep the walk on the same box for good, and one past the end would
        // break offset <= size.
        if (length == 0 || length >= kBoxWalkLimit || length > size - offset)
            return false;
        offset += length;
    }
    return false;
}

// The walk over one codestream's markers.
class Compactor {
public:
    // A null out gets capacity 0, so append() refuses before it copies to it. The messages object
    // is held by reference and must outlive the compactor.
    Compactor(const uint8_t *data, size_t size, uint8_t *out, size_t capacity,
              const Messages &messages)
        : data_(data), size_(size), out_(out), capacity_(out ? capacity : 0), messages_(messages)
    {
    }

    // Finds the codestream, lets step() copy or skip one marker segment at a time until a stop,
    // then closes the header with a TLM segment, if none was seen, and a bare SOT marker. An
    // instance serves one run, because the offsets and seen flags are not reset.
    int run(Compaction &result)
    {
        // Null data becomes an empty input: the loop does not start, no SIZ is seen and the result
        // is the ordinary codestream error.
        if (!data_)
            size_ = 0;
        if (!codestream_start(data_, size_, offset_))
            return invalid();
        bool stop = false;
        // step() may read two bytes unasked because of this test. It keeps offset_ at or below
        // size_, so the difference cannot wrap, and each successful step that does not stop moves
        // offset_ forward.
        while (!stop && size_ - offset_ >= 2) {
            int status = step(stop);
            if (status != KX_OK)
                return status;
        }
        // A codestream that ends before its first tile part has no header
        // the board could use.
        if (!seen_siz_ || !seen_sot_)
            return invalid();
        // Builds the missing TLM segment from the tile parts listed during the walk. The length
        // field counts itself but not the marker: with two tile parts tile_bytes_ is 18, count is
        // 2 and ltlm is 4 + 12 = 16, which with the two marker bytes makes 18 again.
        if (!seen_tlm_) {
            size_t count = (tile_bytes_ - kTlmHeaderBytes) / kTilePartBytes;
            uint32_t ltlm = static_cast<uint32_t>(4 + kTilePartBytes * count);
            const uint8_t head[kTlmHeaderBytes] = {
                0xff, kTlm, static_cast<uint8_t>(ltlm >> 8), static_cast<uint8_t>(ltlm), 0, 0x60};
            // The head fills the six bytes kept free at the front of tiles_, so head and entries
            // go out in a single append.
            std::memcpy(tiles_.data(), head, sizeof head);
            if (!append(tiles_.data(), tile_bytes_))
                return KX_ERROR_JPEG2K_CODESTREAM;
        }
        // Only the two marker bytes are written, not a whole SOT segment; they are included in
        // used_.
        const uint8_t sot[2] = {0xff, kSot};
        if (!append(sot, sizeof sot))
            return KX_ERROR_PARAMETER;
        result.used = used_;
        result.sot_offset = sot_offset_;
        result.info = info_;
        return KX_OK;
    }

private:
    static constexpr size_t kTlmHeaderBytes = 6;
    // Two bytes of tile index and four of length, as tile_part() writes them.
    static constexpr size_t kTilePartBytes = 6;
    static constexpr size_t kTileListBytes = 256;
    // Ties the buffer to the limit in the header: (256 - 6) / 6 = 41 whole entries. Changing
    // either constant alone stops the build.
    static_assert((kTileListBytes - kTlmHeaderBytes) / kTilePartBytes == kMaxTileParts);

    int invalid()
    {
        say(messages_, "invalid codestream\n");
        return KX_ERROR_JPEG2K_CODESTREAM;
    }

    int exceeded(size_t need)
    {
        say(messages_, "buffersize is exceeded - offset:%d+size:%d > buffersize:%d\n",
            static_cast<int>(offset_), static_cast<int>(need), static_cast<int>(size_));
        return KX_ERROR_JPEG2K_CODESTREAM;
    }

    bool append(const uint8_t *bytes, size_t count)
    {
        // used_ never passes capacity_, so the subtraction cannot wrap, whereas used_ + count
        // might.
        if (count > capacity_ - used_) {
            say(messages_, "not enough buffer to write compacted header\n");
            return false;
        }
        std::memcpy(out_ + used_, bytes, count);
        used_ += count;
        return true;
    }

    // A marker that may appear once only.
    int once(bool &seen)
    {
        if (seen)
            return invalid();
        seen = true;
        return KX_OK;
    }

    // Handles the segment at offset_ in two passes over the marker: the first finds its length and
    // proves that it lies in the data, the second decides whether it is checked, copied or
    // dropped. On return offset_ is at the next segment, unless an error came up or a tile part
    // ended the walk.
    int step(bool &stop)
    {
        const uint8_t *at = data_ + offset_;
        if (at[0] != 0xff) {
            say(messages_, "%08x - expected sync pattern 0xff got 0x%02x\n",
                static_cast<unsigned>(offset_), at[0]);
            return KX_ERROR_JPEG2K_CODESTREAM;
        }
        const uint8_t marker = at[1];
        size_t length;
        switch (marker) {
        case kSoc:
        case kSod:
        case kEoc: length = 2; break;
        case kSiz:
        case kCod:
        case kCoc:
        case kTlm:
        case kPlm:
        case kPlt:
        case kQcd:
        case kQcc:
        case kRgn:
        case kPoc:
        case kPpm:
        case kPpt:
        case kCrg:
        case kCom:
        case kCbd:
        case kSot:
            // Two bytes were proved by run(); the length field needs two more.
            if (size_ - offset_ < 4)
                return exceeded(4);
            // The stored length includes its own two bytes but not the marker, so a field of 12
            // means a segment of 14 bytes. Even a field of 0 gives 2, so the walk still advances.
            length = 2 + be16(at + 2);
            break;
        default:
            say(messages_, "%08x - unknown marker 0x%02x\n", static_cast<unsigned>(offset_),
                marker);
            return KX_ERROR_JPEG2K_CODESTREAM;
        }
        // From here on at[0] to at[length - 1] are readable; append(), parse_siz() and the reads
        // below rely on it.
        if (length > size_ - offset_)
            return exceeded(length);

        int status = KX_OK;
        bool keep = false;
        switch (marker) {
        case kSoc:
            status = once(seen_soc_);
            keep = true;
            break;
        case kSiz:
            status = once(seen_siz_);
            if (status == KX_OK)
                status = parse_siz(at, length);
            keep = true;
            break;
        case kCod:
            status = once(seen_cod_);
            // Byte 8 is read next, so the segment must have at least nine bytes. It holds the
            // multiple component transform setting, where nonzero means the transform is used.
            if (status == KX_OK && length < 9)
                status = invalid();
            if (status == KX_OK && at[8] != 0)
                info_.flags |= kFormatMct;
            keep = true;
            break;
        case kQcd:
            status = once(seen_qcd_);
            keep = true;
            break;
        case kCoc:
        case kQcc:
        case kPoc:
        case kCbd: keep = true; break;
        case kTlm:
            // Changes how the walk ends: tile_part() stops at the first SOT, and run() adds no TLM
            // of its own. Repeated TLM segments are accepted and each is kept.
            seen_tlm_ = true;
            keep = true;
            break;
        // Returns at once because tile_part() moves offset_ itself, by the length of the tile part
        // and not by that of the SOT segment.
        case kSot: return tile_part(at, length, stop);
        case kSod:
        // Stopping is not yet success: run() still demands a SIZ and an SOT, so an EOC right after
        // the main header ends in an error.
        case kEoc: stop = true; break;
        default: // PLM, PLT, RGN, PPM, PPT, CRG, COM: the board does without them
            break;
        }
        if (status != KX_OK)
            return status;
        // Segments are copied unchanged and in the order of the codestream, marker bytes included.
        if (keep && !append(at, length))
            return KX_ERROR_JPEG2K_CODESTREAM;
        offset_ += length;
        return KX_OK;
    }

    // A tile part: listed for the TLM marker, then skipped whole. With a TLM
    // marker of the codestream's own the main header ends here.
    int tile_part(const uint8_t *at, size_t length, bool &stop)
    {
        // Only the first tile part sets the offset. It counts from the start of the data given, so
        // for a JP2 file it includes the boxes before the codestream.
        if (!seen_sot_) {
            seen_sot_ = true;
            sot_offset_ = offset_;
        }
        // Comes before the checks on length and Psot, so those are not applied when the codestream
        // brings its own TLM.
        if (seen_tlm_) {
            stop = true;
            return KX_OK;
        }
        // The tile index in bytes 4 and 5 and Psot in bytes 6 to 9 are read below.
        if (length < 10)
            return invalid();
        // With 41 entries tile_bytes_ is 6 + 246 = 252, and a 42nd would need 258 of the 256
        // bytes.
        if (tile_bytes_ + kTilePartBytes > kTileListBytes) {
            say(messages_, "not enough buffer to fetch tilepart information\n");
            return KX_ERROR_JPEG2K_CODESTREAM;
        }
        uint64_t psot = be32(at + 6);
        // Psot 0 marks the last tile part, running to the end of the data.
        bool last = psot == 0;
        // The real length goes into the list in place of the 0, so the TLM entry states an actual
        // size.
        if (last)
            psot = size_ - offset_;
        // Keeps offset_ within size_ after the skip. Psot counts from the SOT marker itself, hence
        // the comparison with what is left from offset_.
        if (psot > size_ - offset_)
            return exceeded(static_cast<size_t>(psot));
        uint8_t *entry = tiles_.data() + tile_bytes_;
        // The tile index is copied as stored. The length is written high byte first, so 0x00012345
        // becomes 00 01 23 45.
        entry[0] = at[4];
        entry[1] = at[5];
        for (int i = 0; i < 4; ++i)
            entry[2 + i] = static_cast<uint8_t>(psot >> (24 - 8 * i));
        tile_bytes_ += kTilePartBytes;
        offset_ += static_cast<size_t>(psot);
        // offset_ is already behind the tile part, so this looks at its last two bytes. An EOC
        // there ends the walk, and bytes following the codestream are not taken for markers. The
        // test on psot keeps the look back within this tile part.
        if (last || (psot >= 2 && data_[offset_ - 2] == 0xff && data_[offset_ - 1] == kEoc))
            stop = true;
        return KX_OK;
    }

    // Derives size, tiles, depth and format flags from the SIZ segment. The depth comes from the
    // first component alone: a byte of 0x0b or 0x8b gives 12.
    int parse_siz(const uint8_t *at, size_t length)
    {
        // Offset of the component records from the marker. Each has three bytes: depth, horizontal
        // step and vertical step. The test below therefore asks for 43 bytes, enough for the fixed
        // fields and one component.
        constexpr size_t kComponents = 40;
        if (length < kComponents + 3)
            return invalid();
        const uint32_t rsiz = be16(at + 4);
        const uint64_t xsiz = be32(at + 6), ysiz = be32(at + 10);
        const uint64_t xosiz = be32(at + 14), yosiz = be32(at + 18);
        const uint64_t xtsiz = be32(at + 22), ytsiz = be32(at + 26);
        const uint64_t xtosiz = be32(at + 30), ytosiz = be32(at + 34);
        const uint32_t csiz = be16(at + 38);
        // These checks protect the arithmetic below: no tile size of 0 as a divisor, no offset
        // beyond the picture that would make a subtraction wrap, and a segment long enough for all
        // components, for instance 40 + 9 = 49 bytes for three.
        if (csiz == 0 || length < kComponents + 3 * size_t{csiz} || xtsiz == 0 || ytsiz == 0 ||
            xosiz > xsiz || yosiz > ysiz || xtosiz > xsiz || ytosiz > ysiz)
            return invalid();
        uint64_t width = 0, height = 0;
        bool subsampled = false;
        for (uint32_t c = 0; c < csiz; ++c) {
            const uint8_t *component = at + kComponents + 3 * c;
            const uint64_t xr = component[1], yr = component[2];
            if (xr == 0 || yr == 0)
                return invalid();
            // The picture takes the size of its largest component. With a width of 3840, no offset
            // and steps of 1, 2 and 2, the components are 3840, 1920 and 1920 wide, and 3840 is
            // kept.
            width = std::max(width, ceil_div(xsiz, xr) - ceil_div(xosiz, xr));
            height = std::max(height, ceil_div(ysiz, yr) - ceil_div(yosiz, yr));
            subsampled = subsampled || xr != 1 || yr != 1;
        }
        uint32_t flags = 0;
        // The summary gives twice the component size in both directions, so four components of
        // 2048 x 1080 are reported as 4096 x 2160.
        if (csiz == 4) {
            flags = kFormatFourComponents;
            width *= 2;
            height *= 2;
        } else if (csiz == 3) {
            // The order decides: subsampling wins over size, and size over the profile in rsiz. So
            // 1998 x 1080 is 2K by its height and 4096 x 1716 is 4K by its width, while 1920 x
            // 1200 fits neither and depends on rsiz. Component counts other than 3 and 4 get no
            // format flag here.
            if (subsampled)
                flags = kFormatSubsampled;
            else if ((width == 2048 && height <= 1080) || (height == 1080 && width <= 2048))
                flags = kFormat2K;
            else if ((width == 4096 && height <= 2160) || (height == 2160 && width <= 4096))
                flags = kFormat4K;
            else if (rsiz == 3)
                flags = kFormat2K;
            else if (rsiz == 4)
                flags = kFormat4K;
            else
                flags = kFormatOther;
        }
        // Added, not assigned, because a COD segment met earlier may already have set kFormatMct.
        info_.flags |= flags;
        info_.components = csiz;
        info_.width = static_cast<uint32_t>(width);
        info_.height = static_cast<uint32_t>(height);
        // Tiles are counted from the tile grid's origin and a partial tile counts as one: with an
        // origin of 0 and tiles of 1024, a width of 4096 gives 4 and 4097 gives 5.
        info_.tiles_across = static_cast<uint32_t>(ceil_div(xsiz - xtosiz, xtsiz));
        info_.tiles_down = static_cast<uint32_t>(ceil_div(ysiz - ytosiz, ytsiz));
        // Bit 7 of Ssiz marks signed samples; the depth is in the low bits.
        info_.depth = (at[kComponents] & 0x7fu) + 1;
        return KX_OK;
    }

    const uint8_t *data_;
    size_t size_;
    uint8_t *out_;
    size_t capacity_;
    const Messages &messages_;
    size_t offset_ = 0;
    size_t used_ = 0;
    std::array<uint8_t, kTileListBytes> tiles_{};
    // Starts behind the space for the TLM head, which run() fills in last, once the number of
    // entries is known.
    size_t tile_bytes_ = kTlmHeaderBytes;
    bool seen_soc_ = false, seen_siz_ = false, seen_cod_ = false, seen_qcd_ = false;
    bool seen_tlm_ = false, seen_sot_ = false;
    size_t sot_offset_ = 0;
    HeaderInfo info_;
};

// Items of one frame, collected before any of them goes into the block.
class Items {
public:
    // A word past the end is dropped but still counted, so callers can add items without checks
    // and complete() tells afterwards whether everything fitted.
    void word(uint32_t value)
    {
        if (count_ < words_.size())
            words_[count_] = value;
        ++count_;
    }
    void summary(const HeaderInfo &info)
    {
        // The top byte of a tag is the size of its payload in bytes: 0x1c is 28 for these seven
        // words, 0x24 is 36 for the nine of a slice. A change to the number of words needs a new
        // tag value.
        word(kTagSummary);
        for (uint32_t value : {info.flags, info.components, info.width, info.height,
                               info.tiles_across, info.tiles_down, info.depth})
            word(value);
    }
    void slice(const SliceInfo &slice)
    {
        word(kTagSlice);
        for (size_t i = 0; i < 9; ++i)
            word(slice.words[i]);
    }
    void chunks(const uint8_t *header, size_t bytes)
    {
        // Once count_ has passed the array, room is 0 and the pointer is held at the end, so
        // neither goes out of range.
        size_t room = count_ < words_.size() ? words_.size() - count_ : 0;
        size_t written = write_header_chunks(words_.data() + std::min(count_, words_.size()), room,
                                             header, bytes);
        // A return of 0 means that the chunks did not fit or that there were none. Adding the
        // words they would have taken pushes count_ past the array in the first case and adds 0 in
        // the second.
        count_ += written ? written : header_chunk_words(bytes);
    }
    size_t count() const { return count_; }
    bool complete() const { return count_ <= words_.size(); }
    const uint32_t *data() const { return words_.data(); }

private:
    // JPl, JPI, two DSI, the header in JPL chunks, JPX and ARS.
    std::array<uint32_t, 2 + 8 + 2 * 10 + 5 + kHeaderCapacity / 4 + 13 + 6> words_{};
    size_t count_ = 0;
};

SliceInfo eye_slice(const Codestream &stream, size_t header_offset, const Compaction &compaction)
{
    // Word 0 stays 0, which suits an eye with a codestream of its own; the container parsers set
    // it afterwards. Words 5 to 9 stay 0 too.
    SliceInfo slice;
    slice.words[1] = static_cast<uint32_t>(stream.size);
    slice.words[2] = static_cast<uint32_t>(header_offset);
    slice.words[3] = static_cast<uint32_t>(compaction.used);
    slice.words[4] = static_cast<uint32_t>(compaction.sot_offset);
    return slice;
}

// The two eyes of a stereo pair must describe the same picture.
bool eyes_agree(const HeaderInfo &a, const HeaderInfo &b, bool same_height)
{
    // Comparing flags covers the format class, subsampling and component transform at once.
    // Heights may differ where the caller adds them up, and four-component pictures are refused as
    // a pair.
    return a.width == b.width && a.depth == b.depth && a.flags == b.flags &&
           (!same_height || a.height == b.height) && !(a.flags & kFormatFourComponents);
}

// Compacts the one or two codestreams and lists the items in the order SOT offset, summary,
// slices, header chunks. No item is added until both compactions and the comparison of the eyes
// have succeeded.
int library_header(const FrameHeader &frame, bool stereo, bool direct, Items &items,
                   const Messages &messages)
{
    if (!frame.field1.data || (stereo && !frame.pair3.data))
        return KX_ERROR_BUFFER_NULL;
    uint8_t header[kHeaderCapacity];
    Compaction first, second;
    int result =
        compact(frame.field1.data, frame.field1.size, header, sizeof header, first, messages);
    if (result != KX_OK)
        return result;
    HeaderInfo info = first.info;
    size_t used = first.used;
    if (stereo) {
        // The second eye's header goes directly behind the first in the same buffer and gets only
        // the room left, so the two share kHeaderCapacity.
        result = compact(frame.pair3.data, frame.pair3.size, header + used, sizeof header - used,
                         second, messages);
        if (result != KX_OK)
            return result;
        if (!eyes_agree(first.info, second.info, true))
            return KX_ERROR_JPEG2K_CODESTREAM;
        // Set after eyes_agree(), which compares the flags as each codestream gave them.
        info.flags |= kFormatStereo;
        used += second.used;
    }
    items.word(kTagSotOffset);
    items.word(static_cast<uint32_t>(first.sot_offset));
    if (direct)
        items.summary(info);
    if (stereo) {
        items.slice(eye_slice(frame.field1, 0, first));
        items.slice(eye_slice(frame.pair3, first.used, second));
    }
    items.chunks(header, used);
    return KX_OK;
}

// Each checked descriptor: word 3 <= word 4 <= word 2, and word 2 - word 3
// a multiple of 16.
bool descriptor_valid(const uint32_t *words)
{
    // The comment above counts words from 1, so its word 3 is words[2]. The two comparisons come
    // first and keep the subtraction from wrapping: 1000, 200 and 210 in words[1] to words[3]
    // pass, as 800 is a multiple of 16.
    return words[2] <= words[3] && words[3] <= words[1] && (words[1] - words[2]) % 16 == 0;
}

int application_header(const FrameHeader &frame, bool stereo, bool direct, Items &items)
{
    constexpr size_t kSkipped = 32; // the application's header follows 32 bytes of its own
    // The third descriptor belongs to the second eye and is checked only for a stereo frame.
    for (int d = 0; d < (stereo ? 3 : 2); ++d)
        if (!descriptor_valid(frame.descriptors[d]))
            return KX_ERROR_PARAMETER;
    // The third word of a descriptor serves as the header's length in bytes. The second descriptor
    // is checked but adds no header bytes.
    const size_t first = frame.descriptors[0][2];
    const size_t second = stereo ? frame.descriptors[2][2] : 0;
    // Written so that nothing can wrap: the subtraction is reached only when first fits. Lengths
    // of 600 and 500 fail, since 500 exceeds 1024 - 600 = 424.
    if (first > kHeaderCapacity || second > kHeaderCapacity - first)
        return KX_ERROR_PROGRAM;
    if (!frame.field1.data || (stereo && !frame.pair3.data))
        return KX_ERROR_BUFFER_NULL;
    // The size test keeps the subtraction from wrapping; a stream of 500 bytes allows a header of
    // up to 468.
    auto fits = [](const Codestream &stream, size_t length) {
        return stream.size >= kSkipped && length <= stream.size - kSkipped;
    };
    if (!fits(frame.field1, first) || (stereo && !fits(frame.pair3, second)))
        return KX_ERROR_PARAMETER;

    HeaderInfo info;
    // Nothing is parsed in this mode: the summary takes its size from the record and assumes three
    // components, one tile and 12 bits. Exceeding either limit makes it 4K, so 2048 x 1080 is 2K
    // and 1920 x 1200 is 4K.
    info.flags = kFormatApplicationHeader |
                 (frame.xsize > 2048 || frame.ysize > 1080 ? kFormat4K : kFormat2K);
    if (stereo)
        info.flags |= kFormatStereo;
    info.components = 3;
    info.width = frame.xsize;
    info.height = frame.ysize;
    info.tiles_across = info.tiles_down = 1;
    info.depth = 12;

    uint8_t header[kHeaderCapacity];
    std::memcpy(header, frame.field1.data + kSkipped, first);
    // Without stereo second is 0 and pair3.data may be null, which must not be passed to memcpy.
    if (second)
        std::memcpy(header + first, frame.pair3.data + kSkipped, second);
    if (direct)
        items.summary(info);
    if (stereo) {
        SliceInfo slices[2];
        // Both codestreams are described as starting behind the 32 skipped bytes, while word 1
        // keeps the full size of each stream. Word 4 stays 0, as no SOT marker is looked for.
        slices[0].words[0] = slices[1].words[0] = kSkipped;
        slices[0].words[1] = static_cast<uint32_t>(frame.field1.size);
        slices[0].words[3] = static_cast<uint32_t>(first);
        slices[1].words[1] = static_cast<uint32_t>(frame.pair3.size);
        slices[1].words[2] = static_cast<uint32_t>(first);
        slices[1].words[3] = static_cast<uint32_t>(second);
        items.slice(slices[0]);
        items.slice(slices[1]);
    }
    items.chunks(header, first + second);
    items.word(kTagDescriptors);
    for (int d = 0; d < 3; ++d) {
        const uint32_t *w = frame.descriptors[d];
        // The second backend's records have no third video pair.
        bool valid = w[4] == kDescriptorValid && (d < 2 || direct);
        // An unused descriptor is written as four zeros and not left out, because the tag promises
        // 0x30 = 48 bytes, twelve words, in every case. The second and third words change places
        // on the way.
        for (uint32_t value : {w[0] | 0x80000000u, w[2], w[1], w[3]})
            items.word(valid ? value : 0);
    }
    items.word(kTagArs);
    for (uint32_t value : frame.ars)
        items.word(value);
    return KX_OK;
}

uint32_t record_word(const void *record, size_t offset)
{
    uint32_t value;
    // Copied with memcpy so that the record needs no particular alignment; the value is taken in
    // the host's byte order.
    std::memcpy(&value, static_cast<const uint8_t *>(record) + offset, sizeof value);
    return value;
}

} // namespace

int compact(const uint8_t *data, size_t size, uint8_t *out, size_t capacity, Compaction &result,
            const Messages &messages)
{
    // A fresh Compactor for each call, so nothing carries over from one codestream to the next.
    return Compactor(data, size, out, capacity, messages).run(result);
}

size_t header_chunk_words(size_t bytes)
{
    // One tag word for each started chunk, plus the data rounded up to words. 300 bytes take 2
    // chunks and 75 data words, 77 in all. This must agree with the loop in write_header_chunks(),
    // which checks its room by it.
    size_t chunks = (bytes + kHeaderChunkBytes - 1) / kHeaderChunkBytes;
    // Every chunk but the last is a whole number of words.
    return chunks + (bytes + 3) / 4;
}

size_t write_header_chunks(uint32_t *out, size_t capacity_words, const uint8_t *header,
                           size_t bytes)
{
    size_t need = header_chunk_words(bytes);
    // Tested before anything is written, so a header that does not fit leaves out untouched.
    if (!out || need > capacity_words || (bytes && !header))
        return 0;
    size_t at = 0;
    for (size_t done = 0; done < bytes;) {
        size_t n = std::min(kHeaderChunkBytes, bytes - done);
        // The chunk's length in bytes goes into the top byte, so n must stay below 256. A header
        // of 300 bytes gives the tags 0xfc4c504a for 252 bytes and 0x304c504a for 48.
        out[at++] = static_cast<uint32_t>(n) << 24 | kTagHeader;
        size_t words = (n + 3) / 4;
        // Must precede the copy, which then overwrites the part of the word in use. With 49 bytes
        // the 13th word holds one header byte and three zeros.
        out[words - 1 + at] = 0; // padding bytes of the last word
        std::memcpy(out + at, header + done, n);
        at += words;
        done += n;
    }
    return at;
}

FrameHeader frame_header_from_record(const void *record, Codestream field1, Codestream pair3)
{
    FrameHeader frame;
    frame.field1 = field1;
    frame.pair3 = pair3;
    // Without a record the defaults stand, and header_mode 0 leads write_info_block() to
    // library_header().
    if (!record)
        return frame;
    frame.flags = record_word(record, 12);
    // A header mode of 0 in the record takes the buffer's default one.
    frame.header_mode = record_word(record, 568);
    if (frame.header_mode == 0)
        frame.header_mode = record_word(record, 360);
    const size_t descriptor_offsets[3] = {552, 584, 688};
    for (int d = 0; d < 3; ++d)
        for (int w = 0; w < 5; ++w)
            frame.descriptors[d][w] = record_word(record, descriptor_offsets[d] + 4 * w);
    // Byte 568 is also the first descriptor's own type word (552 + 16), so this changes something
    // only when the mode came from byte 360. It makes application_header() judge the descriptor by
    // the mode in force.
    frame.descriptors[0][4] = frame.header_mode;
    for (int w = 0; w < 5; ++w)
        frame.ars[w] = record_word(record, 604 + 4 * w);
    frame.xsize = record_word(record, 332);
    frame.ysize = record_word(record, 336);
    return frame;
}

int write_info_block(uint32_t *block, size_t capacity_words, size_t &position,
                     const FrameHeader &frame, Backend backend, const Messages &messages)
{
    const bool direct = backend == Backend::direct;
    // The second backend ignores the stereo flag and gets the first codestream only.
    const bool stereo = direct && (frame.flags & kFlagStereo) != 0;
    // Everything is gathered here first and copied in one go at the end, which is why a failure
    // leaves the block as it was.
    Items items;
    int result = frame.header_mode == 0 ? library_header(frame, stereo, direct, items, messages)
                                        : application_header(frame, stereo, direct, items);
    if (result != KX_OK)
        return result;
    // The items and the end word behind them.
    if (!block || !items.complete() || position >= capacity_words ||
        items.count() > capacity_words - position - 1)
        return KX_ERROR_BUFFERSIZE;
    std::memcpy(block + position, items.data(), items.count() * sizeof(uint32_t));
    position += items.count();
    // position is left on the end word, so the next items appended overwrite it and the block
    // stays a single list.
    block[position] = 0;
    return KX_OK;
}

namespace {

// A raw codestream or JP2 file: the whole frame, or its two parts (a
// stereo pair) one after the other.
int parse_codestreams(const ContainerFrame &frame, uint8_t *header, size_t capacity,
                      SliceInfo *slices, int max_slices, ContainerResult &out, Backend backend,
                      const Messages &messages)
{
    // The fields are copied whatever the status; parse_container() discards out when it is not
    // KX_OK. No slice is described, so out.slices stays 0.
    if (!(frame.flags & kContainerTwoParts)) {
        Compaction c;
        int status = compact(frame.data, frame.size, header, capacity, c, messages);
        out.info = c.info;
        out.header_used = c.used;
        out.sot_offset = c.sot_offset;
        return status;
    }
    if (backend != Backend::direct || max_slices < 2)
        return KX_ERROR_PROGRAM;
    const bool swapped = frame.flags & kContainerSwapped;
    Compaction parts[2];
    for (int i = 0; i < 2; ++i) {
        // Swapping changes the order of processing: part 1 is then compacted first and fills slice
        // 0, the front of the header buffer and the values taken from parts[0] below.
        const int part = swapped ? 1 - i : i;
        const size_t offset = frame.part_offset[part], size = frame.part_size[part];
        // Comparing with what is left behind offset avoids the sum offset + size, which could
        // wrap.
        if (offset > frame.size || size > frame.size - offset)
            return KX_ERROR_JPEG2K_CODESTREAM;
        int status = compact(frame.data + offset, size, header + out.header_used,
                             capacity - out.header_used, parts[i], messages);
        if (status != KX_OK)
            return status;
        // Uses header_used before it grows, as the slice must point to the start of its own
        // header. Word 0 is then set to the part's place in the frame.
        slices[i] = eye_slice(Codestream{frame.data + offset, size}, out.header_used, parts[i]);
        slices[i].words[0] = static_cast<uint32_t>(offset);
        out.header_used += parts[i].used;
    }
    if (!eyes_agree(parts[0].info, parts[1].info, false))
        return KX_ERROR_JPEG2K_CODESTREAM;
    out.info = parts[0].info;
    out.info.flags |= kContainerTwoParts | kFormatStereo;
    out.info.components = 3;
    // The parts are reported as one picture with their heights added: two of 1080 lines give 2160.
    // For this reason eyes_agree() was told not to compare heights.
    out.info.height = parts[0].info.height + parts[1].info.height;
    out.info.tiles_across = out.info.tiles_down = 1;
    // Counted from the start of the part compacted first, not from the start of the frame.
    out.sot_offset = parts[0].sot_offset;
    out.slices = 2;
    return KX_OK;
}

// A table of `count` slice entries of `entry_bytes` from byte `table`,
// each beginning with the 32-bit size of its codestream; the codestreams
// follow the table one after the other. `each(i, entry, offset, size)`
// describes slice i.
template <typename Each>
int slice_table(const ContainerFrame &frame, size_t table, size_t entry_bytes, int count,
                int max_slices, ContainerResult &out, Each &&each)
{
    if (count > max_slices)
        return KX_ERROR_PROGRAM;
    // The first codestream begins where the table ends: three 10-byte entries from byte 6 put it
    // at 36.
    size_t offset = table + entry_bytes * static_cast<size_t>(count);
    if (frame.size < offset)
        return KX_ERROR_JPEG2K_CODESTREAM;
    for (int i = 0; i < count; ++i) {
        const uint8_t *entry = frame.data + table + entry_bytes * static_cast<size_t>(i);
        const size_t size = le32(entry);
        // offset never passes frame.size, so the subtraction is sound. This also gives each() a
        // range that lies within the frame.
        if (size > frame.size - offset)
            return KX_ERROR_JPEG2K_CODESTREAM;
        int status = each(i, entry, offset, size);
        if (status != KX_OK)
            return status;
        offset += size;
    }
    out.slices = count;
    return KX_OK;
}

} // namespace

int parse_container(const ContainerFrame &frame, uint8_t *header, size_t capacity,
                    SliceInfo *slices, int max_slices, ContainerResult &result, Backend backend,
                    const Messages &messages)
{
    // The limit on max_slices protects the local array of kMaxSlices entries, since slice_table()
    // checks its count only against max_slices. Four bytes are needed for the first word and the
    // count in data[3].
    if (!frame.data || !header || max_slices < 0 || max_slices > kMaxSlices ||
        (max_slices > 0 && !slices) || frame.size < 4)
        return KX_ERROR_PROGRAM;
    const uint8_t *data = frame.data;
    const uint32_t first_word = be32(data);
    ContainerResult out;
    SliceInfo described[kMaxSlices];
    int status;

    // The first value is an SOC marker followed by a SIZ marker, the second the length of a JP2
    // signature box. This test must precede the one for a zero first byte, which a JP2 file has as
    // well.
    if (first_word == 0xff4fff51 || first_word == 12) {
        status = parse_codestreams(frame, header, capacity, described, max_slices, out, backend,
                                   messages);
    } else if (backend == Backend::direct && std::memcmp(data, "ZAQ", 3) == 0) {
        // 16-byte entries from byte 16; only described, nothing compacted.
        status = slice_table(frame, 16, 16, data[3], max_slices, out,
                             [&](int i, const uint8_t *entry, size_t offset, size_t size) -> int {
                                 described[i].words[0] = static_cast<uint32_t>(offset);
                                 described[i].words[1] = static_cast<uint32_t>(size);
                                 // Entry words 1 to 3, at bytes 4, 8 and 12, go to slice words 5
                                 // to 7; entry word 0 is the size already stored.
                                 for (int w = 1; w < 4; ++w)
                                     described[i].words[4 + w] = le32(entry + 4 * w);
                                 return KX_OK;
                             });
    } else if (data[0] == 0) {
        // A count of zero is not a container. Other unknown beginnings reach the last branch,
        // where their first byte is taken as a count and one above max_slices is refused. "ZAQ" on
        // the second backend ends that way, as 'Z' is 90.
        status = KX_ERROR_PROGRAM;
    } else {
        // A count byte, the picture size, then 10-byte entries from byte 6;
        // every codestream is compacted behind the previous one.
        status = slice_table(
            frame, 6, 10, data[0], max_slices, out,
            [&](int i, const uint8_t *entry, size_t offset, size_t size) -> int {
                Compaction c;
                // Each header gets the room that the earlier ones left in the shared buffer.
                int compacted = compact(data + offset, size, header + out.header_used,
                                        capacity - out.header_used, c, messages);
                if (compacted != KX_OK)
                    return compacted;
                if (i == 0)
                    out.sot_offset = c.sot_offset;
                described[i] = eye_slice(Codestream{data + offset, size}, out.header_used, c);
                described[i].words[0] = static_cast<uint32_t>(offset);
                described[i].words[5] = le32(entry + 4);
                described[i].words[6] = le16(entry + 8);
                // Must follow eye_slice(), which records the old value as the start of this
                // header.
                out.header_used += c.used;
                return KX_OK;
            });
        if (status == KX_OK) { // the table, and so the picture size, lies within the frame
            // The summary comes from the container's own fields and fixed values; what the
            // compactions found in c.info is not used. The slices are reported as tiles side by
            // side.
            out.info.flags = kFormatFourComponents | kFormatStereo;
            out.info.components = 4;
            out.info.width = le16(data + 2);
            out.info.height = le16(data + 4);
            out.info.tiles_across = data[0];
            out.info.tiles_down = 1;
            out.info.depth = 12;
        }
    }
    if (status != KX_OK)
        return status;
    // Only a complete success reaches the caller's slices and result. The header buffer is written
    // directly, so after a failure it may hold part of the headers.
    std::copy(described, described + out.slices, slices);
    result = out;
    return KX_OK;
}

} // namespace kx::fifo::jp2k
