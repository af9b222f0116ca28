#include "commands.h"
#include "credential_store.h"
#include "history_store.h"
#include "relays.h"
#include "window_modes.h"

#include "support/fake_secret_store.h"
#include "support/https_server.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zx {
namespace {

// Notes each request as a word instead of changing a window, so a test can check both which calls
// arrived and that refused ones did not.
struct RecordingWindow : WindowModes {
    std::vector<std::string> requests;
    Result setAlwaysOnTop(bool on) override {
        requests.push_back(on ? "top" : "normal");
        return Result::ok();
    }
    Result setMini(bool mini) override {
        requests.push_back(mini ? "mini" : "full");
        return Result::ok();
    }
};

// Fixture whose table works on the members declared before it. Since the table refers to these
// same objects, a test can open `history` or change `haveWindow` after the table is built and the
// commands see it.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and different tests apart. The
        // folder is removed beforehand too, in case an ended process with the same id left one
        // behind.
        dir = std::filesystem::temp_directory_path() /
              ("zx-commands-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // An empty `args` stands for an empty JSON object. An unknown name becomes a failed Result, so
    // a test sees an ordinary error rather than a null pointer.
    Result call(const std::string& name, const std::string& args) {
        const Command* command = table.find(name);
        if (!command) return Result::fail("Command " + name + " not found");
        return runCommand(name, *command, args.empty() ? Json::object() : Json::parse(args));
    }

    // A table whose portal and manifest live on `server`.
    CommandTable tableFor(const test::HttpsServer& server) {
        // One server plays both roles, so its handler has to tell the portal from the manifest by
        // the request's path. This table has no window, and its version 2.0 is what an offered
        // update is compared with.
        origin = server.origin();
        manifest = origin + "/update.json";
        return buildCommandTable({.history = history,
                                  .savedAccount = account,
                                  .deployment = {.portalUrl = origin,
                                                 .manifestAddress = manifest,
                                                 .updatePlatformKey = "linux-x86_64",
                                                 .version = "2.0",
                                                 .caPem = ca},
                                  .findWindow = [](std::string_view) { return nullptr; }});
    }

    std::filesystem::path dir;
    HistoryStore history;
    TempFolder accountFolder;
    test::FakeSecretStore secrets;
    CredentialStore account{secrets, [this] { return accountFolder.path(); }};
    const std::string ca = test::testCaPem();
    std::string origin;
    std::string manifest;
    RecordingWindow window;
    bool haveWindow = true;
    CommandTable table = buildCommandTable(
        {.history = history,
         .savedAccount = account,
         .findWindow = [this](std::string_view label) -> WindowModes* {
             // Evaluated at each lookup, so clearing `haveWindow` takes the window away from a
             // table already built. Labels other than "main" find none.
             return haveWindow && label == "main" ? &window : nullptr;
         }});
};

TEST_F(Commands, tableHoldsExactlyTheElevenCommands) {
    // The names come back sorted. cmd_get_ice_servers is absent because this table is built
    // without relay servers.
    EXPECT_EQ(table.names(), (std::vector<std::string>{
                                 "cmd_check_update", "cmd_clear_credentials", "cmd_get_history",
                                 "cmd_handle_token", "cmd_install_update", "cmd_load_saved_credentials",
                                 "cmd_log_call", "cmd_save_credentials", "cmd_set_always_on_top", "cmd_set_mini",
                                 "cmd_sync_system_contacts"}));
    // Where a command runs is part of its contract: window and contacts commands belong to the
    // main thread, while the two history commands share the ordered worker so that their order is
    // kept.
    EXPECT_EQ(table.find("cmd_set_mini")->runsOn, RunsOn::MainThread);
    EXPECT_EQ(table.find("cmd_sync_system_contacts")->runsOn, RunsOn::MainThread);
    EXPECT_EQ(table.find("cmd_log_call")->runsOn, RunsOn::WorkerInOrder);
    EXPECT_EQ(table.find("cmd_get_history")->runsOn, RunsOn::WorkerInOrder);
    EXPECT_EQ(table.find("cmd_handle_token")->runsOn, RunsOn::Worker);
}

TEST_F(Commands, contactsStubAnswersAnEmptyList) {
    // Arguments the command does not know are ignored, so each of these gives the same empty list.
    for (const char* args : {"", "{}", R"({"anything":[1,2]})"}) {
        Result r = call("cmd_sync_system_contacts", args);
        ASSERT_TRUE(r.isOk());
        EXPECT_EQ(r.value().dump(), "[]");
    }
}

TEST_F(Commands, windowModesMakeOneRequestEachAndNoneWithoutAWindow) {
    // The extra key "on" is ignored, and enabled false still makes a request, recorded as
    // "normal".
    EXPECT_TRUE(call("cmd_set_mini", R"({"mini":true,"on":false})").isOk());
    EXPECT_TRUE(call("cmd_set_always_on_top", R"({"enabled":false})").isOk());
    // The text "true" is not accepted as a boolean, and in the next call the required key
    // `enabled` is missing. Both have to be refused before the window is asked.
    EXPECT_FALSE(call("cmd_set_mini", R"({"mini":"true"})").isOk());
    EXPECT_FALSE(call("cmd_set_always_on_top", R"({"on":true})").isOk());
    EXPECT_EQ(window.requests, (std::vector<std::string>{"mini", "normal"}));

    haveWindow = false;
    // A missing window is no error: the command succeeds with null, and the count stays at the two
    // earlier requests.
    Result r = call("cmd_set_mini", R"({"mini":false})");
    ASSERT_TRUE(r.isOk());
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(window.requests.size(), 2u);
}

TEST_F(Commands, historyCommandsRefuseBadArgumentsWithoutTouchingTheStore) {
    // Before open() the command reports the closed store as an error, not as an empty history.
    EXPECT_EQ(call("cmd_get_history", "").error(), "DB not init");
    ASSERT_TRUE(history.open(dir).isOk());
    // A duration has to be a whole number: 12.5 and the text "12" are both refused, with no
    // rounding or conversion. The single entry listed afterwards shows that neither was stored.
    EXPECT_FALSE(call("cmd_log_call", R"({"remote":"103","duration":12.5,"direction":"out"})").isOk());
    EXPECT_FALSE(call("cmd_log_call", R"({"remote":"103","duration":"12","direction":"out"})").isOk());
    EXPECT_TRUE(call("cmd_log_call", R"({"remote":"103","duration":12,"direction":"out"})").isOk());
    Result list = call("cmd_get_history", R"({"ignored":1})");
    ASSERT_TRUE(list.isOk());
    ASSERT_EQ(list.value().size(), 1u);
    EXPECT_EQ(list.value()[0]["duration"], 12);
}

TEST_F(Commands, logCallTakesTheQualityGradesOnlyAsGradeWordsOrLeftOut) {
    ASSERT_TRUE(history.open(dir).isOk());
    // Left without its closing brace on purpose, as each case below adds its own fields and closes
    // the object.
    const std::string call_ = R"({"remote":"103","duration":12,"direction":"out")";
    // An empty error marks an accepted case. The grades may be left out separately, but an
    // explicit null is refused, and so is "Poor", because the words are case-sensitive.
    const std::pair<const char*, const char*> cases[] = {
        {R"(,"quality_avg":"good","quality_worst":"poor"})", ""},
        {R"(,"quality_worst":"fair"})", ""},
        {R"(,"quality_avg":"great","quality_worst":"poor"})",
         "invalid args `quality_avg` for command `cmd_log_call`: unknown variant `great`, expected one of `good`, "
         "`fair`, `poor`"},
        {R"(,"quality_avg":"good","quality_worst":"Poor"})",
         "invalid args `quality_worst` for command `cmd_log_call`: unknown variant `Poor`, expected one of `good`, "
         "`fair`, `poor`"},
        {R"(,"quality_avg":null})",
         "invalid args `quality_avg` for command `cmd_log_call`: invalid type: null, expected a string"},
        {R"(,"quality_worst":2})",
         "invalid args `quality_worst` for command `cmd_log_call`: invalid type: integer `2`, expected a string"},
    };
    for (const auto& [grades, error] : cases) {
        Result r = call("cmd_log_call", call_ + grades);
        EXPECT_EQ(r.isOk() ? "" : r.error(), error) << grades;
    }
    // Only the two calls accepted were stored, newest first.
    Json list = call("cmd_get_history", "").value();
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::string> grades;
    for (const auto& entry : list) grades.push_back(entry["quality_avg"].dump() + entry["quality_worst"].dump());
    // Sorted, so the check does not depend on the order of two calls logged so close together. A
    // grade left out is listed as null.
    std::sort(grades.begin(), grades.end());
    EXPECT_EQ(grades, (std::vector<std::string>{R"("good""poor")", R"(null"fair")"}));
}

TEST_F(Commands, logCallTakesARecordingOnlyByTheNameTheHostGaveIt) {
    ASSERT_TRUE(history.open(dir).isOk());
    const std::string call_ = R"({"remote":"1002","duration":5,"direction":"out","recording":)";
    const char* refused = "invalid args `recording` for command `cmd_log_call`: not a recording's file name";
    // Accepted are a date, a time and a number with an audio extension, also with a counter such
    // as "(2)". A slash or two dots anywhere in the name are refused, so a stored name cannot lead
    // out of its folder, and so is another kind of file.
    const std::pair<const char*, const char*> cases[] = {
        {R"("2026-12-15 14-03-22 1002.webm"})", ""},
        {R"("2026-12-15 14-03-22 1002 (2).ogg"})", ""},
        {R"("../2026-12-15 14-03-22 1002.webm"})", refused},
        {R"("2026-12-15 14-03-22 10/02.webm"})", refused},
        {R"("2026-12-15 14-03-22 a..b.webm"})", refused},
        {R"("notes.txt"})", refused},
        {R"(7})", "invalid args `recording` for command `cmd_log_call`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& [recording, error] : cases) {
        Result r = call("cmd_log_call", call_ + recording);
        EXPECT_EQ(r.isOk() ? "" : r.error(), error) << recording;
    }
    // Just the two accepted names were logged; a refused recording drops the whole call, not only
    // that field.
    EXPECT_EQ(call("cmd_get_history", "").value().size(), 2u);
}

TEST_F(Commands, savedAccountCommandsWorkOnTheStoreGiven) {
    ASSERT_TRUE(call("cmd_save_credentials", R"({"domain":"sip.example.com","ext":"1001","pass":"pw"})").isOk());
    std::ifstream file(accountFolder.path() / "creds.json");
    std::stringstream text;
    text << file.rdbuf();
    // The password must not appear in the file: it goes to the secret store, and loading joins the
    // two again. The keys differ as well, since `ext` and `pass` are saved and answered as
    // `extension` and `password`.
    EXPECT_EQ(text.str(), R"({"domain":"sip.example.com","extension":"1001"})");
    EXPECT_EQ(secrets.secret(), "pw");
    EXPECT_EQ(call("cmd_load_saved_credentials", "").value().dump(),
              R"({"domain":"sip.example.com","extension":"1001","password":"pw"})");
    EXPECT_TRUE(call("cmd_clear_credentials", "").isOk());
    // With nothing saved, loading answers null instead of failing. Clearing has to remove the
    // secret too, not just the file.
    EXPECT_TRUE(call("cmd_load_saved_credentials", "").value().is_null());
    EXPECT_FALSE(secrets.secret());
}

TEST_F(Commands, networkCommandsUseTheDeploymentGiven) {
    test::HttpsServer server("server", [](const test::HttpsRequest& request) {
        test::HttpsReply reply;
        reply.body = request.target.starts_with("/update.json")
                         ? R"({"version":"2.1","notes":"n","platforms":{"linux-x86_64":{"url":"https://d"}}})"
                         : R"({"ok":true,"domain":"d","extension":"7","password":"p"})";
        return reply;
    });
    table = tableFor(server);
    Result handed = call("cmd_handle_token", R"({"token":"t"})");
    ASSERT_TRUE(handed.isOk()) << handed.error();
    // Without a `save` argument the exchange also stores the account, so loading gives back what
    // the handoff answered.
    EXPECT_EQ(call("cmd_load_saved_credentials", "").value(), handed.value());
    Result update = call("cmd_check_update", "");
    ASSERT_TRUE(update.isOk()) << update.error();
    EXPECT_EQ(update.value().dump(),
              R"({"available":true,"current":"2.0","latest":"2.1","url":"https://d","notes":"n"})");
    // Loading the saved account asks nothing of the server, which leaves one request for the token
    // and one for the manifest.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].target, "/api/client/Vadirorevavuzivuze/webphone_url?token=t");
}

// The portal's relay credentials replace the deployment's once the account is
// taken, and are asked for again with the same token when due; an exchange
// that only asks (save false) hands them over once its account is saved.
TEST_F(Commands, theHandoffsRelayCredentialsServeTheCallsUntilDue) {
    // Numbers the user names u1, u2 and so on, one per exchange, so a name shows which answer is
    // being served.
    int issued = 0;
    test::HttpsServer server("server", [&issued](const test::HttpsRequest&) {
        test::HttpsReply reply;
        reply.body = R"({"ok":true,"domain":"d","extension":"7","password":"p",)"
                     R"("turn":{"urls":["turns:r.example:5349"],"username":"u)" +
                     std::to_string(++issued) + R"(","credential":"c","ttl":100}})";
        return reply;
    });
    // The relay servers read this variable as their clock, so the test moves time by hand instead
    // of waiting.
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    RelayServers relays({"stun:s.example:19302"}, compiledTurn("turn:deploy.example:3478", "deploy", "pw"),
                        [&now] { return now; });
    origin = server.origin();
    table = buildCommandTable({.history = history,
                               .savedAccount = account,
                               .deployment = {.portalUrl = origin, .caPem = ca},
                               .relays = &relays,
                               .findWindow = [](std::string_view) { return nullptr; }});
    // Entry 0 is the STUN server and entry 1 the TURN server, whose user name is "deploy" or one
    // issued by the portal.
    const auto relayUser = [this] {
        Result servers = call("cmd_get_ice_servers", "");
        EXPECT_TRUE(servers.isOk());
        return servers.value()["ice_servers"][1]["username"].get<std::string>();
    };
    // Asked first, then another account saved: the offer goes.
    ASSERT_TRUE(call("cmd_handle_token", R"({"token":"t","save":false})").isOk());
    EXPECT_EQ(relayUser(), "deploy");
    // The waiting offer u1 belongs to extension 7. Saving extension 8 discards it, so the
    // deployment's own credentials stay in use.
    ASSERT_TRUE(call("cmd_save_credentials", R"({"domain":"d","ext":"8","pass":"p"})").isOk());
    EXPECT_EQ(relayUser(), "deploy");
    // Asked first, then that account taken.
    ASSERT_TRUE(call("cmd_handle_token", R"({"token":"t","save":false})").isOk());
    ASSERT_TRUE(call("cmd_save_credentials", R"({"domain":"d","ext":"7","pass":"p"})").isOk());
    // The account saved matches the one the second exchange offered, so u2 takes effect.
    EXPECT_EQ(relayUser(), "u2");
    ASSERT_TRUE(call("cmd_handle_token", R"({"token":"t"})").isOk());
    EXPECT_EQ(relayUser(), "u3");
    // The credentials last 100 seconds, yet after 80 they already count as due. They are renewed
    // before they run out, and the lookup itself triggers the fourth exchange.
    now += std::chrono::seconds(80);
    EXPECT_EQ(relayUser(), "u4");
    // Three exchanges were asked for by command and one came from the renewal. The repeated
    // lookups before it made no request.
    ASSERT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(server.requests()[3].target, "/api/client/Vadirorevavuzivuze/webphone_url?token=t");
    // The refresh left the saved account as the handoff saved it.
    EXPECT_EQ(call("cmd_load_saved_credentials", "").value().dump(),
              R"({"domain":"d","extension":"7","password":"p"})");
    // Signed out: the account's relay credentials go with it.
    ASSERT_TRUE(call("cmd_clear_credentials", "").isOk());
    EXPECT_EQ(relayUser(), "deploy");
}

}  // namespace
}  // namespace zx
