#include "version/certfile.h"

#include "text/hex.h"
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

// A number as scanf reads it with %d or %x: optional white space and sign,
// for base 16 an optional 0x, then at least one digit. The magnitude
// saturates beyond 32 bits so that no value can wrap into range.
struct Number {
    bool negative = false;
    uint64_t magnitude = 0;
};

constexpr uint64_t kSaturated = uint64_t{1} << 33;

bool scan_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool scan_number(std::string_view text, size_t &at, int base, Number &number)
{
    size_t i = at;
    while (i < text.size() && scan_space(text[i]))
        ++i;
    number = {};
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        number.negative = text[i++] == '-';
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && text::hex_digit(text[i + 2]) >= 0)
        i += 2;
    size_t first = i;
    for (int digit; i < text.size() && (digit = text::hex_digit(text[i])) >= 0 && digit < base; ++i)
        number.magnitude =
            std::min(number.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit),
                     kSaturated);
    if (i == first)
        return false;
    at = i;
    return true;
}

// Reads up to `wanted` numbers separated by dots, as scanf does with
// "%d.%d..." (base 10) or "%x.%x..." (base 16); returns how many it read.
size_t scan_numbers(std::string_view text, int base, size_t wanted, Number *numbers)
{
    size_t at = 0, count = 0;
    for (; count < wanted; ++count) {
        if (count > 0) {
            if (at >= text.size() || text[at] != '.')
                break;
            ++at;
        }
        if (!scan_number(text, at, base, numbers[count]))
            break;
    }
    return count;
}

// A decimal value as an int; false when it does not read or does not fit.
bool read_int(std::string_view text, int32_t &value)
{
    Number number;
    if (scan_numbers(text, 10, 1, &number) != 1)
        return false;
    uint64_t limit = number.negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (number.magnitude > limit)
        return false;
    int64_t signed_value = static_cast<int64_t>(number.magnitude);
    value = static_cast<int32_t>(number.negative ? -signed_value : signed_value);
    return true;
}

// "%d.%d.%d.%d" packed; false unless four numbers from 0 to 255 read.
bool read_version(std::string_view text, uint32_t &packed)
{
    Number part[4];
    if (scan_numbers(text, 10, 4, part) != 4)
        return false;
    for (const Number &p : part)
        if ((p.negative && p.magnitude != 0) || p.magnitude > 0xff)
            return false;
    packed =
        KX_VERSION_PACK(part[0].magnitude, part[1].magnitude, part[2].magnitude, part[3].magnitude);
    return true;
}

struct Statement {
    Command command;
    const char *op;  // the operator it takes
    int base;        // of its numbers in the syntax check
    size_t numbers;  // how many its value must yield
    Fault bad_value; // the fault of a value that does not
};

// The syntax check takes hexadecimal digits even where the values are
// later read as decimal.
constexpr Statement kStatements[] = {
    {Command::card, "=", 16, 1, Fault::bad_card},
    {Command::cardversion, "<=", 16, 4, Fault::bad_version},
    {Command::chiptype, "=", 10, 1, Fault::bad_chiptype},
    {Command::sdk, "=", 16, 4, Fault::bad_version},
    {Command::firmware, "=", 16, 4, Fault::bad_version},
};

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
            Number numbers[4];
            if (scan_numbers(fields.value, statement.base, statement.numbers, numbers) !=
                statement.numbers)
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
        Number number;
        readable =
            scan_numbers(fields.value, 16, 1, &number) == 1 && number.magnitude <= UINT32_MAX;
        if (readable)
            value = number.negative ? 0u - static_cast<uint32_t>(number.magnitude)
                                    : static_cast<uint32_t>(number.magnitude);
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
        int32_t number = 0;
        switch (command_of(fields.command)) {
        case Command::card:
            if (read_int(fields.value, number) &&
                static_cast<uint32_t>(number) == board.device_id) {
                state = kAll;
                empty_list();
            } else {
                state = 0;
            }
            break;
        case Command::cardversion:
            if (state & kCard)
                narrow(kCardVersion,
                       read_version(fields.value, value) && !older(value, board.card_version));
            break;
        case Command::chiptype:
            if ((state & (kCard | kCardVersion)) == (kCard | kCardVersion))
                narrow(kChipType, read_int(fields.value, number) &&
                                      static_cast<uint32_t>(number) == board.chip_type);
            break;
        case Command::sdk:
            if (state == kAll)
                required.sdk = read_version(fields.value, value) ? value : 0;
            break;
        case Command::firmware:
            if (state != kAll)
                break;
            if (required.firmware_count == kFirmwareSlots) {
                ++required.firmware_dropped;
                break;
            }
            required.firmware[required.firmware_count++] =
                read_version(fields.value, value) ? value : 0;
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
