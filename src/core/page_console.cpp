/*
 * Maps a page message's level to spdlog's, after first testing the text for one known report about
 * a refused source, which becomes debug whatever level it came with.
 */
#include "page_console.h"

namespace zx {

namespace {

constexpr std::string_view kRefusedStunStart =
    "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: '";
constexpr std::string_view kRefusedStunEnd = "'. It will be ignored.";

bool isRefusedStunSource(std::string_view message) {
    // Keeps the length subtraction below from wrapping and leaves at least one character between
    // the two fixed parts.
    if (message.size() <= kRefusedStunStart.size() + kRefusedStunEnd.size()) return false;
    if (!message.starts_with(kRefusedStunStart) || !message.ends_with(kRefusedStunEnd)) return false;
    // One source only: the address between the quotes.
    const std::string_view address = message.substr(
        kRefusedStunStart.size(), message.size() - kRefusedStunStart.size() - kRefusedStunEnd.size());
    if (address.find_first_of("' ") != std::string_view::npos) return false;
    for (std::string_view scheme : {"stun:", "turn:", "turns:"}) {
        // A bare scheme does not count: "stun:" has 5 characters, so the address needs at least 6.
        if (address.starts_with(scheme)) return address.size() > scheme.size();
    }
    return false;
}

}  // namespace

spdlog::level::level_enum pageConsoleLevel(ConsoleLevel level, std::string_view message) {
    if (isRefusedStunSource(message)) return spdlog::level::debug;
    switch (level) {
        case ConsoleLevel::Info: return spdlog::level::info;
        case ConsoleLevel::Warning: return spdlog::level::warn;
        case ConsoleLevel::Error: return spdlog::level::err;
    }
    // Reached only by a value outside the enumerators, which is logged as an error.
    return spdlog::level::err;
}

}  // namespace zx
