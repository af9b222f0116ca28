/*
 * Trades a token with a local HTTPS server for a SIP account, then checks the answer, what was
 * saved and the wording of failures. A test starts a server with a fixed or computed reply, passes
 * its origin and the token to handleToken, and reads the Result: the account as JSON or an error
 * text. The fixture's store, which handleToken saves into, sits on a temporary folder and a fake
 * secret store, so a test can inspect both places a saved account would touch. Failure texts
 * mostly pass through failure(), which also looks for leaks.
 */
#include "handoff.h"

#include "credential_store.h"
#include "support/fake_secret_store.h"
#include "support/https_server.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace zx {
namespace {

namespace fs = std::filesystem;
using test::HttpsReply;
using test::HttpsRequest;
using test::HttpsServer;
using test::answering;

constexpr const char* kEndpoint = "/api/client/Vadirorevavuzivuze/webphone_url";
// Made only of letters, digits and hyphens, which percent-encoding leaves alone, so the search in
// failure() finds it in a quoted URL as well as in plain text.
const std::string kToken = "tok-5ecret-7f3a";

class Handoff : public ::testing::Test {
protected:
    // Trusts the test authority through caPem; without it the local server's certificate would be
    // refused before any request is sent.
    Result exchange(const HttpsServer& server, const std::string& token = kToken) {
        return handleToken(server.origin(), token, store, {.caPem = ca, .timeout = kHandoffTimeLimit});
    }
    // The failure text, checked to hold neither the token nor the address.
    std::string failure(const Result& result, const HttpsServer& server) {
        // EXPECT rather than ASSERT, because this method returns a value and ASSERT works only in
        // functions returning void.
        EXPECT_FALSE(result.isOk());
        EXPECT_EQ(result.error().find(kToken), std::string::npos) << result.error();
        EXPECT_EQ(result.error().find(server.origin()), std::string::npos) << result.error();
        // The host is looked for by itself too: a text naming the host without scheme or port
        // would slip past the search for the whole origin.
        EXPECT_EQ(result.error().find("127.0.0.1"), std::string::npos) << result.error();
        return result.error();
    }
    // An account is kept in two halves, the file and the password in the secret store, so a
    // half-finished save is caught whichever half was written.
    bool nothingSaved() { return !fs::exists(folder / "creds.json") && !secrets.secret(); }

