/*
 * Downloads a release manifest and turns it into the update answer: a failed download or a body
 * that does not decode ends in an error, while members that are missing or of the wrong type only
 * leave empty texts.
 */
#include "update_check.h"

#include "json_reader.h"
#include "version.h"

namespace zx {

namespace {

// A release manifest is a few hundred bytes.
constexpr std::size_t kMaxBody = 1 << 20;

// The member's text, or empty when it is missing or not a string.
std::string textOf(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(std::string(key));
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Falls back to a shared null value, so lookups can be nested and a missing level ends as an empty
// url. Otherwise the reference points into `object`, which must outlive it.
const Json& memberOf(const Json& object, std::string_view key) {
    static const Json kNothing;
    if (!object.is_object()) return kNothing;
    auto it = object.find(std::string(key));
    return it != object.end() ? *it : kNothing;
}

}  // namespace

Result checkUpdate(std::string_view manifestUrl, std::string_view platformKey, std::string_view currentVersion,
                   HttpOptions http) {
    http.maxBody = kMaxBody;
    HttpResponse response = httpsGet(std::string(manifestUrl), http);
    if (!response.ok()) return Result::fail(response.error);
    JsonDecoded manifest = decodeJsonValue(response.body);
    if (!manifest.ok()) return Result::fail("error decoding response body: " + manifest.fault);

    const std::string latest = textOf(manifest.value, "version");
    Json info = Json::object();
    // A manifest without a version gives an empty `latest`, which is never newer, so this is then
    // false.
    info["available"] = isNewerVersion(latest, currentVersion);
    info["current"] = std::string(currentVersion);
    info["latest"] = latest;
    info["url"] = textOf(memberOf(memberOf(manifest.value, "platforms"), platformKey), "url");
    info["notes"] = textOf(manifest.value, "notes");
    return Result::ok(std::move(info));
}

}  // namespace zx
