#pragma once
// Where the program keeps its files, worked out afresh on every use.

#include <filesystem>
#include <optional>

namespace zx {

// HOME when set and not empty, else the account database's home folder when
// not empty, else nothing.
std::optional<std::filesystem::path> homeFolder();

// The per-user folder `zirvex-phone` (owner-only when created):
//   Linux:  $XDG_DATA_HOME/zirvex-phone, else <home>/.local/share/zirvex-phone
//   macOS:  <home>/Library/Application Support/zirvex-phone
//   no home: ./zirvex-phone
std::filesystem::path dataFolder();

// Creates the data folder and missing parents, and takes from the folder
// itself every permission of group and others (also when it existed).
// Answers errno on failure, 0 on success.
int createDataFolder(const std::filesystem::path& folder);

}  // namespace zx