    const std::string ca = test::testCaPem();
    // The order of these members matters, since they are built top to bottom: folder is derived
    // from temp, and store takes a reference to secrets. Nothing here creates folder, so a test
    // that finds it on disk knows that something was written.
    TempFolder temp;
    const fs::path folder = temp.path() / "zirvex-phone";
    test::FakeSecretStore secrets;
    CredentialStore store{secrets, [this] { return folder; }};
};

// The HTTP status is not part of the outcome: a 500 with a good body saves the account, and a 403
// gives the body's own reason rather than a text about the status.
TEST_F(Handoff, answersByTheBodyWhateverTheStatus) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string error;
        SipCredentials saved;
        // Needed beside `error`, because an empty error text is also a legitimate failure: a
        // refusal whose reason is "" fails with "".
        bool succeeds = false;  // answering and saving `saved`
    };
    // Error columns count characters from 1 up to where the parser noticed the fault. In
    // {"ok":"true",... the wrong text ends with its closing quote at column 12; in
    // {"ok":true,"ok":false} the second name ends at column 15; a missing `ok` is known only at
    // the closing brace, column 14 of {"domain":"d"}. Empty texts count as present, while null
    // counts as missing.
    const Case cases[] = {
        {"status 500, good body", 500, R"({"ok":true,"domain":"sip.example.com","extension":"1001","password":"pw"})",
         "", {"sip.example.com", "1001", "pw"}, true},
        {"extra members and an error beside ok", 200,
         R"({"display":"Ann","password":"p","error":"ignored","extension":"7","domain":"d","ok":true,"n":[1]})", "",
         {"d", "7", "p"}, true},
        {"three empty texts", 200, R"({"ok":true,"domain":"","extension":"","password":""})", "", {"", "", ""}, true},
        {"refused with a reason", 403, R"({"ok":false,"error":"Token expired"})", "Token expired", {}},
        {"refused with an empty reason", 200, R"({"ok":false,"error":""})", "", {}},
        {"refused without a reason", 200, R"({"ok":false})", "Handoff failed", {}},
        {"refused with a null reason", 200, R"({"ok":false,"error":null,"domain":"d"})", "Handoff failed", {}},
        {"only ok", 200, R"({"ok":true})", "Missing domain", {}},
        {"domain null", 200, R"({"ok":true,"domain":null,"extension":"1","password":"p"})", "Missing domain", {}},
        {"only domain", 200, R"({"ok":true,"domain":"d"})", "Missing extension", {}},
        {"no password", 200, R"({"ok":true,"domain":"d","extension":"1"})", "Missing password", {}},
        {"HTML error page", 502, "<!DOCTYPE html><html><body>Bad gateway</body></html>",
         "error decoding response body: expected value at line 1 column 1", {}},
        {"empty body", 204, "", "error decoding response body: EOF while parsing a value at line 1 column 0", {}},
        {"ok missing", 200, R"({"domain":"d"})", "error decoding response body: missing field `ok` at line 1 column 14",
         {}},
        {"ok as a string", 200, R"({"ok":"true","domain":"d","extension":"1","password":"p"})",
         "error decoding response body: invalid type: string \"true\", expected a boolean at line 1 column 12", {}},
        {"domain as a number", 200, R"({"ok":true,"domain":5})",
         "error decoding response body: invalid type: integer `5`, expected a string at line 1 column 21", {}},
        {"ok twice", 200, R"({"ok":true,"ok":false})",
         "error decoding response body: duplicate field `ok` at line 1 column 15", {}},
        {"password twice", 200, R"({"ok":true,"domain":"d","extension":"1","password":"a","password":"b"})",
         "error decoding response body: duplicate field `password` at line 1 column 65", {}},
        {"an array", 200, R"([true])", "error decoding response body: invalid type: sequence, expected an object at line 1 column 0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both halves are cleared for each row; otherwise an account saved by an earlier good row
        // would make nothingSaved() fail for a later refusal.
        fs::remove_all(folder);
        secrets.remove();
        HttpsServer server("server", answering(c.status, c.body));
        Result result = exchange(server);
        if (c.succeeds) {
            ASSERT_TRUE(result.isOk()) << result.error();
            // Compared as text, so a member such as "display" or "n" carried over from the body
            // would show up as a difference.
            EXPECT_EQ(result.value().dump(), toJson(c.saved).dump());
            Result loaded = store.load();
            ASSERT_TRUE(loaded.isOk()) << loaded.error();
            // Reads the account back through the store, which shows that the saved halves join
            // into the same JSON that was answered.
            EXPECT_EQ(loaded.value(), result.value());
        } else {
            EXPECT_EQ(failure(result, server), c.error);
            EXPECT_TRUE(nothingSaved());
        }
    }
}

