// The limits and the counted words the host shares with the page hold the
// values the page's tests read from the same fixtures.
#include "announcements.h"
#include "attention.h"
#include "desktop_shell.h"
#include "host_words.h"
#include "sleep_delay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace zx {

TEST(SharedLimitsTest, theHostKeepsTheLimitsThePageKeeps) {
    std::ifstream file(ZX_SHARED_LIMITS);
    ASSERT_TRUE(file) << ZX_SHARED_LIMITS;
    const auto limits = nlohmann::json::parse(file);
    EXPECT_EQ(limits.at("voicemail").get<std::int64_t>(), Attention::kMaxVoicemail);
    EXPECT_EQ(limits.at("voicemail").get<int>(), DesktopShell::kMaxVoicemail);
    EXPECT_EQ(limits.at("announcement").get<std::size_t>(), Announcements::kMaxLength);
    EXPECT_EQ(limits.at("sleepWaitMs").get<int>(), SleepDelay::kPageWaitMs);
}

TEST(SharedLimitsTest, theHostCountsInThePagesWords) {
    std::ifstream file(ZX_SHARED_WORDS);
    ASSERT_TRUE(file) << ZX_SHARED_WORDS;
    const auto words = nlohmann::json::parse(file);
    for (int count : {1, 2}) {
        const std::string n = std::to_string(count);
        EXPECT_EQ(words.at("newVoicemails").at(n).get<std::string>(), words::newVoicemails(count));
        EXPECT_EQ(words.at("missedCalls").at(n).get<std::string>(), words::missedCalls(count));
    }
}

}  // namespace zx
