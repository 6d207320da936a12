// Builds JPEG2000 codestreams marker by marker for the codestream tests.
#pragma once

#include "fifo/jp2k.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kxtest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void put32(Bytes &b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xffff);
}

inline void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

// One marker segment: 0xFF, the marker, the length field, the body.
inline Bytes segment(uint8_t marker, const Bytes &body)
{
    Bytes b = {0xff, marker};
    put16(b, static_cast<uint32_t>(body.size() + 2));
    append(b, body);
    return b;
}

struct Component {
    uint8_t ssiz = 11; // 12 bits
    uint8_t xr = 1;
    uint8_t yr = 1;
};

struct Siz {
    uint32_t rsiz = 0;
    uint32_t xsiz = 2048, ysiz = 1080;
    uint32_t xosiz = 0, yosiz = 0;
    uint32_t xtsiz = 2048, ytsiz = 1080;
    uint32_t xtosiz = 0, ytosiz = 0;
    std::vector<Component> components = {{}, {}, {}};
};

inline Bytes siz(const Siz &s)
{
    Bytes body;
    put16(body, s.rsiz);
    for (uint32_t v : {s.xsiz, s.ysiz, s.xosiz, s.yosiz, s.xtsiz, s.ytsiz, s.xtosiz, s.ytosiz})
        put32(body, v);
    put16(body, static_cast<uint32_t>(s.components.size()));
    for (const Component &c : s.components)
        body.insert(body.end(), {c.ssiz, c.xr, c.yr});
    return segment(0x51, body);
}

// Scod, progression, layers, the multiple component transform, then five
// decomposition levels and code-block style.
inline Bytes cod(uint8_t mct = 0) { return segment(0x52, {0, 4, 0, 1, mct, 5, 3, 3, 0, 0}); }
inline Bytes qcd() { return segment(0x5c, {0x22, 0x48, 0x50, 0x50}); }
inline Bytes com(const std::string &text)
{
    Bytes body = {0, 1};
    body.insert(body.end(), text.begin(), text.end());
    return segment(0x64, body);
}

// A tile part: SOT (Psot covering SOT, SOD and `data_bytes` of data), SOD,
// the data. `psot` overrides the length field.
inline Bytes tile_part(uint16_t index, size_t data_bytes, int64_t psot = -1)
{
    Bytes b = {0xff, 0x90, 0, 10};
    put16(b, index);
    put32(b, psot >= 0 ? static_cast<uint32_t>(psot) : static_cast<uint32_t>(14 + data_bytes));
    b.push_back(0);
    b.push_back(1);
    b.insert(b.end(), {0xff, 0x93});
    for (size_t i = 0; i < data_bytes; ++i)
        b.push_back(static_cast<uint8_t>(0x10 + i % 0x60)); // never 0xff
    return b;
}

inline const Bytes kSoc = {0xff, 0x4f};
inline const Bytes kEoc = {0xff, 0xd9};

// SOC, SIZ, COD, QCD: the main header the board keeps.
inline Bytes main_header(const Siz &s = {})
{
    Bytes b = kSoc;
    append(b, siz(s));
    append(b, cod());
    append(b, qcd());
    return b;
}

// A JP2 file around `codestream`: signature, file type and header boxes, then
// the codestream box.
inline Bytes jp2_file(const Bytes &codestream)
{
    Bytes b;
    auto box = [&](uint32_t type, const Bytes &content, uint32_t length = 0) {
        put32(b, length ? length : static_cast<uint32_t>(8 + content.size()));
        put32(b, type);
        append(b, content);
    };
    box(0x6a502020, {0x0d, 0x0a, 0x87, 0x0a});
    box(0x66747970, {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    box(0x6a703268, Bytes(37, 0));
    box(0x6a703263, codestream);
    return b;
}

// Collects the messages of the codestream module.
struct MessageLog {
    std::vector<std::string> lines;
    kx::fifo::jp2k::Messages sink()
    {
        return {[](void *context, const char *text) {
                    static_cast<MessageLog *>(context)->lines.push_back(text);
                },
                this};
    }
};

// The compacted-header message of `text`.
inline std::string compact_message(const std::string &text)
{
    return "kx_jp2k_jp2header_compact: " + text;
}

// A whole codestream: the main header, tile parts of the given data sizes,
// EOC.
inline Bytes codestream(const Siz &s = {}, std::initializer_list<size_t> tiles = {8})
{
    Bytes b = main_header(s);
    uint16_t index = 0;
    for (size_t bytes : tiles)
        append(b, tile_part(index++, bytes));
    append(b, kEoc);
    return b;
}

} // namespace kxtest
