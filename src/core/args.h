#pragma once
// Decoding of a command's named arguments, with the bridge's failure texts:
//   invalid args `key` for command `name`: <reason>
// where the reason names a missing key or describes a type mismatch the way
// a strict JSON decoder does.

#include "result.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zx {

// Thrown by Args while decoding; the dispatcher turns it into a failed Result
// before the command body has done anything.
class ArgumentError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Args {
public:
    // `object` is the page's arguments; anything but an object holds no keys.
    Args(std::string command, Json object);

    std::string string(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    bool boolean(const std::string& key) const;
    // A JSON array or object, for the command to read further.
    const Json& array(const std::string& key) const;
    const Json& object(const std::string& key) const;
    // A key the page may leave out: `fallback` when it is absent.
    bool optionalBoolean(const std::string& key, bool fallback) const;
    std::int64_t optionalInteger(const std::string& key, std::int64_t fallback) const;
    std::optional<std::string> optionalString(const std::string& key) const;
    // For a value of the right type that still cannot be used: the same
    // failure text, with `reason`.
    [[noreturn]] void refuse(const std::string& key, const std::string& reason) const { fail(key, reason); }

private:
    const Json& require(const std::string& key) const;
    [[noreturn]] void mismatch(const std::string& key, const Json& value, const char* expected) const;
    [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

    std::string command_;
    Json object_;
};

// How a decoder names an unexpected JSON value, e.g. "floating point `12.5`".
std::string describeJsonValue(const Json& value);

}  // namespace zx
