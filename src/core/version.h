#pragma once
// Release versions as dotted numbers, compared part by part.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zx {

// The pieces between dots, trimmed, that read as unsigned 32-bit decimal
// numbers (an optional leading '+', digits only); the others are dropped.
std::vector<std::uint32_t> versionParts(std::string_view text);

// Part by part from the first; when one list runs out with all equal, the
// longer is newer.  An empty `latest` is never newer.
bool isNewerVersion(std::string_view latest, std::string_view current);

}  // namespace zx
