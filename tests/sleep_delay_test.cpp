// Sleep and wake without a bus: a recording lock and a fake clock.
#include "sleep_delay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

// Counts the locks asked for and let go.
struct RecordingSleep : SystemSleep {
    int holds = 0;
    int releases = 0;
    void hold() override { ++holds; }
    void release() override { ++releases; }
    bool held() const { return holds > releases; }
};

// Runs what is due as the test moves the time on.
struct FakeClock {
    struct Due {
        int at;
        std::function<void()> work;
    };
    int now = 0;
    std::vector<Due> due;
    void advance(int ms) {
        now += ms;
        for (std::size_t i = 0; i < due.size();) {
            if (due[i].at > now) {
                ++i;
                continue;
            }
            auto work = std::move(due[i].work);
            due.erase(due.begin() + static_cast<std::ptrdiff_t>(i));
            work();
        }
    }
};

class Sleep : public ::testing::Test {
protected:
    Sleep() { delay.start(); }

    Result ready(const std::string& args = "{}") {
        const Command* command = delay.requests().find("sleep_ready");
        if (!command) return Result::fail("no sleep_ready");
        return runCommand("sleep_ready", *command, Json::parse(args));
    }

    RecordingSleep system;
    FakeClock clock;
    std::vector<std::string> published;
    SleepDelay delay{system,
                     [this](int ms, std::function<void()> work) { clock.due.push_back({clock.now + ms, std::move(work)}); },
                     [this](const std::string& channel, const Json& payload) {
                         published.push_back(channel + " " + payload.dump());
                     }};
};

TEST_F(Sleep, theLockIsHeldFromTheStart) {
    EXPECT_EQ(system.holds, 1);
    EXPECT_TRUE(system.held());
    EXPECT_TRUE(published.empty());
}

TEST_F(Sleep, thePageReadyBeforeTheWaitIsOverLetsTheSystemSleepAtOnce) {
    delay.prepareForSleep(true);
    EXPECT_EQ(published, std::vector<std::string>{"host://sleep {}"});
    clock.advance(300);
    EXPECT_TRUE(system.held());
    ASSERT_TRUE(ready().isOk());
    EXPECT_EQ(system.releases, 1);
    // The wait running out afterwards changes nothing.
    clock.advance(SleepDelay::kPageWaitMs);
    EXPECT_EQ(system.releases, 1);
}

TEST_F(Sleep, aPageThatNeverAnswersHoldsTheSleepForTheWaitOnly) {
    delay.prepareForSleep(true);
    clock.advance(SleepDelay::kPageWaitMs - 1);
    EXPECT_TRUE(system.held());
    clock.advance(1);
    EXPECT_EQ(system.releases, 1);
    // A late answer lets go of nothing more.
    ASSERT_TRUE(ready().isOk());
    EXPECT_EQ(system.releases, 1);
}

TEST_F(Sleep, wakeTakesANewLockAndTellsThePage) {
    delay.prepareForSleep(true);
    ASSERT_TRUE(ready().isOk());
    delay.prepareForSleep(false);
    EXPECT_EQ(system.holds, 2);
    EXPECT_TRUE(system.held());
    EXPECT_EQ(published, (std::vector<std::string>{"host://sleep {}", "host://wake {}"}));
    // The next sleep waits for the page again.
    delay.prepareForSleep(true);
    clock.advance(SleepDelay::kPageWaitMs);
    EXPECT_EQ(system.releases, 2);
}

TEST_F(Sleep, aRepeatedSleepWhileThePageIsAtItLetsGoOnce) {
    delay.prepareForSleep(true);
    clock.advance(1500);
    delay.prepareForSleep(true);
    EXPECT_EQ(published, std::vector<std::string>{"host://sleep {}"});
    // The first sleep's wait still ends it, and only once.
    clock.advance(500);
    EXPECT_EQ(system.releases, 1);
    clock.advance(SleepDelay::kPageWaitMs);
    ASSERT_TRUE(ready().isOk());
    EXPECT_EQ(system.releases, 1);
}

TEST_F(Sleep, aSleepCalledOffWhileThePageIsAtItKeepsOneLockAndAnOldTimerStaysQuiet) {
    delay.prepareForSleep(true);
    clock.advance(500);
    delay.prepareForSleep(false);  // woken before the page answered
    EXPECT_EQ(system.releases, 1);
    EXPECT_EQ(system.holds, 2);
    delay.prepareForSleep(true);  // the next sleep, 1.5 s after the first
    clock.advance(1500);          // the first sleep's timer is due now
    EXPECT_TRUE(system.held()) << "the first sleep's timer let the second one's lock go";
    clock.advance(500);
    EXPECT_EQ(system.releases, 2);
}

TEST_F(Sleep, aWakeWithoutASleepTakesNoSecondLockAndAReadyWithoutASleepLetsNothingGo) {
    delay.prepareForSleep(false);
    EXPECT_EQ(system.holds, 1);
    ASSERT_TRUE(ready(R"({"extra":1})").isOk());
    EXPECT_TRUE(system.held());
    EXPECT_EQ(published, std::vector<std::string>{"host://wake {}"});
}

}  // namespace
}  // namespace zx
