// The FIFO requests as the library and the driver both speak them: the
// sub-codes of the FIFO command (54) and their words, the status (55),
// configuration (60) and buffer-part (107) blocks, the tagged info block
// beside each buffer, the ANC packet list and the JPEG2000 encoder block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::fifo::protocol {

// Every FIFO request names its jack in word 4.
constexpr size_t kJackWord = 4;

// The FIFO command: one block of kFifoBytes for every sub-code, the
// sub-code in word 5; arguments and answers from word 6 on.
constexpr size_t kFifoBytes = 64;
constexpr size_t kSubcodeWord = 5;

constexpr uint32_t kGetBuffer = 1;
constexpr uint32_t kPutBuffer = 2;
constexpr uint32_t kCreate = 3;
constexpr uint32_t kReset = 4;
constexpr uint32_t kClose = 5;
constexpr uint32_t kWait = 6;
constexpr uint32_t kVsyncWait = 7;
constexpr uint32_t kStart = 8;
constexpr uint32_t kStop = 9;
constexpr uint32_t kFlagBase = 11;
constexpr uint32_t kCurrentTick = 12;
constexpr uint32_t kSanityCheck = 13;
constexpr uint32_t kSanityLevel = 14;
constexpr uint32_t kAncLayout = 16;
constexpr uint32_t kMemoryMode = 17; // a card-wide setting: runs under the general lock

// kGetBuffer sends the tick asked for, the getbuffer flags and the ticks of
// field 1 and field 2; it answers the buffer's index, the audio bytes per
// stream of field 1 and field 2, the buffer's tick (an input's capture
// tick) and the board's tick now.
constexpr size_t kGetWhen = 6, kGetFlags = 7, kGetFieldTick1 = 8, kGetFieldTick2 = 9;
constexpr size_t kGetIndex = 6, kGetAudio1 = 8, kGetAudio2 = 9, kGetBufferTick = 10, kGetNow = 11;

// kPutBuffer sends the buffer's index (word 7 stays 0), the audio bytes per
// stream of field 1 and field 2 (0: as handed out), the storage word, the
// raster (xsize << 16 | ysize), and storage words 3 << 16 | 4, 6 << 16 | 5,
// 8 (low byte) and 9; it answers the tick the buffer plays or was captured
// at with its clock, and the board's tick now.
constexpr size_t kPutIndex = 6, kPutAudio1 = 8, kPutAudio2 = 9, kPutStorage = 10, kPutRaster = 11,
                 kPutStorage34 = 12, kPutStorage65 = 13, kPutStorage8 = 14, kPutStorage9 = 15;
constexpr size_t kPutNow = 11;

// The answer of kPutBuffer, kStart and kStop: a field tick and its 64-bit
// clock in microseconds, high word first.
constexpr size_t kTickWord = 8, kClockHighWord = 9, kClockLowWord = 10;

// kCreate sends the shared flag, the buffers asked for (answered: the
// buffers granted) and the transfer mode.
constexpr size_t kCreateShared = 6, kCreateBuffers = 7, kCreateMode = 8;
// kFlagBase sends the flag base of the next FIFO on the jack.
constexpr size_t kFlagBaseWord = 6;
// kStop sends the stop flags.
constexpr size_t kStopFlags = 6;
// kCurrentTick sends the getbuffer flags; it answers the tick the next
// buffer would get.
constexpr size_t kCurrentFlags = 7, kCurrentTickWord = 8;
// kSanityLevel sends the level and its version.
constexpr size_t kSanityLevelWord = 6, kSanityVersionWord = 7;
// kAncLayout sends the field and the entry; it answers the entry's first
// line, HANC and VANC bytes per line and its repeat count (0 ends the walk).
constexpr size_t kLayoutField = 6, kLayoutEntry = 7, kLayoutLine = 8, kLayoutHanc = 9,
                 kLayoutVanc = 10, kLayoutRepeat = 11;
// kMemoryMode sends the mode and the size; the mode reads back as
// KX_QUERY_FIFO_MEMORYMODE. Modes 1 and 2 send a frame's rim transfer in its
// info block; mode 2 refuses video by DMA and moves no ancillary parts.
constexpr size_t kMemoryModeWord = 6, kMemorySizeWord = 7;
constexpr uint32_t kMemoryModeRim = 1, kMemoryModeNoDma = 2, kMemoryModes = 3;

// The FIFO's own transfers (command 77, posted by putbuffer and getbuffer
// in DMA mode) carry form words of their own, not the KX_DMA_* forms of
// kx_memory_dma: kDmaPlainForm moves the entry's bytes as they lie,
// kDmaRectangleForm the FIFO's DMA rectangle (request words 10-14:
// lineoffset, xoffset, yoffset, xsize, ysize) of the video part the entry
// goes to. The rectangle is in pixels and lines of the FIFO's raster, a
// negative ysize bottom-up; in host memory its lines lie lineoffset bytes
// apart (0: packed). Entries outside the video parts move as they lie.
constexpr uint32_t kDmaPlainForm = 1, kDmaRectangleForm = 4;

