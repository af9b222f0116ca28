#pragma once
// The level a console message of the page is logged at.

#include <spdlog/common.h>

#include <string_view>

namespace zx {

enum class ConsoleLevel { Info, Warning, Error };

// The message's own level, but for the one the web engine reports on every
// start: it refuses the STUN and TURN servers' "stun:", "turn:" and "turns:" sources in the policy's
// connect-src, which the policy names anyway (for engines that do enforce
// them).  That one is a debug record, so that a normal start is silent.
spdlog::level::level_enum pageConsoleLevel(ConsoleLevel level, std::string_view message);

}  // namespace zx
