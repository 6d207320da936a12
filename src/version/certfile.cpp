#include "version/certfile.h"

#include "version/packing.h"
#include "zaqoem/errors.h"

#include <algorithm>

namespace kx::version::cert {

namespace {

bool line_end(char c) { return c == '\n' || c == '\r' || c == '\0'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view next_field(std::string_view &rest)
{
    size_t start = 0;
    while (start < rest.size() && blank(rest[start]))
        ++start;
    size_t stop = start;
    while (stop < rest.size() && !blank(rest[stop]))
        ++stop;
    std::string_view field = rest.substr(start, stop - start);
    rest.remove_prefix(stop);
    return field;
}

// Decimal digits only, at most `limit`.
bool parse_decimal(std::string_view text, uint32_t limit, uint32_t &value)
{
    if (text.empty())
        return false;
    uint64_t sum = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        sum = sum * 10 + static_cast<uint64_t>(c - '0');
        if (sum > limit)
            return false;
    }
    value = static_cast<uint32_t>(sum);
    return true;
}

// Hexadecimal digits, optionally after 0x, fitting 32 bits.
bool parse_hex(std::string_view text, uint32_t &value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return false;
    uint64_t sum = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        sum = sum * 16 + digit;
        if (sum > UINT32_MAX)
            return false;
    }
    value = static_cast<uint32_t>(sum);
    return true;
}

constexpr uint32_t kChipTypeLimit = INT32_MAX;

struct Statement {
    Command command;
    const char *op;   // the operator it takes; NULL for none
    Fault bad_value;  // the fault of a value that does not read
};

constexpr Statement kStatements[] = {
    {Command::card, "=", Fault::bad_card},
    {Command::cardversion, "<=", Fault::bad_version},
    {Command::chiptype, "=", Fault::bad_chiptype},
    {Command::sdk, "=", Fault::bad_version},
    {Command::firmware, "=", Fault::bad_version},
};

bool value_reads(Command command, std::string_view value)
{
    uint32_t number;
    switch (command) {
    case Command::card: return parse_decimal(value, UINT32_MAX, number);
    case Command::chiptype: return parse_decimal(value, kChipTypeLimit, number);
    default: return parse_version(value, number);
    }
}

} // namespace

bool LineReader::next(Line &line)
{
    while (position_ < image_.size() && line_end(image_[position_]))
        ++position_;
    if (position_ >= image_.size())
        return false;
    line.text.clear();
    line.begin = position_;
    for (; position_ < image_.size() && !line_end(image_[position_]); ++position_) {
        char c = image_[position_];
        if (blank(c) && !line.text.empty() && blank(line.text.back()))
            continue;
        line.text.push_back(c);
    }
    line.end = position_;
    return true;
}

Fields fields_of(std::string_view line)
{
    Fields fields;
    fields.command = next_field(line);
    fields.op = next_field(line);
    fields.value = next_field(line);
    return fields;
}

Command command_of(std::string_view field)
{
    static constexpr struct {
        std::string_view name;
        Command command;
    } kNames[] = {
        {"CARD", Command::card},         {"CARDVERSION", Command::cardversion},
        {"CHIPTYPE", Command::chiptype}, {"SDK", Command::sdk},
        {"FIRMWARE", Command::firmware}, {"CARDEND", Command::cardend},
        {"CHECKSUM", Command::checksum},
    };
    if (field.empty())
        return Command::blank;
    if (field.starts_with("//"))
        return Command::comment;
    for (const auto &row : kNames)
        if (row.name == field)
            return row.command;
    return Command::unknown;
}

bool parse_version(std::string_view text, uint32_t &packed)
{
    uint32_t part[4];
    for (size_t i = 0; i < 4; ++i) {
        size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || !parse_decimal(text.substr(0, dot), 255, part[i]))
            return false;
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    packed = KX_VERSION_PACK(part[0], part[1], part[2], part[3]);
    return true;
}