// The FIFO status command: the answer in words 5-21.
constexpr size_t kStatusBytes = 108;
constexpr size_t kStatusDropped = 5;    // frames dropped, repeats included
constexpr size_t kStatusBuffers = 6;    // buffers of the ring
constexpr size_t kStatusAvailable = 7;  // buffers the application can get now
constexpr size_t kStatusWaiting = 8;    // output: queued to play; input: filled, not yet taken
constexpr size_t kStatusTick = 9;       // the board's tick now
constexpr size_t kStatusRunning = 10;   // 1 while the FIFO runs
constexpr size_t kStatusFrames = 11;    // frames played or captured
constexpr size_t kStatusStartTick = 12; // the tick it started at
constexpr size_t kStatusLastTick = 13;  // the last frame tick handled
constexpr size_t kStatusSignal = 14;    // 1: an output, or an input with a signal
constexpr size_t kStatusHeld = 15;      // buffers the application holds
constexpr size_t kStatusOnAir = 16;     // output buffers on air
constexpr size_t kStatusTimecode = 17;  // the last LTC played or captured
constexpr size_t kStatusMismatch = 18;  // input: what arrives is of another raster
constexpr size_t kStatusFields = 19;    // fields per frame
constexpr size_t kStatusOutput = 20;    // 1 for an output
constexpr size_t kStatusRepeated = 21;  // the repeats among the drops

// The FIFO configuration command: the answer the audio bytes of a buffer
// (all streams), its video bytes, the ring's buffers, the bytes from one
// buffer to the next and the video bytes of field 1.
constexpr size_t kConfigBytes = 96;
constexpr size_t kConfigAudioBytes = 5, kConfigVideoBytes = 6, kConfigBuffers = 7,
                 kConfigStride = 8, kConfigField1Bytes = 9;

// The buffer-part command: where one part of a buffer lies. It sends the
// jack, the part code, the buffer's index and the flag base (for kPartAudio
// the audio stream); it answers the board offsets of halves A and B (field
// 1 and field 2 where a part has two) and their sizes.
constexpr size_t kPartBytes = 48;
constexpr size_t kPartCode = 5, kPartIndex = 6, kPartArgument = 7;
constexpr size_t kPartOffsetA = 8, kPartOffsetB = 9, kPartSizeA = 10, kPartSizeB = 11;

// The audio streams a buffer may carry: the streams kPartAudio describes.
constexpr uint32_t kAudioStreams = 8;

constexpr uint32_t kPartInfo = 0;    // the tagged info blocks
constexpr uint32_t kPartAncList = 1; // the ANC packet list
constexpr uint32_t kPartAudio = 2;   // one audio stream
constexpr uint32_t kPartVideo = 3;   // video pair 1 (link 1)
constexpr uint32_t kPartMatrix = 4;  // the colour-matrix descriptor
constexpr uint32_t kPartVideo2 = 5;  // video pair 2
constexpr uint32_t kPartAncRaw = 6;  // the raw ancillary part of each field
constexpr uint32_t kPartLut = 7;     // the look-up-table descriptor
constexpr uint32_t kPartVideo3 = 8;  // video pair 3
constexpr uint32_t kPartVideo4 = 9;  // video pair 4

// The descriptor parts of a buffer, in the order both sides keep them.
enum DescriptorKind { kDescriptorAncList, kDescriptorLut, kDescriptorMatrix, kDescriptorKinds };
constexpr uint32_t kDescriptorParts[kDescriptorKinds] = {kPartAncList, kPartLut, kPartMatrix};

// The tagged info block: the marker word, then items (a tag word and its
// payload), ended by a zero word. A tag's low 24 bits are three letters
// (the first in the lowest byte), its top 8 bits the payload length in
// bytes.
constexpr uint32_t kInfoMarker = 0xFEEDF00Du;
constexpr uint32_t kTagLetters = 0x00ffffffu;

constexpr uint32_t info_tag(const char (&letters)[4], uint32_t bytes)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 | bytes << 24;
}
constexpr uint32_t tag_letters(uint32_t tag) { return tag & kTagLetters; }
constexpr uint32_t tag_bytes(uint32_t tag) { return tag >> 24; }
// Payload words of an item: its length byte in whole words.
constexpr uint32_t tag_words(uint32_t tag) { return (tag_bytes(tag) + 3) / 4; }

