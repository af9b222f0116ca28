#pragma once
// Opening an address with the system's default handler (browser, mail
// program, telephony program), or a folder with the file manager, by running
// the system opener and reading its exit status.

#include "result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

// Only mailto:, tel:, http:// and https:// addresses, as the link rule allows.
bool isOpenableAddress(std::string_view address);

// Runs `xdg-open address` (macOS: `open address`) and waits for it.  Refuses
// addresses that isOpenableAddress rejects.  Blocks: call it off the main thread.
Result openAddress(const std::string& address);

// Runs the same opener on an existing folder (an absolute path): the
// desktop's file manager shows it.  Blocks as openAddress does.
Result openFolder(const std::filesystem::path& folder);

}  // namespace zx
