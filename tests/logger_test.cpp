/*
 * Checks how a filter text such as `info,qt=warn` is split into a general level, levels per target
 * and unreadable pieces, and when start-up milestones are written. The milestone test attaches its
 * own sink to the shared "startup" logger and has to detach it again.
 */
#include "logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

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
    // The general level stays at err unless a readable one is given, so `loud` changes nothing and
    // is set aside. Blanks around names and signs are ignored, as is an empty piece after the last
    // comma.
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

// The start-up benchmark reads these records: written only when the
// "startup" target asks for debug, stamped with the wall clock.
TEST(Milestones, writtenOnlyWhenAskedWithTheWallClock) {
    std::ostringstream out;
    auto log = logger("startup");
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%v");
    log->sinks().push_back(sink);

    log->set_level(spdlog::level::err);
    logMilestone("main");
    EXPECT_EQ(out.str(), "");

    log->set_level(spdlog::level::debug);
    const double before = wallClockMs();
    logMilestone("web-view");
    const double after = wallClockMs();
    std::smatch m;
    const std::string text = out.str();
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(milestone web-view at (\d+\.\d{3})\r?\n)"))) << text;
    // The record has three decimals, so rounding can move it slightly outside the measured
    // interval; the margin of 0.001 covers that.
    EXPECT_GE(std::stod(m[1]), before - 0.001);
    EXPECT_LE(std::stod(m[1]), after + 0.001);

    // The sink holds a reference to `out`, so it must leave the logger before this function
    // returns.
    log->sinks().pop_back();
    log->set_level(spdlog::level::err);
}

}  // namespace
}  // namespace zx
