/*
 * Checks what a headset button sends the page for the calls last reported, and the lights,
 * refusals and device list that go with them. The fixture stands in for the page: it sends
 * commands through the table of CallButtons, and its two callbacks record what is published and
 * count the changes. A press is judged by the last calls accepted, so a test sets the calls first
 * and then presses a button or reads the lights.
 */
#include "call_buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace zx {
namespace {

using enum CallButton;

class CallButtonRules : public ::testing::Test {
protected:
    Result request(const std::string& name, const Json& args) {
        // Found and run by way of the command table, so the checks on the arguments run too.
        const Command* command = buttons.requests().find(name);
        if (!command) return Result::fail("Command " + name + " not found");
        return runCommand(name, *command, args);
    }
    void calls(const std::string& ringing, const std::string& active, bool muted = false) {
        // A failed ASSERT leaves only this helper, not the test that called it, though the test
        // still counts as failed.
        ASSERT_TRUE(request("headset_calls", {{"ringing", ringing}, {"active", active}, {"muted", muted}}).isOk());
    }
    // What one press sent the page, "" for nothing.
    std::string pressed(CallButton button) {
        // Cleared first, so the answer covers this press alone. Messages are joined, so one too
        // many spoils the comparison as surely as a wrong one.
        published.clear();
        buttons.press(button);
        std::string sent;
        for (const auto& [channel, payload] : published) sent += channel + " " + payload.dump();
        return sent;
    }

