#pragma once
// Which downloads the host saves, and under what name: the page's contacts
// exports only (a plain file name ending in ".vcf"), never over a file that
// is already there.

#include <filesystem>
#include <optional>
#include <string>

namespace zx {

// A file name of one part (no folder, no leading dot), valid UTF-8 without
// control characters, ending in ".vcf".
bool isContactsExportName(const std::string& name);

// `name` in `folder` when nothing is there (not even a dangling link), else
// the first free "stem (1).vcf", "stem (2).vcf", ...; nothing when none of
// the first thousand is free.  `name` passed isContactsExportName.
std::optional<std::filesystem::path> freeDownloadPath(const std::filesystem::path& folder, const std::string& name);

}  // namespace zx
