// The JSON objects kxctl prints with --json: one object on one line, member
// names in snake_case, numbers as numbers, timecodes and versions as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxctl {

class JsonObject {
public:
    JsonObject &add(const char *name, long long value);
    JsonObject &add(const char *name, unsigned long long value);
    JsonObject &add(const char *name, int value) { return add(name, static_cast<long long>(value)); }
    JsonObject &add(const char *name, unsigned value) { return add(name, static_cast<unsigned long long>(value)); }
    JsonObject &add(const char *name, double value);
    JsonObject &add(const char *name, bool value);
    JsonObject &add(const char *name, const std::string &value);
    JsonObject &add(const char *name, const char *value) { return add(name, std::string(value)); }
    JsonObject &add(const char *name, const JsonObject &value);
    JsonObject &add(const char *name, const std::vector<JsonObject> &values);
    std::string text() const { return "{" + members_ + "}"; }
    // Prints the object and a line feed on standard output.
    void print() const;

private:
    JsonObject &member(const char *name, const std::string &json);
    std::string members_;
};

// `text` as a JSON string, quotes included.
std::string json_string(const std::string &text);

// Removes `flag` from the arguments wherever it stands; whether it was there.
bool take_flag(int &argc, char **argv, const char *flag);

} // namespace kxctl
