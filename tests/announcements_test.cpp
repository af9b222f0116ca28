// The "announce" table's checks, with a recording announcer in place of the
// desktop's accessibility.
#include "announcements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

// Keeps the announced texts in order, so a test can check the wording and also that nothing extra
// was said.
struct RecordingAnnouncer : Announcer {
    std::vector<std::string> said;
    void announce(const std::string& text) override { said.push_back(text); }
};

class Announce : public ::testing::Test {
protected:
    // Goes through the request table, so a refused argument comes back as the Result's error text.
    Result say(const Json& args) {
        const Command* command = announcements.requests().find("say");
        if (!command) return Result::fail("no say");
        return runCommand("say", *command, args);
    }

    // Must stay above `announcements`, which is built on it: members are constructed in the order
    // they are declared.
    RecordingAnnouncer announcer;
    Announcements announcements{announcer};
};

TEST_F(Announce, aGoodTextIsSaidOnceWithoutTheBlanksAroundIt) {
    // The two leading blanks and the closing newline go; the blanks and the comma inside stay.
    ASSERT_TRUE(say({{"text", "  Incoming call from Alice, 1002\n"}}).isOk());
    EXPECT_EQ(announcer.said, std::vector<std::string>{"Incoming call from Alice, 1002"});
    // Exactly the longest allowed, in characters (two bytes each here).
    std::string longest;
    // With the limit of 300 that the refusal below names, this text is 600 bytes long, so a limit
    // counted in bytes would refuse it.
    for (std::size_t i = 0; i < Announcements::kMaxLength; ++i) longest += "\u00e9";
    ASSERT_TRUE(say({{"text", longest}}).isOk());
    EXPECT_EQ(announcer.said.size(), 2u);
}

TEST_F(Announce, aBadTextIsRefusedWithItsReasonAndNothingIsSaid) {
    // Each refusal starts this way, a missing key included, so the table holds only what follows.
    const std::string prefix = "invalid args `text` for command `say`: ";
    // arguments -> the refusal's reason
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "command say missing required key text"},
        {{{"text", 42}}, "invalid type: integer `42`, expected a string"},
        {{{"text", nullptr}}, "invalid type: null, expected a string"},
        {{{"text", ""}}, "invalid value: an empty text, expected words to say"},
        {{{"text", " \t\n "}}, "invalid value: an empty text, expected words to say"},
        {{{"text", std::string(Announcements::kMaxLength + 1, 'a')}},
         "invalid length 301, expected at most 300 characters"},
        {{{"text", "Message from Alice:\nhi"}},
         "invalid value: string \"Message from Alice:\\nhi\", expected one line without control characters"},
        {{{"text", "Call\u001b[2Jended"}},
         "invalid value: string \"Call\\u001b[2Jended\", expected one line without control characters"},
        {{{"text", "Call\u0085ended"}},
         "invalid value: string \"Call\u0085ended\", expected one line without control characters"},
    };
    // A text of blanks alone is refused as empty, but a newline between words is refused as a
    // control character.
    for (const auto& [args, reason] : cases) {
        const Result result = say(args);
        ASSERT_FALSE(result.isOk()) << args.dump();
        EXPECT_EQ(result.error(), prefix + reason) << args.dump();
    }
    // Checked once after the loop: the cases share the recorder, so a single text let through
    // would show here.
    EXPECT_TRUE(announcer.said.empty());
}

}  // namespace
}  // namespace zx
