/*
 * Checks when calls, messages and voicemails put up desktop notices, and what the user's choices
 * on them send back. The fixture feeds requests by name to an Attention, which acts on a recording
 * desktop and hands page actions to a callback. The tests compare the desktop's ordered log and
 * the collected actions, so the order of effects is checked as well as their presence. Keys such
 * as `call/a` tie a shown notice to its later withdrawal or choice. The wording of the notices is
 * tested without the fixture.
 */
#include "attention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zx {
namespace {

// A desktop that records what it is asked; whether the window is active is ours.
struct RecordingDesktop : Desktop {
    // Starts inactive, so a test that does not touch it sees both the notice and the alert.
    bool active = false;
    // One list for the different calls, so their order relative to each other can be compared;
    // `shown` keeps the notices' contents apart.
    std::vector<std::string> log;
    std::vector<Notice> shown;

    bool windowActive() override { return active; }
    void askForAttention() override { log.push_back("alert"); }
    void bringForward() override { log.push_back("forward"); }
    void show(const std::string& key, const Notice& notice) override {
        log.push_back("show " + key);
        shown.push_back(notice);
    }
    void withdraw(const std::string& key) override { log.push_back("withdraw " + key); }
};

class AttentionRules : public ::testing::Test {
protected:
    // Runs the command directly on the calling thread, so its effects are in the log on return.
    // The text for an unknown name is made here, and the refusal table relies on it for `notify`.
    Result request(const std::string& name, const std::string& args) {
        const Command* command = attention.requests().find(name);
        if (!command) return Result::fail("Command " + name + " not found");
        return runCommand(name, *command, Json::parse(args));
    }
    // The caller is the same for each id, which is why later checks expect Alice and 1002. The id
    // is pasted into the JSON as it is, so it must need no escaping.
    void ring(const std::string& call) {
        ASSERT_TRUE(request("call_ringing", R"({"call":")" + call + R"(","display":"Alice","number":"1002"})").isOk());
    }
    // A failed ASSERT in a helper ends only the helper; the calling test goes on.
    void stop(const std::string& call, bool missed) {
        ASSERT_TRUE(request("call_stopped_ringing", R"({"call":")" + call + R"(","missed":)" +
                                                        (missed ? "true" : "false") + "}")
                        .isOk());
    }

    // `desktop` and `toPage` must be declared before `attention`: it is built on the first, and
    // its callback writes to the second.
    RecordingDesktop desktop;
    std::vector<std::string> toPage;
    Attention attention{desktop, [this](const Json& action) { toPage.push_back(action.dump()); }};
};

TEST(AttentionNotices, textsArePlainOneLineAndShort) {
    const std::string longName(100, 'x');
    // Two bytes for each character, so a cut counted in bytes would give a different text from one
    // counted in characters.
    const std::string e200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "\u00e9";
        return s;
    }();
    std::string e160;
    for (int i = 0; i < 160; ++i) e160 += "\u00e9";
    // display, number -> body of the incoming call
    const std::vector<std::tuple<std::string, std::string, std::string>> calls = {
        {"Alice <b>&", "1002", "Alice <b>&\n1002"},
        {"1002", "1002", "1002"},
        {"", "1002", "1002"},
        {"", "", "Unknown caller"},
        {"Al\nice\t\x01 B", "10 02", "Al ice B\n10 02"},
        {longName, "1", std::string(80, 'x') + "\u2026\n1"},
    };
    // A run of blanks and control characters becomes one space, so "Al\nice\t\x01 B" turns into
    // "Al ice B". A display name equal to the number is not repeated, and a name of 100 characters
    // is cut to 80 plus an ellipsis.
    for (const auto& [display, number, body] : calls) {
        Notice notice = incomingCallNotice(display, number);
        EXPECT_EQ(notice.summary, "Incoming call");
        EXPECT_EQ(notice.body, body) << display;
        EXPECT_TRUE(notice.critical);
    }
    EXPECT_EQ(incomingCallNotice("a", "1").actions,
              (std::vector<std::pair<std::string, std::string>>{{"default", "Show"}, {"decline", "Decline"}, {"accept", "Accept"}}));

    // The name goes in the summary and the number in the body; without a name the number moves up
    // and the body stays empty, so it is not said twice.
    EXPECT_EQ(missedCallNotice("Alice", "1002").summary, "Missed call from Alice");
    EXPECT_EQ(missedCallNotice("Alice", "1002").body, "1002");
    EXPECT_EQ(missedCallNotice("", "1002").summary, "Missed call from 1002");
    EXPECT_EQ(missedCallNotice("", "1002").body, "");
    EXPECT_EQ(missedCallNotice("", "").summary, "Missed call from an unknown caller");
    EXPECT_EQ(missedCallNotice("", "").actions.size(), 1u);  // nothing to call back

