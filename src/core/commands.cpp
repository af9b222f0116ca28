#include "commands.h"

#include "history_store.h"
#include "window_modes.h"

namespace zx {

namespace {

// Bodies that arrive with account provisioning and the update check.
Result notYetAvailable(const char* name) {
    return Result::fail(std::string(name) + " is not available in this build yet");
}

}  // namespace

CommandTable buildCommandTable(CommandServices services) {
    CommandTable table;
    auto& history = services.history;
    auto findWindow = services.findWindow;

    table.add("cmd_handle_token", RunsOn::Worker, [](const Args& args) {
        args.string("token");
        return notYetAvailable("cmd_handle_token");
    });
    table.add("cmd_load_saved_credentials", RunsOn::Worker,
              [](const Args&) { return notYetAvailable("cmd_load_saved_credentials"); });
    table.add("cmd_save_credentials", RunsOn::Worker, [](const Args& args) {
        args.string("domain");
        args.string("ext");
        args.string("pass");
        return notYetAvailable("cmd_save_credentials");
    });
    table.add("cmd_clear_credentials", RunsOn::Worker,
              [](const Args&) { return notYetAvailable("cmd_clear_credentials"); });

    table.add("cmd_get_history", RunsOn::Worker, [&history](const Args&) { return history.history(); });
    table.add("cmd_log_call", RunsOn::Worker, [&history](const Args& args) {
        auto remote = args.string("remote");
        auto duration = args.integer("duration");
        auto direction = args.string("direction");
        return history.logCall(remote, duration, direction);
    });

    table.add("cmd_check_update", RunsOn::Worker, [](const Args&) { return notYetAvailable("cmd_check_update"); });
    table.add("cmd_install_update", RunsOn::Worker,
              [](const Args&) { return notYetAvailable("cmd_install_update"); });

    table.add("cmd_set_always_on_top", RunsOn::MainThread, [findWindow](const Args& args) {
        bool enabled = args.boolean("enabled");
        WindowModes* window = findWindow("main");
        return window ? window->setAlwaysOnTop(enabled) : Result::ok();
    });
    table.add("cmd_set_mini", RunsOn::MainThread, [findWindow](const Args& args) {
        bool mini = args.boolean("mini");
        WindowModes* window = findWindow("main");
        return window ? window->setMini(mini) : Result::ok();
    });
    table.add("cmd_sync_system_contacts", RunsOn::MainThread,
              [](const Args&) { return Result::ok(Json::array()); });
    return table;
}

}  // namespace zx
