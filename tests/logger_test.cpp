#include "logger.h"

#include <gtest/gtest.h>

namespace zx {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, readsLevelsAndTargetsAndSetsAsideTheRest) {
    struct Case {
        const char* text;
        level_enum level;
        std::map<std::string, level_enum, std::less<>> targets;
        std::vector<std::string> unreadable;
    };
    const Case cases[] = {
        {"", spdlog::level::err, {}, {}},
        {"debug", spdlog::level::debug, {}, {}},
        {"info,qt=warn", spdlog::level::info, {{"qt", spdlog::level::warn}}, {}},
        {" warn , bundle = trace ,", spdlog::level::warn, {{"bundle", spdlog::level::trace}}, {}},
        {"loud,qt=warn", spdlog::level::err, {{"qt", spdlog::level::warn}}, {"loud"}},
        {"debug,=info,page=shout", spdlog::level::debug, {}, {"=info", "page=shout"}},
    };
    for (const auto& c : cases) {
        LogFilter f = parseLogFilter(c.text);
        EXPECT_EQ(f.level, c.level) << c.text;
        EXPECT_EQ(f.targets, c.targets) << c.text;
        EXPECT_EQ(f.unreadable, c.unreadable) << c.text;
    }
}

}  // namespace
}  // namespace zx
