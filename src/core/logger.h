#pragma once
// The process logger: records on standard error, filtered by ZX_LOG
// ("debug", or "error,bundle=debug,qt=warn"; errors only when unset) and
// coloured by ZX_LOG_STYLE ("always", "never", else when a terminal).

#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

struct LogFilter {
    spdlog::level::level_enum level = spdlog::level::err;
    std::map<std::string, spdlog::level::level_enum, std::less<>> targets;
    std::vector<std::string> unreadable;  // parts that were ignored
};

LogFilter parseLogFilter(std::string_view text);

// Reads the two variables and installs the sink.  Call once, before anything
// logs; unreadable filter parts are warned about and ignored.
void startLogger();

// The logger of one target ("bundle", "qt", "page", ...), created on first
// use with the level the filter gives it.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// A start-up step as a debug record of the target "startup", stamped with
// the wall clock in milliseconds so that a benchmark can line it up with
// what it sees from outside ("milestone <what> at <ms>").
void logMilestone(std::string_view what);

// Milliseconds since the Unix epoch, with fractions.
double wallClockMs();

}  // namespace zx