// The portal's time-limited relay credentials: read with the account, held
// apart from it (never saved), checked like the other members.
TEST_F(Handoff, turnCredentialsComeBesideTheAccount) {
    // The 53 characters inside the braces, left open so that a row can add a `turn` member before
    // closing the object.
    const std::string account = R"("ok":true,"domain":"d","extension":"1","password":"p")";
    const std::string good =
        R"({"urls":["turn:r.example:3478?transport=tcp"],"username":"u","credential":"c","ttl":600})";
    struct Case {
        const char* name;
        std::string body;
        std::string error;  // empty: succeeds
        // Tells the two kinds of success apart: an account with relay credentials, and one where
        // `turn` is null or absent, which is no error.
        bool relay = false;
    };
    // The columns follow from the account's length: the opening brace, 53 characters and the 8 of
    // ,"turn": make 62. A list is refused there, before its bracket is read; the quoted text of 16
    // characters is refused at its end, 78. A bad relay is reported even when `ok` is false, so
    // its check comes before the refusal is answered.
    const Case cases[] = {
        {"a relay", "{" + account + R"(,"turn":)" + good + "}", "", true},
        {"turn null", "{" + account + R"(,"turn":null})", ""},
        {"no turn", "{" + account + "}", ""},
        {"turn a text", "{" + account + R"(,"turn":"turn:r.example"})",
         "error decoding response body: invalid type: string \"turn:r.example\", expected an object "
         "at line 1 column 78"},
        {"turn a list", "{" + account + R"(,"turn":[]})",
         "error decoding response body: invalid type: sequence, expected an object at line 1 column 62"},
        {"turn twice", "{" + account + R"(,"turn":)" + good + R"(,"turn":null})",
         "error decoding response body: duplicate field `turn` at line 1 column 157"},
        {"a member of turn twice", "{" + account + R"(,"turn":{"username":"a","username":"b"}})",
         "error decoding response body: duplicate field `username` at line 1 column 88"},
        {"a bad relay, even when refused", R"({"ok":false,"turn":{"urls":[]}})",
         "error decoding response body: `turn.urls` is not a list of TURN URLs"},
        {"no credential", "{" + account + R"(,"turn":{"urls":["turn:r.example"],"username":"u","ttl":60}})",
         "error decoding response body: `turn.credential` is not a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        secrets.remove();
        HttpsServer server("server", answering(200, c.body));
        // Fresh for each row, so a value found after a failure can only have come from that row's
        // exchange.
        std::optional<IssuedTurn> turn;
        // The `true` asks for the account to be saved; the relay credentials come out through the
        // pointer, apart from the Result.
        Result result = handleToken(server.origin(), kToken, store, {.caPem = ca, .timeout = kHandoffTimeLimit}, true,
                                    &turn);
        if (!c.error.empty()) {
            EXPECT_EQ(failure(result, server), c.error);
            EXPECT_TRUE(nothingSaved());
            EXPECT_FALSE(turn);
            continue;
        }
        ASSERT_TRUE(result.isOk()) << result.error();
        EXPECT_EQ(result.value().dump(), R"({"domain":"d","extension":"1","password":"p"})");
        // ASSERT, because the lines below dereference `turn` and must not run if it is empty.
        ASSERT_EQ(turn.has_value(), c.relay);
        if (c.relay) {
            EXPECT_EQ(turn->server.urls, std::vector<std::string>{"turn:r.example:3478?transport=tcp"});
            EXPECT_EQ(turn->server.credential, "c");
            EXPECT_EQ(turn->ttl, std::chrono::seconds(600));
        }
        // The saved account holds no relay secret.
        std::ifstream file(folder / "creds.json");
        const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved.find("turn"), std::string::npos) << saved;
        // The password went to the secret store, which is why clearing the folder alone between
        // rows would not be enough.
        EXPECT_EQ(*secrets.secret(), "p");
    }
}

