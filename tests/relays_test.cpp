/*
 * Checks how the phone chooses the STUN and TURN servers for its calls. URLs and the credentials
 * issued by the portal are validated first. RelayServers then answers with the STUN servers plus
 * one TURN set: the issued one while it lasts, otherwise the one compiled in. Its clock is a
 * variable of the fixture, so the tests step through refresh and expiry without waiting.
 * Refreshing happens inside iceServers, when it is called after the set has become due.
 */
#include "relays.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zx {
namespace {

using namespace std::chrono;

TEST(Relays, turnUrls) {
    struct Case {
        const char* url;
        bool good;
    };
    // Ports run from 1 to 65535, so 0 and 65536 on either side are refused. The only query allowed
    // is a single transport of udp or tcp. An IPv6 address goes in brackets, and slashes, a user
    // part or a trailing line break disqualify the URL.
    const Case cases[] = {
        {"turn:relay.example.net", true},
        {"turn:relay.example.net:3478?transport=udp", true},
        {"turns:127.0.0.1:5349?transport=tcp", true},
        {"turn:[2001:db8::1]:3478", true},
        {"turn:relay.example.net:65535", true},
        {"stun:relay.example.net:3478", false},
        {"turn://relay.example.net:3478", false},
        {"turn:relay.example.net:0", false},
        {"turn:relay.example.net:65536", false},
        {"turn:relay.example.net?transport=tls", false},
        {"turn:relay.example.net?transport=udp&x=1", false},
        {"turn:user@relay.example.net", false},
        {"turn:", false},
        {"turn:relay.example.net\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTurnUrl(c.url), c.good) << c.url;
}

TEST(Relays, issuedTurnShapes) {
    struct Case {
        const char* name;
        const char* turn;
        std::string fault;  // empty: read
    };
    // Unknown keys such as `extra` are ignored, and an empty username or credential is accepted as
    // long as it is a text. The ttl must be a JSON integer above 0: neither 1.5 nor "60" is
    // converted.
    const Case cases[] = {
        {"the TURN REST form", R"({"urls":["turn:r.example:3478?transport=tcp","turns:r.example:5349"],
          "username":"1700000000:1001","credential":"c2VjcmV0","ttl":86400,"extra":1})", ""},
        {"empty texts", R"({"urls":["turn:r.example"],"username":"","credential":"","ttl":1})", ""},
        {"not an object", R"(["turn:r.example"])", "`turn` is not an object"},
        {"no urls", R"({"username":"u","credential":"c","ttl":60})", "`turn.urls` is not a list of TURN URLs"},
        {"urls a text", R"({"urls":"turn:r.example","username":"u","credential":"c","ttl":60})",
         "`turn.urls` is not a list of TURN URLs"},
        {"urls empty", R"({"urls":[],"username":"u","credential":"c","ttl":60})",
         "`turn.urls` is not a list of TURN URLs"},
        {"a STUN URL", R"({"urls":["stun:r.example"],"username":"u","credential":"c","ttl":60})",
         "`turn.urls` holds \"stun:r.example\", which is no TURN URL"},
        {"a number in urls", R"({"urls":[5],"username":"u","credential":"c","ttl":60})",
         "`turn.urls` holds 5, which is no TURN URL"},
        {"no username", R"({"urls":["turn:r.example"],"credential":"c","ttl":60})", "`turn.username` is not a text"},
        {"credential a number", R"({"urls":["turn:r.example"],"username":"u","credential":7,"ttl":60})",
         "`turn.credential` is not a text"},
        {"no ttl", R"({"urls":["turn:r.example"],"username":"u","credential":"c"})",
         "`turn.ttl` is not a whole number of seconds above 0"},
        {"ttl 0", R"({"urls":["turn:r.example"],"username":"u","credential":"c","ttl":0})",
         "`turn.ttl` is not a whole number of seconds above 0"},
        {"ttl a fraction", R"({"urls":["turn:r.example"],"username":"u","credential":"c","ttl":1.5})",
         "`turn.ttl` is not a whole number of seconds above 0"},
        {"ttl a text", R"({"urls":["turn:r.example"],"username":"u","credential":"c","ttl":"60"})",
         "`turn.ttl` is not a whole number of seconds above 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readIssuedTurn(Json::parse(c.turn));
        if (c.fault.empty()) {
            // The streamed std::get runs only when the assertion fails, and then the variant does
            // hold the fault text.
            ASSERT_TRUE(std::holds_alternative<IssuedTurn>(read)) << std::get<std::string>(read);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read));
            EXPECT_EQ(std::get<std::string>(read), c.fault);
        }
    }
}

TEST(Relays, compiledServersNeedURLsAndAPassword) {
    // Without URLs or without a password there is no compiled set at all, rather than one with
    // empty fields.
    EXPECT_FALSE(compiledTurn("", "u", "p"));
    EXPECT_FALSE(compiledTurn("turn:r.example", "u", ""));
    // Semicolons separate the URLs, and the empty part between the two of `;;` is dropped.
    auto turn = compiledTurn("turn:r.example?transport=udp;;turns:r.example", "u", "p");
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->urls, (std::vector<std::string>{"turn:r.example?transport=udp", "turns:r.example"}));
}

