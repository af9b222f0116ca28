#pragma once
// A command body's outcome: a JSON value or the exact failure text.
// Exceptions never cross the bridge; this is what does.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace zx {

// Key order matters for the records the page reads (SipCredentials,
// HistoryEntry, UpdateInfo), so every value keeps insertion order.
using Json = nlohmann::ordered_json;

class Result {
public:
    static Result ok(Json value = nullptr) { return Result(true, std::move(value), {}); }
    static Result fail(std::string text) { return Result(false, nullptr, std::move(text)); }

    bool isOk() const { return ok_; }
    const Json& value() const { return value_; }
    const std::string& error() const { return error_; }

private:
    Result(bool ok, Json value, std::string error)
        : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

    bool ok_;
    Json value_;
    std::string error_;
};

// A failure text for a system error number: the system's message, then
// " (os error N)".
std::string osErrorText(int errorNumber);

}  // namespace zx