// Letters, digits and - . _ ~ stay as they are and other bytes become %XX with capital hex digits.
// A space is %20 and a plus %2B, so a server that reads + as a space still gets the right token.
// Encoding goes byte by byte: the two UTF-8 bytes of é give %C3%A9, and a lone 0xFF, which is not
// valid UTF-8, gives %FF.
TEST_F(Handoff, tokenArrivesEncodedAsTheOneQueryValue) {
    struct Case {
        std::string token;
        std::string query;
    };
    const Case cases[] = {
        {"a&b=c#d e+f/\xC3\xA9%", "token=a%26b%3Dc%23d%20e%2Bf%2F%C3%A9%25"},
        {"AZaz09-._~", "token=AZaz09-._~"},
        {"!\"$'()*,:;<>?@[\\]^`{|}\x01\x7F\xFF",
         "token=%21%22%24%27%28%29%2A%2C%3A%3B%3C%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%01%7F%FF"},
        {"", "token="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        HttpsServer server("server", answering(200, R"({"ok":false})"));
        // The result is dropped on purpose: the server refuses whatever comes, and only the
        // request it recorded matters.
        exchange(server, c.token);
        ASSERT_EQ(server.requests().size(), 1u);
        // The whole target is compared, so an unescaped & that split the token into a second
        // parameter would fail here.
        EXPECT_EQ(server.requests()[0].target, std::string(kEndpoint) + "?" + c.query);
    }
}

TEST_F(Handoff, followsARedirect) {
    std::unique_ptr<HttpsServer> server;
    // The handler needs the server's own origin, known only once the server exists. It therefore
    // captures the pointer by reference and reads it when a request arrives, after the assignment
    // is done.
    server = std::make_unique<HttpsServer>("server", [&](const HttpsRequest& request) {
        HttpsReply reply;
        if (request.target.starts_with(kEndpoint)) {
            reply.status = 302;
            reply.headers = {"Location: " + server->origin() + "/elsewhere"};
        } else {
            reply.body = R"({"ok":true,"domain":"d","extension":"1","password":"p"})";
        }
        return reply;
    });
    Result result = exchange(*server);
    ASSERT_TRUE(result.isOk()) << result.error();
    EXPECT_EQ(result.value().dump(), toJson({"d", "1", "p"}).dump());
    ASSERT_EQ(server->requests().size(), 2u);
    // The second request goes to the Location exactly as given, without the token's query added to
    // it.
    EXPECT_EQ(server->requests()[1].target, "/elsewhere");
}

TEST_F(Handoff, refusesARedirectToPlainHttp) {
    std::unique_ptr<HttpsServer> server;
    server = std::make_unique<HttpsServer>("server", [&](const HttpsRequest&) {
        HttpsReply reply;
        reply.status = 302;
        // The address carries the token, so an error text that quoted the redirect target would be
        // caught by failure(). Nothing has to listen there: the expected error is about the
        // protocol, not about a failed connection.
        reply.headers = {"Location: http://127.0.0.1:9/webphone?token=" + kToken};
        return reply;
    });
    EXPECT_EQ(failure(exchange(*server), *server), "error sending request: protocol not allowed");
    EXPECT_TRUE(nothingSaved());
}

TEST_F(Handoff, refusesACertificateFromAnotherAuthority) {
    HttpsServer server("other-server", answering(200, R"({"ok":true,"domain":"d","extension":"1","password":"p"})"));
    EXPECT_EQ(failure(exchange(server), server), "error sending request: server certificate is not trusted");
    // The exchange ended at the certificate check, before an HTTP request was made, so the token
    // was not handed to this server.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(nothingSaved());
}

TEST_F(Handoff, refusesABodyOverOneMebibyte) {
    const std::string good = R"({"ok":true,"domain":"d","extension":"1","password":"p"})";
    // Spaces before a JSON value are legal, so size is the only thing wrong: 1048522 spaces and
    // the 55 characters of the account make 1048577 bytes, one over the limit. As the account
    // comes last, a body cut short could not parse either.
    HttpsServer server("server", answering(200, std::string((1 << 20) + 1 - good.size(), ' ') + good));
    EXPECT_EQ(failure(exchange(server), server),
              "error decoding response body: the body is larger than 1048576 bytes");
    EXPECT_TRUE(nothingSaved());

    // One byte less is read.
    HttpsServer exact("server", answering(200, std::string((1 << 20) - good.size(), ' ') + good));
    EXPECT_TRUE(exchange(exact).isOk());
}

TEST_F(Handoff, failsWhenNothingListens) {
    std::string origin;
    {
        // Lives only for this block: its end closes the server, leaving an origin whose port has
        // no listener.
        HttpsServer gone("server", answering(200, ""));
        origin = gone.origin();
    }
    Result result = handleToken(origin, kToken, store, {.caPem = ca});
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error(), "error sending request: could not connect to server");
}

