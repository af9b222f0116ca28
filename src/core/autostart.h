#pragma once
// Starting the phone at login: the XDG autostart entry
// `com.zirvex.phone.desktop`, which starts the running program in the
// background (`--background`).

#include "result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zx {

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// <home>/.config/autostart; nothing without a home.
std::optional<std::filesystem::path> autostartFolder();

// The entry's text for `program`; nothing when the path cannot go in a
// desktop entry (not absolute, not UTF-8, a control character).
std::optional<std::string> autostartEntry(const std::filesystem::path& program);

// Writes the entry into `folder` (made owner-only where missing) or removes
// it; removing a missing entry is no error.  The failure text names what
// could not be done.
Result setStartAtLogin(const std::optional<std::filesystem::path>& folder, const std::filesystem::path& program,
                       bool on);

}  // namespace zx
