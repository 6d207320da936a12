// Certification files: a text that names, per board type, the required
// driver version and the certified firmware versions. This module reads
// one from memory: its lines, their syntax, its checksum and what it
// requires of a given board. Any byte content gets an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::version::cert {

// The longest statement line, white space collapsed.
constexpr size_t kLineLimit = 123;
// Certified firmware versions a section can list; further ones are dropped.
constexpr size_t kFirmwareSlots = 8;

// One line as read: white space runs collapsed to their first character,
// no line-end characters. `begin` and `end` delimit it in the image.
struct Line {
    std::string text;
    size_t begin = 0;
    size_t end = 0;
};

// Lines end at a line feed, a carriage return or a NUL; runs of them
// between lines are skipped, so there are no empty lines.
class LineReader {
public:
    explicit LineReader(std::string_view image) : image_(image) {}
    bool next(Line &line);

private:
    std::string_view image_;
    size_t position_ = 0;
};

enum class Command {
    blank,
    comment,
    card,
    cardversion,
    chiptype,
    sdk,
    firmware,
    cardend,
    checksum,
    unknown
};

// The fields of a line, separated by blanks or tabs.
struct Fields {
    std::string_view command, op, value;
};
Fields fields_of(std::string_view line);
Command command_of(std::string_view field);

enum class Fault {
    none,
    too_long,
    bad_operator,
    bad_version,
    bad_card,
    bad_chiptype,
    unknown_command
};

struct SyntaxError {
    Fault fault = Fault::none;
    std::string field; // the offending field (the command for unknown ones)
};

// Checks every line up to the first bad one.
SyntaxError check_syntax(std::string_view image);

// The sum of the characters, each a signed byte, of every SDK, FIRMWARE and
// CARDVERSION line as read.
int32_t checksum(std::string_view image);

// The value of the last CHECKSUM line (hexadecimal); false when there is
// none or its value is not a number.
bool stated_checksum(std::string_view image, uint32_t &value);

// The board a file is evaluated for.
struct Board {
    uint32_t device_id = 0;
    uint32_t card_version = 0; // driver-packed
    uint32_t chip_type = 0;
};

// What a file requires of a board.
struct Required {
    uint32_t sdk = 0; // driver-packed; 0 when no statement applies
    uint32_t firmware[kFirmwareSlots] = {};
    size_t firmware_count = 0;
    size_t firmware_dropped = 0; // applicable FIRMWARE lines beyond the slots
};

Required extract(std::string_view image, const Board &board);

// 0 when certified, KX_ERROR_DRIVER_MISMATCH when the driver is older than
// required, KX_ERROR_FIRMWARE when the firmware is not listed.
int verdict(const Required &required, uint32_t current_sdk, uint32_t current_firmware);

// The listed firmware that suits the current one best; 0 for an empty list.
uint32_t recommended(const Required &required, uint32_t current_firmware);

// Reads a.b.c.d, each part decimal from 0 to 255, into a driver-packed word.
bool parse_version(std::string_view text, uint32_t &packed);

} // namespace kx::version::cert