TEST_F(Handoff, withTheCredentialStoreOutOfReachTheAccountServesThisRunOnly) {
    // Saving now fails at the secret store, yet the exchange still succeeds. No creds.json may
    // remain, as it would describe an account without its password.
    secrets.failing = true;
    HttpsServer server("server", answering(200, R"({"ok":true,"domain":"d","extension":"1","password":"p"})"));
    Result result = exchange(server);
    ASSERT_TRUE(result.isOk()) << result.error();
    EXPECT_EQ(result.value().dump(), R"({"domain":"d","extension":"1","password":"p"})");
    EXPECT_FALSE(fs::exists(folder / "creds.json"));
}

TEST_F(Handoff, onlyAskedItAnswersTheAccountAndKeepsTheSavedOne) {
    ASSERT_TRUE(store.save({"saved.example", "1001", "kept"}).isOk());
    HttpsServer server("server", answering(200, R"({"ok":true,"domain":"d","extension":"1","password":"p"})"));
    // The `false` asks for the account without saving it, so the one saved above must still load
    // unchanged.
    Result result = handleToken(server.origin(), kToken, store, {.caPem = ca, .timeout = kHandoffTimeLimit}, false);
    ASSERT_TRUE(result.isOk()) << result.error();
    EXPECT_EQ(result.value().dump(), R"({"domain":"d","extension":"1","password":"p"})");
    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), R"({"domain":"saved.example","extension":"1001","password":"kept"})");
}

TEST_F(Handoff, failsWithTheSavesTextWhenTheAccountCannotBeWritten) {
    fs::create_directories(folder.parent_path());
    // A regular file now stands at the folder's path, so creating anything below it fails with
    // ENOTDIR, which is 20 on Linux. Unlike an unreachable secret store, this makes the whole
    // exchange fail.
    std::ofstream(folder) << "a file where the data folder belongs";
    HttpsServer server("server", answering(200, R"({"ok":true,"domain":"d","extension":"1","password":"p"})"));
    EXPECT_EQ(failure(exchange(server), server), "Not a directory (os error 20)");
}

// A portal that takes its time, then would answer with a good account.
HttpsServer::Handler stalling() {
    return [](const HttpsRequest&) {
        HttpsReply reply;
        // Far longer than the 300 ms limit used below, so the good body cannot arrive first; if
        // the limit were ignored, the test would see a success.
        reply.stall = std::chrono::seconds(60);
        reply.body = R"({"ok":true,"domain":"d","extension":"1","password":"p"})";
        return reply;
    };
}

TEST_F(Handoff, givesUpOnAPortalThatStallsPastTheTimeLimit) {
    HttpsServer server("server", stalling());
    Result result = handleToken(server.origin(), kToken, store, {.caPem = ca, .timeout = std::chrono::milliseconds(300)});
    EXPECT_EQ(failure(result, server), "error sending request: operation timed out");
    EXPECT_TRUE(nothingSaved());
}

TEST_F(Handoff, endsAtOnceWhenCancelled) {
    // As at quit: the flag is set while the portal keeps silent.
    HttpsServer server("server", stalling());
    std::atomic<bool> quitting = false;
    // handleToken blocks, so it runs on its own thread while this one sets the flag. The future is
    // declared after the server and the flag and so is destroyed first; its destructor waits for
    // the thread, which uses both by reference.
    auto exchanged = std::async(std::launch::async, [&] {
        return handleToken(server.origin(), kToken, store, {.caPem = ca, .timeout = kHandoffTimeLimit, .cancel = &quitting});
    });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set only once the server has seen the request, so the cancel meets an exchange already
    // waiting for its reply and not one yet to begin.
    quitting = true;
    EXPECT_EQ(failure(exchanged.get(), server), "error sending request: cancelled");
    EXPECT_TRUE(nothingSaved());
}

}  // namespace
}  // namespace zx