// Timecodes and their user bits: LTC, VITC, VITC of field 2, VTR.
constexpr uint32_t kTagLtc = info_tag("LTC", 4), kTagLtu = info_tag("LTU", 4);
constexpr uint32_t kTagVtc = info_tag("VTC", 4), kTagVtu = info_tag("VTU", 4);
constexpr uint32_t kTagVtd = info_tag("VTD", 4), kTagVtv = info_tag("VTV", 4);
constexpr uint32_t kTagVrc = info_tag("VRC", 4), kTagVru = info_tag("VRU", 4);
// VTR tick, VTR status words (4, 8 or 12 bytes: info, info2, info3) and
// the VTR extension.
constexpr uint32_t kTagVrt = info_tag("VRT", 4), kTagVri = info_tag("VRI", 12),
                   kTagVrx = info_tag("VRX", 20);
// The buffer's field tick and its clock (high, low).
constexpr uint32_t kTagTck = info_tag("TCK", 4), kTagCpu = info_tag("CPU", 8);
constexpr uint32_t kTagGpi = info_tag("GPI", 4), kTagCau = info_tag("CAU", 8);
// Two words each, field 1 then field 2: digital VITC and its user bits,
// DLTC, film and production timecodes, active format descriptions.
constexpr uint32_t kTagDvt = info_tag("DVT", 8), kTagDvu = info_tag("DVU", 8),
                   kTagDlt = info_tag("DLT", 8);
constexpr uint32_t kTagFld = info_tag("FLD", 8), kTagFle = info_tag("FLE", 8);
constexpr uint32_t kTagFlp = info_tag("FLP", 8), kTagFlq = info_tag("FLQ", 8);
constexpr uint32_t kTagAfd = info_tag("AFD", 8), kTagAfe = info_tag("AFE", 8);
constexpr uint32_t kTagAfp = info_tag("AFP", 8), kTagAfq = info_tag("AFQ", 8);
// Closed captions of field 1 and field 2.
constexpr uint32_t kTagCc1 = info_tag("CC1", 4), kTagCc2 = info_tag("CC2", 4);
// The frame lacks audio; the rim transfer (host address, size, storage
// word 9); the masked audio channels (two bits a channel).
constexpr uint32_t kTagAcr = info_tag("ACR", 4), kTagRim = info_tag("RIM", 12),
                   kTagAcl = info_tag("ACL", 4);
// A raw ANC block: its byte count, then the bytes padded to whole words;
// the length byte varies with the block.
constexpr uint32_t kTagAnc = info_tag("ANC", 0);
// A chain to a second block: four words, the last the block's offset.
constexpr uint32_t kTagDua = info_tag("DUA", 16);

// The ANC packet list of a buffer (part kPartAncList): word 0 reserved,
// items from word 1 on, a zero word ends it. Every item is 1 + ceil(n / 4)
// words long, n its top byte, so markers and packets are skipped alike.
constexpr uint32_t kAncListStart = 1;
constexpr uint32_t anc_item_words(uint32_t word) { return 1 + ((word >> 24) + 3) / 4; }
// Field markers (the line base becomes 0) and the line-base marker, whose
// next word is the new base.
constexpr uint32_t kAncField1Marker = 0x00464E41u;
constexpr uint32_t kAncField2Marker = 0x00474E41u;
constexpr uint32_t kAncLineBaseMarker = 0x044C4E41u;

// The JPEG2000 encoder parameters: a block of kEncodeBytes whose words
// from kEncodeFirstWord on are the parameters, the jack among them, and
// from kEncodeComponentWord on one run of kEncodeComponentWords a component.
constexpr size_t kEncodeBytes = 732;
constexpr size_t kEncodeFirstWord = 4;
constexpr size_t kEncodeJackWord = 17;
constexpr size_t kEncodeComponentWord = 18, kEncodeComponentWords = 55;

// The audio channel's requests (command::audio), one block of
// kAudioBytes each. The sample moves send the host address (low, high), its
// bytes, the samples per channel and the channels; an option request the
// option and its value (the answer's value for a get); the input requests
// the input; the sync pattern its count and its values. The DMA address
// request sends the samples per channel, the channels and a value, and
// answers the address, its bytes and an information word.
namespace audio {
constexpr size_t kAudioBytes = 64;
constexpr size_t kAddressLow = 4, kAddressHigh = 5, kSize = 6, kSamplesPerChannel = 7,
                 kChannels = 8;
constexpr size_t kOption = 4, kOptionValue = 5;
constexpr size_t kInput = 4;
constexpr size_t kPatternCount = 4, kPatternFirst = 5;
constexpr size_t kDmaSamplesPerChannel = 6, kDmaChannels = 7, kDmaValue = 8, kDmaAddressLow = 4,
                 kDmaAddressHigh = 5, kDmaSize = 9, kDmaInfo = 10;
} // namespace audio

} // namespace kx::fifo::protocol
