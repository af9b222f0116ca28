/*
 * Reads a command's arguments from a JSON object with strict types. Each typed getter finds its
 * key through require() and then checks the value's type; the optional ones test for the key first
 * and then use the same getter. A missing key, a wrong type or an integer out of range ends in
 * fail(), which throws ArgumentError. Nothing is converted: the number 1 is not a boolean and "5"
 * is not an integer.
 */
#include "args.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zx {

Args::Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

// The reference points into object_, so it, like what array() and object() return, is valid only
// while this Args lives. Arguments that are not an object are reported as a missing key.
const Json& Args::require(const std::string& key) const {
    if (object_.is_object()) {
        auto it = object_.find(key);
        if (it != object_.end()) return *it;
    }
    fail(key, "command " + command_ + " missing required key " + key);
}

std::string Args::string(const std::string& key) const {
    const Json& v = require(key);
    if (!v.is_string()) mismatch(key, v, "a string");
    return v.get<std::string>();
}

std::int64_t Args::integer(const std::string& key) const {
    const Json& v = require(key);
    // Unsigned values come first because is_number_integer() is true for them too.
    // 9223372036854775807 passes; 9223372036854775808 does not fit the signed type and is refused.
    if (v.is_number_integer() && v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "invalid value: integer `" + std::to_string(u) + "`, expected i64");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    mismatch(key, v, "i64");
}

bool Args::boolean(const std::string& key) const {
    const Json& v = require(key);
    if (!v.is_boolean()) mismatch(key, v, "a boolean");
    return v.get<bool>();
}

const Json& Args::array(const std::string& key) const {
    const Json& v = require(key);
    if (!v.is_array()) mismatch(key, v, "a sequence");
    return v;
}

const Json& Args::object(const std::string& key) const {
    const Json& v = require(key);
    if (!v.is_object()) mismatch(key, v, "a map");
    return v;
}

// The fallback stands for an absent key only: a key present with null goes on to boolean() and
// throws.
bool Args::optionalBoolean(const std::string& key, bool fallback) const {
    if (!object_.is_object() || !object_.contains(key)) return fallback;
    return boolean(key);
}

std::int64_t Args::optionalInteger(const std::string& key, std::int64_t fallback) const {
    if (!object_.is_object() || !object_.contains(key)) return fallback;
    return integer(key);
}

std::optional<std::string> Args::optionalString(const std::string& key) const {
    if (!object_.is_object() || !object_.contains(key)) return std::nullopt;
    return string(key);
}

void Args::mismatch(const std::string& key, const Json& value, const char* expected) const {
    fail(key, "invalid type: " + describeJsonValue(value) + ", expected " + expected);
}

void Args::fail(const std::string& key, const std::string& reason) const {
    throw ArgumentError("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

namespace {

// Shortest text that reads back as the same double, always with a decimal
// point or exponent so that it reads as a float.
std::string floatText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    // 17 significant digits are enough for every finite double to read back exactly. 2.5 stops at
    // precision 2, 100.0 at precision 1 as "1e+02"; 3.0 gives "3", which gets its ".0" below.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string text = buf;
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describeJsonValue(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + floatText(value.get<double>()) + "`";
        // dump() adds the quotes and escapes control characters, so the value stays on one line of
        // the message.
        case Json::value_t::string: return "string " + Json(value.get<std::string>()).dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace zx