    // This and the counter are declared before `buttons`, whose callbacks write to them: they are
    // made earlier and destroyed later.
    std::vector<std::pair<std::string, Json>> published;
    int changes = 0;
    CallButtons buttons{
        [this](const std::string& channel, const Json& payload) { published.emplace_back(channel, payload); },
        [this] { ++changes; }};
};

TEST_F(CallButtonRules, eachButtonDoesWhatTheCallsAllow) {
    struct State {
        const char* name;
        std::string ringing, active;
        bool muted;
    };
    const State idle{"no call", "", "", false};
    const State rings{"a call rings", "in-1", "", false};
    const State up{"a call is up", "", "out-2", false};
    const State upMuted{"a muted call is up", "", "out-2", true};
    const State both{"one rings while one is up", "in-3", "out-2", false};
    const auto act = [](const char* action, const char* id) {
        return std::string(R"(headset://action {"action":")") + action + R"(","call":")" + id + "\"}";
    };
    const auto accept = [&](const char* id) { return act("accept", id); };
    const std::string none;
    // "on" is the state wanted, not the present one: true while the call is not muted, false while
    // it is.
    const std::string mute = R"(headset://action {"action":"mute","call":"out-2","on":true})";
    const std::string unmute = R"(headset://action {"action":"mute","call":"out-2","on":false})";
    // With one call the button acts on that call or does nothing. With both, in-3 ringing and
    // out-2 up, play, play/pause and flash accept in-3 and stop declines it, while on-hook and the
    // hook button hang up out-2 and mute acts on it. Off-hook then does nothing, though it accepts
    // a call that rings alone.
    const std::vector<std::tuple<State, CallButton, std::string>> cases = {
        {idle, PlayPause, none}, {idle, Play, none}, {idle, Pause, none}, {idle, Stop, none},
        {idle, OffHook, none}, {idle, OnHook, none}, {idle, HookPressed, none}, {idle, MutePressed, none},
        {idle, FlashPressed, none},

        {rings, PlayPause, accept("in-1")}, {rings, Play, accept("in-1")}, {rings, Pause, none},
        {rings, Stop, act("decline", "in-1")}, {rings, OffHook, accept("in-1")}, {rings, OnHook, none},
        {rings, HookPressed, accept("in-1")}, {rings, MutePressed, none}, {rings, FlashPressed, accept("in-1")},

        {up, PlayPause, act("hangup", "out-2")}, {up, Play, none}, {up, Pause, act("hangup", "out-2")},
        {up, Stop, act("hangup", "out-2")}, {up, OffHook, none}, {up, OnHook, act("hangup", "out-2")},
        {up, HookPressed, act("hangup", "out-2")}, {up, MutePressed, mute}, {upMuted, MutePressed, unmute},
        {up, FlashPressed, act("hold", "out-2")},

        {both, PlayPause, accept("in-3")}, {both, Play, accept("in-3")}, {both, Pause, none},
        {both, Stop, act("decline", "in-3")}, {both, OffHook, none}, {both, OnHook, act("hangup", "out-2")},
        {both, HookPressed, act("hangup", "out-2")}, {both, MutePressed, mute}, {both, FlashPressed, accept("in-3")},
    };
    for (const auto& [state, button, sent] : cases) {
        // All cases share one `buttons`, so the calls are set anew for each and no case depends on
        // the one before.
        calls(state.ringing, state.active, state.muted);
        EXPECT_EQ(pressed(button), sent) << state.name << ", button " << int(button);
    }
}

TEST_F(CallButtonRules, theLightsAndThePlayerFollowTheCalls) {
    EXPECT_FALSE(buttons.calling());
    EXPECT_EQ(buttons.lights(true), HeadsetLights{});
    calls("in-1", "");
    EXPECT_TRUE(buttons.calling() && buttons.ringing());
    EXPECT_EQ(buttons.lights(true), HeadsetLights{.ring = true});
    EXPECT_EQ(buttons.lights(false), HeadsetLights{}) << "the blink's off half";
    // The same id moves from ringing to active, as when a call is answered: the ring light gives
    // way to off-hook, and mute shows at once.
    calls("", "in-1", true);
    EXPECT_TRUE(buttons.calling() && !buttons.ringing());
    EXPECT_EQ(buttons.lights(true), (HeadsetLights{.offHook = true, .mute = true}));
    // The calls end with muted still true, which must not keep the mute light on.
    calls("", "", true);
    EXPECT_FALSE(buttons.calling());
    EXPECT_EQ(buttons.lights(true), HeadsetLights{}) << "no call, no mute light";
    // One change each for the ringing, the answer and the end.
    EXPECT_EQ(changes, 3);
    // Only muted differs from the report before, and without a call that does not count as a
    // change.
    calls("", "", false);
    EXPECT_EQ(changes, 3) << "the same calls again change nothing";
}

TEST_F(CallButtonRules, refusesCallsItCannotUseAndKeepsTheLastOnes) {
    calls("in-1", "");
    // The expected text names the argument at fault. The length case is one character over the
    // limit of 256, and the last one gives the same id as ringing and as active, each fine by
    // itself.
    const std::vector<std::pair<Json, std::string>> refused = {
        {{{"ringing", 7}, {"active", ""}, {"muted", false}},
         "invalid args `ringing` for command `headset_calls`: invalid type: integer `7`, expected a string"},
        {{{"ringing", ""}, {"active", ""}},
         "invalid args `muted` for command `headset_calls`: command headset_calls missing required key muted"},
        {{{"ringing", "a\nb"}, {"active", ""}, {"muted", false}},
         "invalid args `ringing` for command `headset_calls`: invalid value: a call id holds no control characters"},
        {{{"ringing", std::string(257, 'x')}, {"active", ""}, {"muted", false}},
         "invalid args `ringing` for command `headset_calls`: invalid length 257, expected at most 256 characters"},
        {{{"ringing", "c"}, {"active", "c"}, {"muted", false}},
         "invalid args `active` for command `headset_calls`: the ringing call cannot be the one in front"},
    };
    for (const auto& [args, error] : refused) EXPECT_EQ(request("headset_calls", args).error(), error);
    // in-1 can still be accepted and the count is still 1, so none of the refused reports replaced
    // the calls or was told as a change.
    EXPECT_EQ(pressed(PlayPause), R"(headset://action {"action":"accept","call":"in-1"})");
    EXPECT_EQ(changes, 1);
}

TEST_F(CallButtonRules, listsTheHeadsetsAndTellsThePageOfEachChange) {
    // Before any device is set the answer is an empty array, not an error.
    EXPECT_EQ(request("headset_devices", Json::object()).value(), Json::array());
    buttons.setDevices({{"Jabra EVOLVE 20", true}, {"Desk phone", false}});
    buttons.setDevices({{"Jabra EVOLVE 20", true}, {"Desk phone", false}});
    const Json list =
        Json::parse(R"([{"name":"Jabra EVOLVE 20","buttons":true},{"name":"Desk phone","buttons":false}])");
    EXPECT_EQ(request("headset_devices", Json::object()).value(), list);
    ASSERT_EQ(published.size(), 1u) << "told once, not again for the same list";
    EXPECT_EQ(published[0].first, "headset://devices");
    // The request answers with the bare array; the event carries the same array under "devices".
    EXPECT_EQ(published[0].second, (Json{{"devices", list}}));
}

}  // namespace
}  // namespace zx
