#pragma once
// What keeps the phone reachable with its window closed: the tray's icon,
// tooltip and menu, closing into the tray, and starting at login.  The page
// says what the user sees (two narrow requests); these rules decide what the
// tray shows and whether closing the window hides it, and hand the page the
// user's choices in the tray's menu.  The tray and the notification service
// sit behind `Tray` and `Desktop`, so the rules run without them.

#include "attention.h"
#include "command_table.h"
#include "result.h"
#include "shared_limits.h"

#include <filesystem>
#include <functional>
#include <string>

namespace zx {

enum class Registration { None, Progress, Ok, Failed, Disconnected };

// What the page last said.
struct ShellStatus {
    Registration registration = Registration::None;
    std::string account;  // "extension@domain", or empty when signed out
    int missed = 0;
    bool dnd = false;
    int voicemail = 0;  // new voicemail messages
    bool operator==(const ShellStatus&) const = default;
};

// "Zirvex Phone — 1001@example.com — Registered", then a line for missed
// calls, one for new voicemail and one for do not disturb when they apply.
std::string trayToolTip(const ShellStatus& status);

// How the tray's icon differs from the application's icon.
struct TrayLook {
    bool greyed = false;     // not registered
    bool dndMark = false;    // do not disturb
    bool missedDot = false;  // missed calls
    bool voicemailMark = false;  // new voicemail
    bool operator==(const TrayLook&) const = default;
};
TrayLook trayLook(const ShellStatus& status);

// The notice shown the first time closing the window leaves the phone running.
Notice keptRunningNotice();

// The tray icon as the rules meet it.
class Tray {
public:
    virtual ~Tray() = default;
    // Whether the icon is in a tray the user can reach it from.
    virtual bool shown() = 0;
    // Icon, tooltip and the menu's "Do not disturb" mark.
    virtual void show(const ShellStatus& status) = 0;
};

class DesktopShell {
public:
    static constexpr std::size_t kMaxAccountLength = 320;
    static constexpr int kMaxMissed = 1000000;
    static constexpr int kMaxVoicemail = static_cast<int>(limits::kMaxVoicemail);

    // `startAtLogin` writes or removes the autostart entry; `noticeMarker` is
    // the file that remembers the kept-running notice was shown; `toPage`
    // hands the page an action: {"action": "dnd", "on": bool}.
    DesktopShell(Tray& tray, Desktop& desktop, std::function<Result(bool)> startAtLogin,
                 std::filesystem::path noticeMarker, std::function<void(const Json&)> toPage);
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // The page's requests, all on the main thread:
    //   shell_status {registration, account, missed, dnd, voicemail?}  (voicemail: 0 when left out)
    //   shell_settings {keep_running, start_at_login}
    const CommandTable& requests() const { return requests_; }

    // Closing the window hides it, with a tray to come back from and the
    // page's "keep running" on (until it says otherwise).
    bool closeHidesWindow() { return keepRunning_ && tray_.shown(); }
    // The window was closed into the tray: the notice, the first time only.
    void closedIntoTray();
    // The user chose "Do not disturb" in the tray's menu: the page is asked
    // for the other state, and the tray shows what the page last said until
    // the page answers (it owns the switch).
    void dndToggled();

private:
    Tray& tray_;
    Desktop& desktop_;
    std::function<Result(bool)> startAtLogin_;
    std::filesystem::path noticeMarker_;
    std::function<void(const Json&)> toPage_;
    CommandTable requests_;
    ShellStatus status_;
    bool keepRunning_ = true;
};

}  // namespace zx
