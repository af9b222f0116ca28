#include "commands.h"
#include "history_store.h"
#include "window_modes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zx {
namespace {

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

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zx-commands-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Result call(const std::string& name, const std::string& args) {
        const Command* command = table.find(name);
        if (!command) return Result::fail("Command " + name + " not found");
        return runCommand(name, *command, args.empty() ? Json::object() : Json::parse(args));
    }

    std::filesystem::path dir;
    HistoryStore history;
    RecordingWindow window;
    bool haveWindow = true;
    CommandTable table = buildCommandTable(
        {history, [this](std::string_view label) -> WindowModes* {
             return haveWindow && label == "main" ? &window : nullptr;
         }});
};

TEST_F(Commands, tableHoldsExactlyTheElevenCommands) {
    EXPECT_EQ(table.names(), (std::vector<std::string>{
                                 "cmd_check_update", "cmd_clear_credentials", "cmd_get_history",
                                 "cmd_handle_token", "cmd_install_update", "cmd_load_saved_credentials",
                                 "cmd_log_call", "cmd_save_credentials", "cmd_set_always_on_top", "cmd_set_mini",
                                 "cmd_sync_system_contacts"}));
    EXPECT_EQ(table.find("cmd_set_mini")->runsOn, RunsOn::MainThread);
    EXPECT_EQ(table.find("cmd_sync_system_contacts")->runsOn, RunsOn::MainThread);
    EXPECT_EQ(table.find("cmd_log_call")->runsOn, RunsOn::Worker);
}

TEST_F(Commands, contactsStubAnswersAnEmptyList) {
    for (const char* args : {"", "{}", R"({"anything":[1,2]})"}) {
        Result r = call("cmd_sync_system_contacts", args);
        ASSERT_TRUE(r.isOk());
        EXPECT_EQ(r.value().dump(), "[]");
    }
}

TEST_F(Commands, windowModesMakeOneRequestEachAndNoneWithoutAWindow) {
    EXPECT_TRUE(call("cmd_set_mini", R"({"mini":true,"on":false})").isOk());
    EXPECT_TRUE(call("cmd_set_always_on_top", R"({"enabled":false})").isOk());
    EXPECT_FALSE(call("cmd_set_mini", R"({"mini":"true"})").isOk());
    EXPECT_FALSE(call("cmd_set_always_on_top", R"({"on":true})").isOk());
    EXPECT_EQ(window.requests, (std::vector<std::string>{"mini", "normal"}));

    haveWindow = false;
    Result r = call("cmd_set_mini", R"({"mini":false})");
    ASSERT_TRUE(r.isOk());
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(window.requests.size(), 2u);
}

TEST_F(Commands, historyCommandsRefuseBadArgumentsWithoutTouchingTheStore) {
    EXPECT_EQ(call("cmd_get_history", "").error(), "DB not init");
    ASSERT_TRUE(history.open(dir).isOk());
    EXPECT_FALSE(call("cmd_log_call", R"({"remote":"103","duration":12.5,"direction":"out"})").isOk());
    EXPECT_FALSE(call("cmd_log_call", R"({"remote":"103","duration":"12","direction":"out"})").isOk());
    EXPECT_TRUE(call("cmd_log_call", R"({"remote":"103","duration":12,"direction":"out"})").isOk());
    Result list = call("cmd_get_history", R"({"ignored":1})");
    ASSERT_TRUE(list.isOk());
    ASSERT_EQ(list.value().size(), 1u);
    EXPECT_EQ(list.value()[0]["duration"], 12);
}

}  // namespace
}  // namespace zx
