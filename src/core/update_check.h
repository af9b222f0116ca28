#pragma once
// The release check against the manifest, and the way to the download page.

#include "http_client.h"
#include "result.h"

#include <chrono>
#include <string_view>

namespace zx {

// The check gives up on a manifest server after this long.
inline constexpr std::chrono::seconds kUpdateTimeLimit{30};

// Fetches the manifest over HTTPS with `http` (its roots, its time limit:
// kUpdateTimeLimit in the program, its cancel flag) and answers UpdateInfo
// {available, current, latest, url, notes}; `url` comes from the manifest's
// platforms entry under `platformKey`.  Failure texts name the kind of
// failure and never hold the manifest address, which carries an access token.
Result checkUpdate(std::string_view manifestUrl, std::string_view platformKey, std::string_view currentVersion,
                   HttpOptions http);

}  // namespace zx
