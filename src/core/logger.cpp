/*
 * Turns a filter text into log levels and hands out named loggers that write to standard error.
 * The filter and the sink live in one state behind a mutex: startLogger fills both, and logger
 * reads them when it first makes a target. A logger's level and sink are therefore settled at
 * creation, so one made before startLogger keeps the default level and the earlier sink.
 */
#include "logger.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace zx {

namespace {

// The match is exact and case-sensitive: "Debug" and "warning" both give nothing.
std::optional<spdlog::level::level_enum> readLevel(std::string_view word) {
    static const std::pair<std::string_view, spdlog::level::level_enum> levels[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off},
    };
    for (const auto& [name, level] : levels)
        if (word == name) return level;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct LoggerState {
    std::mutex mutex;
    LogFilter filter;
    spdlog::sink_ptr sink;
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

}  // namespace

// Parts are read from left to right, so a later bare level or a repeated target replaces the
// earlier one. For example, "error,bundle=debug,qt=loud" sets the general level to err and bundle
// to debug, and lists "qt=loud" as unreadable. Empty parts, as in "error,,", are passed over
// silently.
LogFilter parseLogFilter(std::string_view text) {
    LogFilter filter;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = readLevel(part)) filter.level = *level;
            else filter.unreadable.emplace_back(part);
            continue;
        }
        std::string_view target = trim(part.substr(0, eq));
        auto level = readLevel(trim(part.substr(eq + 1)));
        if (target.empty() || !level) filter.unreadable.emplace_back(part);
        else filter.targets[std::string(target)] = *level;
    }
    return filter;
}

void startLogger() {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    auto mode = spdlog::color_mode::automatic;
    if (const char* style = std::getenv("ZX_LOG_STYLE")) {
        if (std::string_view(style) == "always") mode = spdlog::color_mode::always;
        else if (std::string_view(style) == "never") mode = spdlog::color_mode::never;
    }
    s.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    const char* text = std::getenv("ZX_LOG");
    s.filter = parseLogFilter(text ? text : "");
    auto root = std::make_shared<spdlog::logger>("log", s.sink);
    // Set here rather than taken from the filter, whose default of err would hide these warnings.
    root->set_level(spdlog::level::warn);
    for (const auto& part : s.filter.unreadable) root->warn("ignoring unreadable ZX_LOG part '{}'", part);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    std::string name(target);
    // Lookup and registration share one lock, because register_logger throws when the name is
    // already taken and two threads may ask for a new target at once.
    if (auto existing = spdlog::get(name)) return existing;
    if (!s.sink) s.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto made = std::make_shared<spdlog::logger>(name, s.sink);
    auto it = s.filter.targets.find(name);
    made->set_level(it != s.filter.targets.end() ? it->second : s.filter.level);
    spdlog::register_logger(made);
    return made;
}

double wallClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void logMilestone(std::string_view what) {
    auto log = logger("startup");
    // Tested first so that the clock is not read for a record that would be dropped.
    if (log->should_log(spdlog::level::debug)) log->debug("milestone {} at {:.3f}", what, wallClockMs());
}

}  // namespace zx