    // Line breaks are folded into one space but the angle brackets stay: escaping markup is the
    // separate step of `escapeBodyMarkup`.
    Notice message = messageNotice("1002", "hello\n\n<i>there</i>");
    EXPECT_EQ(message.summary, "Message from 1002");
    EXPECT_EQ(message.body, "hello <i>there</i>");
    EXPECT_EQ(message.category, "im.received");
    // 200 characters are cut to 160, which is 320 bytes here, and the ellipsis comes on top of the
    // limit.
    EXPECT_EQ(messageNotice("p", e200).body, e160 + "\u2026");  // whole characters only
}

TEST(AttentionNotices, bodyMarkupEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<b>Bob</b> & co", "&lt;b&gt;Bob&lt;/b&gt; &amp; co"},
        {"&amp;", "&amp;amp;"},
        {"<a href=\"x\">", "&lt;a href=\"x\"&gt;"},
        {"plain 1002", "plain 1002"},
    };
    // Text that already looks escaped is escaped again, so "&amp;" is displayed as the sender
    // typed it. Quotes are left alone.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escapeBodyMarkup(text), escaped);
}

TEST_F(AttentionRules, callInInactiveWindowNotifiesAndAlertsAndIsWithdrawn) {
    ring("a");
    ring("a");  // told twice: one notification
    stop("a", false);
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"show call/a", "alert", "withdraw call/a"}));
}

TEST_F(AttentionRules, missedLeavesANoticeOnlyWhenTheWindowIsNotActive) {
    // Call a rings and is missed while the window is inactive, so its notice is replaced by a
    // missed one, with a second alert.
    ring("a");
    stop("a", true);
    desktop.active = true;
    // Call b rings in the active window: nothing is shown, yet its end still sends a withdrawal.
    // An id that never rang causes nothing at all, not even that.
    ring("b");
    stop("b", true);
    stop("never-rang", true);
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"show call/a", "alert", "withdraw call/a", "show missed/a", "alert",
                                                     "withdraw call/b"}));
    EXPECT_EQ(desktop.shown.back().summary, "Missed call from Alice");
}

TEST_F(AttentionRules, messageNotifiesUnlessItsThreadIsShownInTheActiveWindow) {
    // shown, window active -> log
    const std::vector<std::tuple<bool, bool, std::vector<std::string>>> cases = {
        {true, true, {}},
        {false, true, {"show message/1002"}},
        {true, false, {"show message/1002", "alert"}},
        {false, false, {"show message/1002", "alert"}},
    };
    // Only a thread that is shown in an active window keeps the notice away. The alert depends on
    // the window alone: an active window showing another thread gets the notice without it.
    for (const auto& [shown, active, expected] : cases) {
        // The cases share one desktop, so each must start from an empty log.
        desktop.log.clear();
        desktop.active = active;
        Result result = request("message_received", std::string(R"({"peer":"1002","text":"hi","shown":)") +
                                                        (shown ? "true" : "false") + "}");
        ASSERT_TRUE(result.isOk()) << result.error();
        EXPECT_EQ(desktop.log, expected) << shown << active;
    }
}

TEST_F(AttentionRules, choicesBecomePageActions) {
    ring("a");
    ring("b");
    attention.chosen("call/a", "accept");
    attention.chosen("call/b", "decline");
    stop("b", false);
    attention.chosen("call/b", "accept");  // no longer ringing: nothing
    ring("c");
    stop("c", true);
    // Choosing the default action does not use up the missed call: the call-back after it still
    // finds the number 1002.
    attention.chosen("missed/c", "default");
    attention.chosen("missed/c", "call-back");
    // A missed call that was never recorded and a key of an unknown kind produce neither an action
    // nor a move forward.
    attention.chosen("missed/unknown", "default");
    // The peer is everything after the first slash, so a peer with a slash in it comes back whole
    // as alice/x.
    attention.chosen("message/alice/x", "default");
    attention.chosen("elsewhere/1", "default");
    EXPECT_EQ(toPage, (std::vector<std::string>{
                          R"({"action":"accept","call":"a"})",
                          R"({"action":"decline","call":"b"})",
                          R"({"action":"show-history"})",
                          R"({"action":"call-back","number":"1002"})",
                          R"({"action":"open-thread","peer":"alice/x"})",
                      }));
    // Accept and the others bring the window forward; Decline does not.
    EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(), "forward"), 4);
}

