#include "json.h"

#include <cstdio>
#include <cstring>

namespace kxctl {

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

JsonObject &JsonObject::member(const char *name, const std::string &json)
{
    members_ += (members_.empty() ? "" : ",") + json_string(name) + ":" + json;
    return *this;
}

JsonObject &JsonObject::add(const char *name, long long value) { return member(name, std::to_string(value)); }
JsonObject &JsonObject::add(const char *name, unsigned long long value) { return member(name, std::to_string(value)); }

JsonObject &JsonObject::add(const char *name, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return member(name, text);
}

JsonObject &JsonObject::add(const char *name, bool value) { return member(name, value ? "true" : "false"); }
JsonObject &JsonObject::add(const char *name, const std::string &value) { return member(name, json_string(value)); }
JsonObject &JsonObject::add(const char *name, const JsonObject &value) { return member(name, value.text()); }

JsonObject &JsonObject::add(const char *name, const std::vector<JsonObject> &values)
{
    std::string list;
    for (const JsonObject &value : values)
        list += (list.empty() ? "" : ",") + value.text();
    return member(name, "[" + list + "]");
}

void JsonObject::print() const { std::printf("%s\n", text().c_str()); }

bool take_flag(int &argc, char **argv, const char *flag)
{
    bool found = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], flag) == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

} // namespace kxctl
