/*
 * Turns what the page reports into the tray's icon, tooltip and marks, and the user's menu choice
 * back into a message to the page. The constructor registers two request handlers: one reads its
 * arguments into a fresh status, stores it and hands it to the tray; the other sets the
 * keep-running switch and passes the login choice on. The argument readers refuse bad input before
 * any state changes, so the stored status is the last one accepted. The tooltip and icon rules
 * depend on nothing but the status they are given.
 */
#include "desktop_shell.h"

#include "deployment.h"
#include "files.h"
#include "host_words.h"
#include "logger.h"
#include "paths.h"
#include "utf8.h"

#include <array>
#include <sys/stat.h>
#include <utility>

namespace zx {

namespace {

// The page's words for the registration, in the enum's order.
constexpr std::array<std::pair<const char*, Registration>, 5> kRegistrations = {{
    {"none", Registration::None},
    {"progress", Registration::Progress},
    {"ok", Registration::Ok},
    {"failed", Registration::Failed},
    {"disconnected", Registration::Disconnected},
}};

const char* stateWord(Registration registration) {
    switch (registration) {
        case Registration::Ok: return words::kRegistered;
        case Registration::Progress: return words::kSigningIn;
        case Registration::Failed: return words::kSignInFailed;
        case Registration::None:
        case Registration::Disconnected: break;
    }
    return words::kOffline;
}

// The word must match exactly: "ok" is found, "OK" is refused with the list of accepted words in
// the table's order.
Registration registrationArg(const Args& args) {
    const std::string word = args.string("registration");
    for (const auto& [name, registration] : kRegistrations)
        if (word == name) return registration;
    std::string expected;
    for (const auto& [name, registration] : kRegistrations)
        expected += (expected.empty() ? "`" : ", `") + std::string(name) + "`";
    // No return follows, so this relies on refuse() not coming back.
    args.refuse("registration", "unknown variant `" + word + "`, expected one of " + expected);
}

// "extension@domain" (one @, something either side, on one line) or "".
std::string accountArg(const Args& args) {
    std::string account = args.string("account");
    if (account.empty()) return account;
    // Counted in code points, so a name with accented letters is not charged for its extra bytes.
    const std::size_t length = codePointCount(account);
    if (length > DesktopShell::kMaxAccountLength)
        args.refuse("account", "invalid length " + std::to_string(length) + ", expected at most " +
                                   std::to_string(DesktopShell::kMaxAccountLength) + " characters");
    const std::size_t at = account.find('@');
    bool control = false;
    for (unsigned char c : account) control = control || c < 0x20 || c == 0x7f;
    if (control || at == 0 || at == std::string::npos || at + 1 == account.size() ||
        account.find('@', at + 1) != std::string::npos)
        args.refuse("account", "invalid value: string " + Json(account).dump() +
                                   ", expected \"extension@domain\" or an empty string");
    return account;
}

// A count the tray shows: 0 to `most`.
int countArg(const Args& args, const std::string& key, std::int64_t count, int most) {
    // Compared while still 64 bits wide: 4294967296 is refused here, where narrowing first could
    // turn it into 0.
    if (count < 0 || count > most)
        args.refuse(key, "invalid value: integer `" + std::to_string(count) + "`, expected 0 to " +
                             std::to_string(most));
    return static_cast<int>(count);
}

}  // namespace

std::string trayToolTip(const ShellStatus& status) {
    std::string text(deployment::kProductName);
    if (status.account.empty())
        text += std::string(" \u2014 ") + words::kSignedOut;
    else
        text += " \u2014 " + status.account + " \u2014 " + stateWord(status.registration);
    if (status.missed > 0) text += "\n" + words::missedCalls(status.missed);
    if (status.voicemail > 0) text += "\n" + words::newVoicemails(status.voicemail);
    if (status.dnd) text += std::string("\n") + words::kDoNotDisturb;
    return text;
}

// A signed-out phone is greyed even if the page still says "ok", in step with the tooltip, which
// then leaves the registration out.
TrayLook trayLook(const ShellStatus& status) {
    return {
        .greyed = status.account.empty() || status.registration != Registration::Ok,
        .dndMark = status.dnd,
        .missedDot = status.missed > 0,
        .voicemailMark = status.voicemail > 0,
    };
}

Notice keptRunningNotice() {
    Notice notice;
    notice.summary = std::string(deployment::kProductName) + words::kKeepsRunning;
    notice.body = words::kQuitFromTray;
    return notice;
}

DesktopShell::DesktopShell(Tray& tray, Desktop& desktop, std::function<Result(bool)> startAtLogin,
                           std::filesystem::path noticeMarker, std::function<void(const Json&)> toPage)
    : tray_(tray),
      desktop_(desktop),
      startAtLogin_(std::move(startAtLogin)),
      noticeMarker_(std::move(noticeMarker)),
      toPage_(std::move(toPage)) {
    requests_.add("shell_status", RunsOn::MainThread, [this](const Args& args) {
        ShellStatus status;
        status.registration = registrationArg(args);
        status.account = accountArg(args);
        status.missed = countArg(args, "missed", args.integer("missed"), kMaxMissed);
        status.dnd = args.boolean("dnd");
        status.voicemail = countArg(args, "voicemail", args.optionalInteger("voicemail", 0), kMaxVoicemail);
        // Assigned once all five values have passed, so a refused request leaves the earlier
        // status and the tray as they were.
        status_ = status;
        tray_.show(status_);
        return Result::ok();
    });
    requests_.add("shell_settings", RunsOn::MainThread, [this](const Args& args) {
        bool keepRunning = args.boolean("keep_running");
        bool startAtLogin = args.boolean("start_at_login");
        // Both flags are read before either takes effect. The switch then holds even when the
        // login entry fails, and that failure is the request's answer.
        keepRunning_ = keepRunning;
        return startAtLogin_(startAtLogin);
    });
}

void DesktopShell::closedIntoTray() {
    struct stat status {};
    // The marker's existence is the whole record; its content is not read.
    if (::stat(noticeMarker_.c_str(), &status) == 0) return;
    int err = createDataFolder(noticeMarker_.parent_path());
    if (!err) err = replaceFile(noticeMarker_, "", S_IRUSR | S_IWUSR);
    // Not remembered: shown again at the next close rather than never.
    if (err) logger("shell")->warn("cannot remember the tray notice: {}", osErrorText(err));
    desktop_.show("shell/kept-running", keptRunningNotice());
}

void DesktopShell::dndToggled() {
    // The stored status is not flipped here, so choosing twice before the page answers asks for
    // the same state twice: with dnd off, both messages carry "on": true.
    toPage_(Json{{"action", "dnd"}, {"on", !status_.dnd}});
    tray_.show(status_);
}

}  // namespace zx
