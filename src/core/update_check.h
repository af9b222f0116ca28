#pragma once
// The release check against the manifest, and the way to the download page.

#include "result.h"

#include <string_view>

namespace zx {

// Fetches the manifest (HTTPS trusting `caPem`, at most 30 seconds) and
// answers UpdateInfo {available, current, latest, url, notes}; `url` comes
// from the manifest's platforms entry under `platformKey`.  Failure texts
// name the kind of failure and never hold the manifest address, which
// carries an access token.
Result checkUpdate(std::string_view manifestUrl, std::string_view platformKey, std::string_view currentVersion,
                   std::string_view caPem);

}  // namespace zx
