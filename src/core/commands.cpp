/*
 * Builds the table that ties each command name to a handler and to the thread it runs on. Handlers
 * decode their arguments, hand the work to a store, the portal, the relays or a window, and pass
 * back the Result they get. The saved account and the relays are kept in step: a token handoff may
 * yield relay credentials, and saving or clearing the account tells the relays. Handlers run after
 * this function has returned, so they hold references to the caller's stores and copies of the
 * rest.
 */
#include "commands.h"

#include "credential_store.h"
#include "handoff.h"
#include "history_store.h"
#include "opener.h"
#include "recordings.h"
#include "relays.h"
#include "update_check.h"
#include "window_modes.h"

namespace zx {

namespace {

// A call's quality grade the page may leave out: else one of the grades.
std::optional<std::string> qualityGrade(const Args& args, const std::string& key) {
    auto grade = args.optionalString(key);
    // A grade left out stays empty and is accepted; just a grade that is present gets checked.
    if (grade && !isQualityGrade(*grade))
        args.refuse(key, "unknown variant `" + *grade + "`, expected one of `good`, `fair`, `poor`");
    return grade;
}

// A recording's file name the page may leave out: else one the host made.
std::optional<std::string> recordingName(const Args& args) {
    auto name = args.optionalString("recording");
    if (name && !isRecordingName(*name)) args.refuse("recording", "not a recording's file name");
    return name;
}

// Which account relay credentials belong to.
std::string accountKey(const std::string& domain, const std::string& extension) { return domain + '\n' + extension; }

}  // namespace

CommandTable buildCommandTable(CommandServices services) {
    CommandTable table;
    // These references name the caller's objects, not members of `services`, which is gone once
    // this function returns. Handlers may therefore capture them by reference.
    auto& history = services.history;
    auto& account = services.savedAccount;
    const DeploymentSettings deployment = services.deployment;
    const std::atomic<bool>* quitting = services.quitting;
    auto findWindow = services.findWindow;

    RelayServers* relays = services.relays;
    // The options are copied into the handler, but `cancel` still points at the shared flag, so a
    // flag set later is seen by a handoff already running.
    const HttpOptions portal{.caPem = deployment.caPem, .timeout = kHandoffTimeLimit, .cancel = quitting};
    table.add("cmd_handle_token", RunsOn::Worker, [&account, deployment, portal, relays](const Args& args) {
        auto token = args.string("token");
        bool save = args.optionalBoolean("save", true);
        std::optional<IssuedTurn> turn;
        Result answer = handleToken(deployment.portalUrl, token, account, portal, save, &turn);
        // `turn` stays empty when the handoff brought no relay credentials. In that case, or
        // without relays, the handoff's answer is all there is to return.
        if (!answer.isOk() || !turn || !relays) return answer;
        // The account taken: its relay credentials too, asked for again with the
        // same token when due (held in memory only, like the credentials).
        auto refresh = [&account, deployment, portal, token] {
            std::optional<IssuedTurn> fresh;
            // A renewal passes false for `save`, whatever the first call asked for. The token is
            // captured by value because this function may be called long after the command has
            // ended.
            Result again = handleToken(deployment.portalUrl, token, account, portal, false, &fresh);
            return again.isOk() ? fresh : std::nullopt;
        };
        // Without `save` the credentials are offered under the account's key, such as
        // "example.com\n101" for extension 101. cmd_save_credentials builds its key with the same
        // function, so a later save names the same account.
        if (save) relays->issue(std::move(*turn), refresh);
        else
            relays->offer(accountKey(answer.value().at("domain").get<std::string>(),
                                     answer.value().at("extension").get<std::string>()),
                          std::move(*turn), refresh);
        return answer;
    });
    if (relays) {
        table.add("cmd_get_ice_servers", RunsOn::Worker,
                  [relays](const Args&) { return Result::ok(relays->iceServers()); });
    }
    table.add("cmd_load_saved_credentials", RunsOn::Worker, [&account](const Args&) { return account.load(); });
    table.add("cmd_save_credentials", RunsOn::Worker, [&account, relays](const Args& args) {
        auto domain = args.string("domain");
        auto extension = args.string("ext");
        auto password = args.string("pass");
        Result saved = account.save({domain, extension, password});
        // The relays hear of the account just when the save succeeded; a failed save leaves them
        // untouched.
        if (saved.isOk() && relays) relays->accountSaved(accountKey(domain, extension));
        return saved;
    });
    table.add("cmd_clear_credentials", RunsOn::Worker, [&account, relays](const Args&) {
        // The relays forget first, so this happens even if clearing the stored account then fails.
        if (relays) relays->forget();
        return account.clear();
    });
    // In order: a call logged and then the history read finds that call.
    table.add("cmd_get_history", RunsOn::WorkerInOrder, [&history](const Args&) { return history.history(); });
    table.add("cmd_log_call", RunsOn::WorkerInOrder, [&history](const Args& args) {
        auto remote = args.string("remote");
        auto duration = args.integer("duration");
        auto direction = args.string("direction");
        // Braces evaluate from left to right, so `quality_avg` is checked before `quality_worst`.
        CallGrades grades{qualityGrade(args, "quality_avg"), qualityGrade(args, "quality_worst")};
        // Whether the call went through a relay; not known when left out.
        std::optional<bool> relayed;
        // The argument is read twice with opposite defaults to tell three cases apart. Given true,
        // the first test holds; given false, the second does. Left out, the reads give false and
        // then true, so neither branch runs and `relayed` stays empty.
        if (args.optionalBoolean("relayed", false)) relayed = true;
        else if (!args.optionalBoolean("relayed", true)) relayed = false;
        return history.logCall(remote, duration, direction, grades, recordingName(args), relayed);
    });

    table.add("cmd_check_update", RunsOn::Worker, [deployment, quitting](const Args&) {
        return checkUpdate(deployment.manifestAddress, deployment.updatePlatformKey, deployment.version,
                           {.caPem = deployment.caPem, .timeout = kUpdateTimeLimit, .cancel = quitting});
    });
    // Nothing is installed here: the handler opens the deployment's download address and answers
    // with the outcome.
    table.add("cmd_install_update", RunsOn::Worker,
              [deployment](const Args&) { return openAddress(std::string(deployment.downloadUrl)); });

    table.add("cmd_set_always_on_top", RunsOn::MainThread, [findWindow](const Args& args) {
        // Decoding comes before the window lookup, so a bad argument is refused even when there is
        // no window.
        bool enabled = args.boolean("enabled");
        // The window is looked up on each call instead of being captured, since it may not exist
        // at that moment. Its absence counts as success.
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