TEST_F(AttentionRules, requestsRefuseUnusableArguments) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"call_ringing", R"({"call":"","display":"a","number":"1"})",
         "invalid args `call` for command `call_ringing`: empty call id"},
        {"call_ringing", R"({"call":7,"display":"a","number":"1"})",
         "invalid args `call` for command `call_ringing`: invalid type: integer `7`, expected a string"},
        {"call_stopped_ringing", R"({"call":"a"})",
         "invalid args `missed` for command `call_stopped_ringing`: command call_stopped_ringing missing required key missed"},
        {"message_received", R"({"peer":" \n","text":"x","shown":false})",
         "invalid args `peer` for command `message_received`: empty peer"},
        {"message_read", R"({"peer":""})", "invalid args `peer` for command `message_read`: empty peer"},
        {"voicemail_waiting", R"({"count":0})",
         "invalid args `count` for command `voicemail_waiting`: invalid value: integer `0`, expected 1 to 1000000"},
        {"voicemail_waiting", R"({"count":1000001})",
         "invalid args `count` for command `voicemail_waiting`: invalid value: integer `1000001`, expected 1 to "
         "1000000"},
        {"voicemail_waiting", R"({"count":"2"})",
         "invalid args `count` for command `voicemail_waiting`: invalid type: string \"2\", expected i64"},
        {"voicemail_waiting", R"({})",
         "invalid args `count` for command `voicemail_waiting`: command voicemail_waiting missing required key count"},
        {"notify", R"({"summary":"anything"})", "Command notify not found"},
    };
    // The counts 0 and 1000001 lie just outside the two ends of the allowed range. A peer made of
    // blanks alone is refused like an empty one.
    for (const auto& [name, args, error] : cases) {
        Result result = request(name, args);
        ASSERT_FALSE(result.isOk()) << name << args;
        EXPECT_EQ(result.error(), error);
    }
    // A refusal must come before any effect on the desktop.
    EXPECT_TRUE(desktop.log.empty());
}

TEST_F(AttentionRules, aCallRingingWhenTheWindowLosesTheFocusIsNotifiedThen) {
    desktop.active = true;
    // Both calls ring unseen because the window is active, but they are remembered for the moment
    // it loses the focus.
    ring("a");
    ring("b");
    stop("b", false);
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"withdraw call/b"}));
    desktop.active = false;
    // Only a is still ringing, so only a is shown now; b stopped before.
    attention.windowDeactivated();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"withdraw call/b", "show call/a", "alert"}));
    stop("a", false);
    // Drops the withdrawal of a, so that the last check sees only what the second deactivation
    // does.
    desktop.log.clear();
    attention.windowDeactivated();  // nothing rings any more
    EXPECT_TRUE(desktop.log.empty());
}

TEST_F(AttentionRules, aMessagesNoticeGoesWhenItsThreadIsOpened) {
    ASSERT_TRUE(request("message_received", R"({"peer":"1002","text":"hi","shown":false})").isOk());
    // Reading the thread withdraws by the same key under which the message was shown, so the peer
    // must be spelled alike in both requests.
    ASSERT_TRUE(request("message_read", R"({"peer":"1002"})").isOk());
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"show message/1002", "alert", "withdraw message/1002"}));
}

TEST_F(AttentionRules, newVoicemailIsOneNoticeWithTheLatestCountWithdrawnWhenHeard) {
    ASSERT_TRUE(request("voicemail_waiting", R"({"count":1})").isOk());
    desktop.active = true;
    // The second count is shown under the same key as the first, and without an alert because the
    // window is now active.
    ASSERT_TRUE(request("voicemail_waiting", R"({"count":2})").isOk());
    attention.chosen("voicemail", "default");
    ASSERT_TRUE(request("voicemail_heard", "{}").isOk());
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"show voicemail", "alert", "show voicemail", "forward",
                                                     "withdraw voicemail"}));
    ASSERT_EQ(desktop.shown.size(), 2u);
    EXPECT_EQ(desktop.shown[0].summary, "1 new voicemail");
    EXPECT_EQ(desktop.shown[1].summary, "2 new voicemails");
    EXPECT_EQ(desktop.shown[1].actions, (std::vector<std::pair<std::string, std::string>>{{"default", "Show"}}));
    EXPECT_EQ(toPage, (std::vector<std::string>{R"({"action":"show-dialpad"})"}));
}

TEST_F(AttentionRules, rememberedCallersAreBounded) {
    // The `<=` makes one call more than the limit, with ids from 0 up to kMaxRemembered, so
    // exactly one has to be dropped.
    for (std::size_t i = 0; i <= Attention::kMaxRemembered; ++i) ring(std::to_string(i));
    EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(), "withdraw call/0"), 1);  // the oldest gave way
    const auto before = desktop.log.size();
    // The request is still accepted, but a forgotten call leaves the log as it was, without even a
    // withdrawal.
    stop("0", true);  // forgotten: no missed notice
    EXPECT_EQ(desktop.log.size(), before);
}

}  // namespace
}  // namespace zx