SyntaxError check_syntax(std::string_view image)
{
    LineReader reader(image);
    Line line;
    while (reader.next(line)) {
        Fields fields = fields_of(line.text);
        if (line.text.size() > kLineLimit)
            return {Fault::too_long, std::string(fields.command)};
        Command command = command_of(fields.command);
        if (command == Command::unknown)
            return {Fault::unknown_command, std::string(fields.command)};
        for (const Statement &statement : kStatements) {
            if (statement.command != command)
                continue;
            if (fields.op != statement.op)
                return {Fault::bad_operator, std::string(fields.op)};
            if (!value_reads(command, fields.value))
                return {statement.bad_value, std::string(fields.value)};
        }
    }
    return {};
}

int32_t checksum(std::string_view image)
{
    uint32_t sum = 0; // wraps as the 32-bit sum does
    LineReader reader(image);
    Line line;
    while (reader.next(line)) {
        Command command = command_of(fields_of(line.text).command);
        if (command != Command::sdk && command != Command::firmware &&
            command != Command::cardversion)
            continue;
        for (char c : line.text)
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return static_cast<int32_t>(sum);
}

bool stated_checksum(std::string_view image, uint32_t &value)
{
    bool found = false, readable = false;
    LineReader reader(image);
    Line line;
    while (reader.next(line)) {
        Fields fields = fields_of(line.text);
        if (command_of(fields.command) != Command::checksum)
            continue;
        found = true;
        readable = parse_hex(fields.value, value);
    }
    return found && readable;
}

Required extract(std::string_view image, const Board &board)
{
    constexpr uint32_t kCard = 1, kCardVersion = 2, kChipType = 4, kAll = 7;
    Required required;
    auto empty_list = [&required] {
        required.firmware_count = 0;
        required.firmware_dropped = 0;
    };
    uint32_t state = kAll;
    // A matching condition sets its bit and starts the list afresh; one
    // that does not match clears its bit.
    auto narrow = [&](uint32_t bit, bool match) {
        if (match) {
            state |= bit;
            empty_list();
        } else {
            state &= ~bit;
        }
    };
    LineReader reader(image);
    Line line;
    while (reader.next(line)) {
        Fields fields = fields_of(line.text);
        uint32_t value = 0;
        switch (command_of(fields.command)) {
        case Command::card:
            if (parse_decimal(fields.value, UINT32_MAX, value) && value == board.device_id) {
                state = kAll;
                empty_list();
            } else {
                state = 0;
            }
            break;
        case Command::cardversion:
            if (state & kCard)
                narrow(kCardVersion,
                       parse_version(fields.value, value) && !older(value, board.card_version));
            break;
        case Command::chiptype:
            if ((state & (kCard | kCardVersion)) == (kCard | kCardVersion))
                narrow(kChipType, parse_decimal(fields.value, kChipTypeLimit, value) &&
                                      value == board.chip_type);
            break;
        case Command::sdk:
            if (state == kAll)
                required.sdk = parse_version(fields.value, value) ? value : 0;
            break;
        case Command::firmware:
            if (state != kAll)
                break;
            if (required.firmware_count == kFirmwareSlots) {
                ++required.firmware_dropped;
                break;
            }
            required.firmware[required.firmware_count++] =
                parse_version(fields.value, value) ? value : 0;
            break;
        case Command::cardend: state = kAll; break;
        default: break;
        }
    }
    return required;
}

int verdict(const Required &required, uint32_t current_sdk, uint32_t current_firmware)
{
    if (older(current_sdk, required.sdk))
        return KX_ERROR_DRIVER_MISMATCH;
    const uint32_t *end = required.firmware + required.firmware_count;
    return std::find(required.firmware, end, current_firmware) == end ? KX_ERROR_FIRMWARE : KX_OK;
}

uint32_t recommended(const Required &required, uint32_t current_firmware)
{
    if (required.firmware_count == 0)
        return 0;
    Parts current = unpack(current_firmware);
    const uint32_t *same_minor = nullptr, *same_major = nullptr;
    for (size_t i = 0; i < required.firmware_count; ++i) {
        Parts entry = unpack(required.firmware[i]);
        if (entry.a == current.a && entry.b == current.b)
            same_minor = &required.firmware[i];
        if (entry.a == current.a)
            same_major = &required.firmware[i];
    }
    if (required.firmware_count > 1 && same_minor)
        return *same_minor;
    if (required.firmware_count > 1 && same_major)
        return *same_major;
    return required.firmware[0];
}

} // namespace kx::version::cert