// `now` is declared before `relays`, whose clock reads it on each call. Adding seconds to `now` is
// all a test needs to reach a refresh or an expiry.
class RelayServersTest : public ::testing::Test {
protected:
    // Only the username and the lifetime vary, so the username in an answer tells which issued set
    // is being served.
    static IssuedTurn issued(std::string username, seconds ttl) {
        return {{{"turns:issued.example:5349"}, std::move(username), "secret"}, ttl};
    }
    system_clock::time_point now{seconds(1'700'000'000)};
    RelayServers relays{{"stun:stun.example:19302"}, compiledTurn("turn:relay.example:3478", "deploy", "pw"),
                        [this] { return now; }};
    std::atomic<int> refreshes = 0;
};

TEST_F(RelayServersTest, theDeploymentsServersUntilThePortalIssuesSome) {
    // The compiled credentials have no lifetime, hence the null `refresh_in`.
    EXPECT_EQ(relays.iceServers().dump(),
              R"({"ice_servers":[{"urls":["stun:stun.example:19302"]},)"
              R"({"urls":["turn:relay.example:3478"],"username":"deploy","credential":"pw"}],"refresh_in":null})");
    relays.issue(issued("1001", seconds(100)));
    // The issued set replaces the compiled one and does not join it, while the STUN entry stays
    // first. A refresh is due after four fifths of the lifetime: 80 of 100 seconds.
    EXPECT_EQ(relays.iceServers().dump(),
              R"({"ice_servers":[{"urls":["stun:stun.example:19302"]},)"
              R"({"urls":["turns:issued.example:5349"],"username":"1001","credential":"secret"}],"refresh_in":80})");
}

TEST_F(RelayServersTest, issuedCredentialsAreRefreshedBeforeTheyExpire) {
    relays.issue(issued("first", seconds(100)), [this] {
        ++refreshes;
        return std::optional(issued("second", seconds(50)));
    });
    // One second before the refresh is due the callback must not run; at 80 seconds it must.
    now += seconds(79);
    EXPECT_EQ(relays.iceServers()["ice_servers"][1]["username"], "first");
    EXPECT_EQ(refreshes, 0);
    now += seconds(1);
    const Json servers = relays.iceServers();
    EXPECT_EQ(refreshes, 1);
    // The new set is already in the answer that triggered the refresh. Its own lifetime of 50
    // seconds puts the next refresh at 40.
    EXPECT_EQ(servers["ice_servers"][1]["username"], "second");
    EXPECT_EQ(servers["refresh_in"], 40);
}

TEST_F(RelayServersTest, aFailedRefreshKeepsTheCurrentOnesUntilTheyExpireThenTheDeploymentsServe) {
    relays.issue(issued("first", seconds(100)), [this] {
        ++refreshes;
        // An empty optional is how the callback reports that no new credentials could be had.
        return std::optional<IssuedTurn>();
    });
    now += seconds(80);
    Json servers = relays.iceServers();
    EXPECT_EQ(servers["ice_servers"][1]["username"], "first");
    EXPECT_EQ(servers["refresh_in"], 10);  // halfway to the expiry
    // This is second 85. The failure at 80 left 20 seconds of validity, so the next attempt is due
    // at 90 and this call must not ask.
    now += seconds(5);
    relays.iceServers();
    EXPECT_EQ(refreshes, 1) << "asked again before the halfway point";
    // Second 100, the end of the first set's lifetime. From here its credentials are no longer
    // handed out, and the compiled set returns with nothing to refresh.
    now += seconds(15);
    servers = relays.iceServers();
    EXPECT_EQ(servers["ice_servers"][1]["username"], "deploy");
    EXPECT_EQ(servers["refresh_in"], nullptr);
}

}  // namespace
}  // namespace zx
