/*
 * Pins down how versions are compared and how checkUpdate turns a manifest fetched over HTTPS into
 * a result. The version cases call isNewerVersion and versionParts directly. The others start
 * local servers with canned replies, run checkUpdate against them with the test CA, and compare
 * the resulting JSON or error text exactly. The manifest address carries a token that has to reach
 * the server but stay out of error texts.
 */
#include "update_check.h"
#include "version.h"

#include "support/https_server.h"

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::HttpsReply;
using test::HttpsRequest;
using test::HttpsServer;
using test::answering;

TEST(Version, newerIsDecidedPartByPart) {
    struct Case {
        std::string latest;
        bool newer;
    };
    // Parts are split at dots, and a part that is no unsigned 32-bit number is dropped:
    // "1.2.7-beta" becomes 1, 2 and is older than 1.2.6, as does "1.2.4294967296", which
    // overflows. White space around a part, a leading plus and leading zeros are accepted. When
    // one list begins with the other, the longer is newer. The last literal is split because
    // "\x80" would otherwise take in the 7 as another hex digit.
    const Case cases[] = {
        {"1.2.6", false},      {"1.2.7", true},      {"1.3", true},          {"2", true},
        {"1.2.6.1", true},     {"1.2", false},       {"1.1.9", false},       {"1.2.10", true},
        {"1.2.06", false},     {"v1.3.0", true},     {"1.2.7-beta", false},  {"1. 3", true},
        {"1..3", true},        {"abc", false},       {"", false},            {" +1 .\t2\n. 7 ", true},
        {"1.2.-7", false},     {"1.2.4294967296", false},                    {"1.2.4294967295", true},
        {"1.2.6\xC2\xA0", false}, {"1.2.\xE3\x80\x80" "7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latest);
        EXPECT_EQ(isNewerVersion(c.latest, "1.2.6"), c.newer);
    }
    // A dropped part leaves no gap: "v1" goes and 3 moves to the front, so "v1.3.0" beats 1.2.6 by
    // 3 against 1.
    EXPECT_EQ(versionParts("v1.3.0"), (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(versionParts("1.2.7-beta"), (std::vector<std::uint32_t>{1, 2}));
}

// A manifest address with an access token, as deployments have.
const std::string kAccessToken = "0123456789abcdef0123456789abcdef01234567";

class UpdateCheck : public ::testing::Test {
protected:
    const std::string ca = test::testCaPem();
    Result check(const HttpsServer& server) {
        return checkUpdate(server.origin() + "/zirvex/update.json?token=" + kAccessToken, "linux-x86_64", "1.2.6",
                           {.caPem = ca});
    }
};

// A body that parses as JSON gives a result even with status 404, and members that are absent or
// of another type become empty strings. Availability follows from the version alone, so 2.0 is
// offered although its url is empty.
TEST_F(UpdateCheck, readsTheManifestLeniently) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string info;
    };
    const Case cases[] = {
        {"newer release", 200,
         R"({"version":"1.2.7","notes":"Fixes","platforms":{"windows-i686":{"url":"https://w"},"linux-x86_64":{"url":"https://l"}},"pub":1})",
         R"({"available":true,"current":"1.2.6","latest":"1.2.7","url":"https://l","notes":"Fixes"})"},
        {"error status with a JSON body", 404, R"({"message":"Not found"})",
         R"({"available":false,"current":"1.2.6","latest":"","url":"","notes":""})"},
        {"no platforms", 200, R"({"version":"1.2.6","notes":"n"})",
         R"({"available":false,"current":"1.2.6","latest":"1.2.6","url":"","notes":"n"})"},
        {"no entry for this platform", 200, R"({"version":"2.0","platforms":{"windows-i686":{"url":"https://w"}}})",
         R"({"available":true,"current":"1.2.6","latest":"2.0","url":"","notes":""})"},
        {"members of other types", 200, R"({"version":1.3,"notes":null,"platforms":{"linux-x86_64":{"url":7}}})",
         R"({"available":false,"current":"1.2.6","latest":"","url":"","notes":""})"},
        {"not an object", 200, R"(["1.2.7"])",
         R"({"available":false,"current":"1.2.6","latest":"","url":"","notes":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts with no recorded requests, which the count of one
        // below relies on.
        HttpsServer server("server", answering(c.status, c.body));
        Result result = check(server);
        ASSERT_TRUE(result.isOk()) << result.error();
        // Comparing the dumped text also fixes the order of the members and the compact spacing.
        EXPECT_EQ(result.value().dump(), c.info);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, "/zirvex/update.json?token=" + kAccessToken);
    }
}

TEST_F(UpdateCheck, failureTextsNameTheKindButNotTheAddress) {
    std::string closedOrigin;
    {
        // Only the address outlives this block, so the later request finds the server gone and has
        // to fail at connecting.
        HttpsServer gone("server", answering(200, ""));
        closedOrigin = gone.origin();
    }
    HttpsServer htmlPage("server", answering(502, "<html>Bad gateway</html>"));
    // The reported column is that of the closing brace, the 20th character, not of the comma
    // before it.
    HttpsServer brokenJson("server", answering(200, "{\"version\":\"1.2.7\",}"));
    HttpsServer untrusted("other-server", answering(200, "{}"));
    struct Case {
        std::string origin;
        std::string error;
    };
    const Case cases[] = {
        {htmlPage.origin(), "error decoding response body: expected value at line 1 column 1"},
        {brokenJson.origin(), "error decoding response body: trailing comma at line 1 column 20"},
        {untrusted.origin(), "error sending request: server certificate is not trusted"},
        {closedOrigin, "error sending request: could not connect to server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Result result = checkUpdate(c.origin + "/update.json?token=" + kAccessToken, "linux-x86_64", "1.2.6",
                                    {.caPem = ca});
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error(), c.error);
        // These two checks hold the rule on their own, even if the expected wording above is
        // changed.
        EXPECT_EQ(result.error().find(kAccessToken), std::string::npos);
        EXPECT_EQ(result.error().find("127.0.0.1"), std::string::npos);
    }
}

}  // namespace
}  // namespace zx
