/*
 * Tests the desktop side of the phone: the tray's text and look, the requests through which the
 * page reports its state and settings, the decision to hide or close the window, and the notice
 * shown once. Two tests call plain functions with a status. The others send requests to a
 * DesktopShell whose tray, desktop, login-start callback and page callback are recorders, and then
 * check what was recorded. Arguments are checked as a whole before anything is applied, which the
 * tests for bad requests rely on.
 */
#include "desktop_shell.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

// Keeps every status in the order it arrived, so a test can check how often the tray was updated
// as well as its last state. Tests change inTray to act as a desktop without a tray.
struct RecordingTray : Tray {
    bool inTray = true;
    std::vector<ShellStatus> shownStatus;
    bool shown() override { return inTray; }
    void show(const ShellStatus& status) override { shownStatus.push_back(status); }
};

// Only notices matter to the shell.
struct RecordingDesktop : Desktop {
    // Each notice is kept as its key, a colon and its summary; the body is left out, so a test
    // that cares about it asks keptRunningNotice directly.
    std::vector<std::string> shown;
    bool windowActive() override { return false; }
    void askForAttention() override {}
    void bringForward() override {}
    void show(const std::string& key, const Notice& notice) override { shown.push_back(key + ": " + notice.summary); }
    void withdraw(const std::string&) override {}
};

// Builds a shell around the recorders. The shell is given the tray, the desktop and callbacks that
// use this fixture's members, so it is declared last: they are built before it and destroyed after
// it.
class ShellRequests : public ::testing::Test {
protected:
    Result request(const std::string& name, const std::string& args) {
        const Command* command = shell.requests().find(name);
        // An unknown name becomes a failed result, so a misspelt request shows up as a readable
        // error and not as a null pointer.
        if (!command) return Result::fail("Command " + name + " not found");
        return runCommand(name, *command, Json::parse(args));
    }

    TempFolder temp;
    RecordingTray tray;
    RecordingDesktop desktop;
    std::vector<bool> loginStarts;
    // Read anew on each call of the login-start callback, so a test can change it after the shell
    // has been built.
    Result loginAnswer = Result::ok();
    std::vector<std::string> toPage;
    DesktopShell shell{tray, desktop,
                       [this](bool on) {
                           // The wish is recorded before the answer is given, so attempts that
                           // fail are counted as well.
                           loginStarts.push_back(on);
                           return loginAnswer;
                       },
                       temp.path() / "data" / "tray-notice-shown",
                       [this](const Json& action) { toPage.push_back(action.dump()); }};
};

TEST(TrayToolTip, namesTheAccountItsStateMissedCallsVoicemailAndDoNotDisturb) {
    const std::string account = "1001@example.com";
    // A status lists registration, account, missed calls, do not disturb and, last, voicemail,
    // which is 0 when left out. An empty account wins over the registration, so even Ok reads as
    // Signed out. Further lines appear only for counts above zero, with the plural from 2 on: 2
    // missed, 3 voicemails and do not disturb give three extra lines in that order.
    const std::vector<std::pair<ShellStatus, std::string>> cases = {
        {{Registration::Ok, account, 0, false}, "Zirvex Phone \u2014 1001@example.com \u2014 Registered"},
        {{Registration::Progress, account, 0, false}, "Zirvex Phone \u2014 1001@example.com \u2014 Signing in"},
        {{Registration::None, account, 0, false}, "Zirvex Phone \u2014 1001@example.com \u2014 Offline"},
        {{Registration::Disconnected, account, 0, false}, "Zirvex Phone \u2014 1001@example.com \u2014 Offline"},
        {{Registration::Failed, account, 0, false}, "Zirvex Phone \u2014 1001@example.com \u2014 Sign-in failed"},
        {{Registration::None, "", 0, false}, "Zirvex Phone \u2014 Signed out"},
        {{Registration::Ok, "", 0, false}, "Zirvex Phone \u2014 Signed out"},
        {{Registration::Ok, account, 1, false}, "Zirvex Phone \u2014 1001@example.com \u2014 Registered\n1 missed call"},
        {{Registration::Ok, account, 2, true},
         "Zirvex Phone \u2014 1001@example.com \u2014 Registered\n2 missed calls\nDo not disturb"},
        {{Registration::None, "", 1000000, true}, "Zirvex Phone \u2014 Signed out\n1000000 missed calls\nDo not disturb"},
        {{Registration::Ok, account, 0, false, 1},
         "Zirvex Phone \u2014 1001@example.com \u2014 Registered\n1 new voicemail"},
        {{Registration::Ok, account, 2, true, 3},
         "Zirvex Phone \u2014 1001@example.com \u2014 Registered\n2 missed calls\n3 new voicemails\nDo not disturb"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(trayToolTip(status), text);
}

TEST(TrayLook, greyedUnlessRegisteredWithMarksForDoNotDisturbMissedCallsAndVoicemail) {
    // The flags of a look stand for grey, do not disturb, missed calls and voicemail, the last
    // being false when left out. Grey goes away only when the registration is Ok and there is an
    // account, so Ok with an empty account stays grey. The marks do not depend on that: the last
    // row is signed out and has all four.
    const std::vector<std::pair<ShellStatus, TrayLook>> cases = {
        {{Registration::Ok, "1001@a", 0, false}, {false, false, false}},
        {{Registration::Ok, "1001@a", 3, true}, {false, true, true}},
        {{Registration::Progress, "1001@a", 0, true}, {true, true, false}},
        {{Registration::Failed, "1001@a", 1, false}, {true, false, true}},
        {{Registration::Disconnected, "1001@a", 0, false}, {true, false, false}},
        {{Registration::Ok, "", 0, false}, {true, false, false}},
        {{Registration::Ok, "1001@a", 0, false, 2}, {false, false, false, true}},
        {{Registration::None, "", 1, true, 1}, {true, true, true, true}},
    };
    // The tooltip text is printed with a failure because it names the row in words.
    for (const auto& [status, look] : cases) EXPECT_EQ(trayLook(status), look) << trayToolTip(status);
}

TEST_F(ShellRequests, statusReachesTheTray) {
    ASSERT_TRUE(request("shell_status", R"({"registration":"ok","account":"1001@example.com","missed":2,"dnd":true})")
                    .isOk());
    // 155 + 1 + 164 makes exactly 320 characters, the longest account that is accepted; the test
    // for bad requests goes one further.
    const std::string longest = std::string(155, '1') + "@" + std::string(164, 'd');
    ASSERT_TRUE(request("shell_status", R"({"registration":"disconnected","account":")" + longest +
                                            R"(","missed":1000000,"dnd":false})")
                    .isOk());
    ASSERT_TRUE(request("shell_status", R"({"registration":"none","account":"","missed":0,"dnd":false})").isOk());
    // The object is left open on purpose: each request below appends its voicemail count and the
    // closing brace. The requests above leave voicemail out, which must arrive as 0.
    const std::string signedIn = R"({"registration":"ok","account":"1001@a","missed":0,"dnd":false,)";
    ASSERT_TRUE(request("shell_status", signedIn + R"("voicemail":3})").isOk());
    ASSERT_TRUE(request("shell_status", signedIn + R"("voicemail":1000000})").isOk());
    // Comparing the whole list checks the order too, and that each accepted request updated the
    // tray exactly once.
    EXPECT_EQ(tray.shownStatus, (std::vector<ShellStatus>{{Registration::Ok, "1001@example.com", 2, true},
                                                          {Registration::Disconnected, longest, 1000000, false},
                                                          {Registration::None, "", 0, false},
                                                          {Registration::Ok, "1001@a", 0, false, 3},
                                                          {Registration::Ok, "1001@a", 0, false, 1000000}}));
}

TEST_F(ShellRequests, badStatusIsRefusedAndChangesNothing) {
    const std::string prefix = "invalid args `";
    // 160 + 1 + 160 makes 321 characters, one more than allowed, with a single @ in the middle so
    // that the length is the only thing wrong.
    const std::string tooLong = std::string(160, '1') + "@" + std::string(160, 'd');
    // arguments -> failure text
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"account":"","missed":0,"dnd":false})",
         "invalid args `registration` for command `shell_status`: command shell_status missing required key registration"},
        {R"({"registration":"registered","account":"","missed":0,"dnd":false})",
         "invalid args `registration` for command `shell_status`: unknown variant `registered`, expected one of "
         "`none`, `progress`, `ok`, `failed`, `disconnected`"},
        {R"({"registration":"OK","account":"","missed":0,"dnd":false})",
         "invalid args `registration` for command `shell_status`: unknown variant `OK`, expected one of "
         "`none`, `progress`, `ok`, `failed`, `disconnected`"},
        {R"({"registration":2,"account":"","missed":0,"dnd":false})",
         "invalid args `registration` for command `shell_status`: invalid type: integer `2`, expected a string"},
        {R"({"registration":"ok","account":null,"missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid type: null, expected a string"},
        {R"({"registration":"ok","account":"1001","missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid value: string \"1001\", expected "
         "\"extension@domain\" or an empty string"},
        {R"({"registration":"ok","account":"@example.com","missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid value: string \"@example.com\", expected "
         "\"extension@domain\" or an empty string"},
        {R"({"registration":"ok","account":"1001@","missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid value: string \"1001@\", expected "
         "\"extension@domain\" or an empty string"},
        {R"({"registration":"ok","account":"a@b@c","missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid value: string \"a@b@c\", expected "
         "\"extension@domain\" or an empty string"},
        {R"({"registration":"ok","account":"1001@a\nRegistered","missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid value: string \"1001@a\\nRegistered\", expected "
         "\"extension@domain\" or an empty string"},
        {R"({"registration":"ok","account":")" + tooLong + R"(","missed":0,"dnd":false})",
         "invalid args `account` for command `shell_status`: invalid length 321, expected at most 320 characters"},
        {R"({"registration":"ok","account":"","missed":-1,"dnd":false})",
         "invalid args `missed` for command `shell_status`: invalid value: integer `-1`, expected 0 to 1000000"},
        {R"({"registration":"ok","account":"","missed":1000001,"dnd":false})",
         "invalid args `missed` for command `shell_status`: invalid value: integer `1000001`, expected 0 to 1000000"},
        {R"({"registration":"ok","account":"","missed":2.5,"dnd":false})",
         "invalid args `missed` for command `shell_status`: invalid type: floating point `2.5`, expected i64"},
        {R"({"registration":"ok","account":"","missed":"3","dnd":false})",
         "invalid args `missed` for command `shell_status`: invalid type: string \"3\", expected i64"},
        {R"({"registration":"ok","account":"","missed":0,"dnd":"true"})",
         "invalid args `dnd` for command `shell_status`: invalid type: string \"true\", expected a boolean"},
        {R"({"registration":"ok","account":"","missed":0})",
         "invalid args `dnd` for command `shell_status`: command shell_status missing required key dnd"},
        {R"({"registration":"ok","account":"","missed":0,"dnd":false,"voicemail":-1})",
         "invalid args `voicemail` for command `shell_status`: invalid value: integer `-1`, expected 0 to 1000000"},
        {R"({"registration":"ok","account":"","missed":0,"dnd":false,"voicemail":1000001})",
         "invalid args `voicemail` for command `shell_status`: invalid value: integer `1000001`, expected 0 to "
         "1000000"},
        {R"({"registration":"ok","account":"","missed":0,"dnd":false,"voicemail":0.5})",
         "invalid args `voicemail` for command `shell_status`: invalid type: floating point `0.5`, expected i64"},
        {R"({"registration":"ok","account":"","missed":0,"dnd":false,"voicemail":null})",
         "invalid args `voicemail` for command `shell_status`: invalid type: null, expected i64"},
        {R"([])",
         "invalid args `registration` for command `shell_status`: command shell_status missing required key registration"},
    };
    // Most rows spoil one argument, so the error has to name that one. The empty array has no keys
    // at all and fails at registration, the first to be looked up. Voicemail may be absent, but if
    // it is given it must be a whole number from 0 to 1000000, so null is refused.
    for (const auto& [args, text] : cases) {
        Result result = request("shell_status", args);
        ASSERT_FALSE(result.isOk()) << args;
        EXPECT_EQ(result.error(), text);
    }
    // Even a row whose only mistake is in the last argument must not have shown the tray a part of
    // its status.
    EXPECT_TRUE(tray.shownStatus.empty());
}

TEST_F(ShellRequests, closingHidesTheWindowOnlyWithATrayAndKeepRunningOn) {
    // in a tray, keep_running -> closing hides
    const std::vector<std::tuple<bool, bool, bool>> cases = {
        {true, true, true},
        {true, false, false},
        {false, true, false},
        {false, false, false},
    };
    // No settings have arrived yet and the recording tray says it is there, so this checks the
    // shell's own starting value.
    EXPECT_TRUE(shell.closeHidesWindow()) << "keep running until the page says otherwise";
    // One shell goes through every row, so each row must replace the setting of the one before.
    // The tray is asked at the time of closing: the third row differs from the first only in
    // having no tray, and that alone turns hiding off.
    for (const auto& [inTray, keepRunning, hides] : cases) {
        tray.inTray = inTray;
        // The setting is pasted in as the bare word true or false, since a number or a quoted text
        // is refused as no boolean.
        ASSERT_TRUE(request("shell_settings", std::string(R"({"keep_running":)") + (keepRunning ? "true" : "false") +
                                                  R"(,"start_at_login":false})")
                        .isOk());
        EXPECT_EQ(shell.closeHidesWindow(), hides) << inTray << keepRunning;
    }
}

TEST_F(ShellRequests, settingsStartAtLoginAndPassOnItsFailureWhileKeepRunningStillApplies) {
    ASSERT_TRUE(request("shell_settings", R"({"keep_running":true,"start_at_login":true})").isOk());
    // From here on the login-start callback fails, so the next request has one half that works and
    // one that does not.
    loginAnswer = Result::fail("cannot write the autostart entry /x: Not a directory (os error 20)");
    Result failed = request("shell_settings", R"({"keep_running":false,"start_at_login":true})");
    ASSERT_FALSE(failed.isOk());
    EXPECT_EQ(failed.error(), "cannot write the autostart entry /x: Not a directory (os error 20)");
    // The tray is present, so false can only come from keep_running. It was applied although the
    // other half of the same request failed.
    EXPECT_FALSE(shell.closeHidesWindow());
    // Both attempts are there, which shows that the second request asked for the login start and
    // passed on its error text unchanged.
    EXPECT_EQ(loginStarts, (std::vector<bool>{true, true}));

    // A bad request changes neither.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"keep_running":true})",
         "invalid args `start_at_login` for command `shell_settings`: command shell_settings missing required key "
         "start_at_login"},
        {R"({"keep_running":1,"start_at_login":false})",
         "invalid args `keep_running` for command `shell_settings`: invalid type: integer `1`, expected a boolean"},
    };
    // The first row has a valid keep_running of true and lacks the other key. If values were
    // applied while still being read, hiding would be switched on and the check after the loop
    // would see it.
    for (const auto& [args, text] : bad) {
        Result result = request("shell_settings", args);
        ASSERT_FALSE(result.isOk()) << args;
        EXPECT_EQ(result.error(), text);
    }
    EXPECT_FALSE(shell.closeHidesWindow());
    // Two is the count from before the bad requests, so neither of them reached the login-start
    // callback.
    EXPECT_EQ(loginStarts.size(), 2u);
}

TEST_F(ShellRequests, theKeptRunningNoticeShowsOnceAcrossRuns) {
    shell.closedIntoTray();
    shell.closedIntoTray();
    // Two closes give one notice. The file that remembers it is in a data folder that does not
    // exist at the start, so it has to be created along the way.
    EXPECT_EQ(desktop.shown, (std::vector<std::string>{"shell/kept-running: Zirvex Phone keeps running in the tray."}));
    EXPECT_EQ(keptRunningNotice().body, "Quit it from the tray menu.");

    RecordingDesktop later;
    // The second shell stands for the next start of the program: it shares only the path of the
    // remembering file with the first and has a desktop recorder of its own. Silence there can
    // come only from what is on disk.
    DesktopShell nextRun(tray, later, [](bool) { return Result::ok(); }, temp.path() / "data" / "tray-notice-shown",
                         [](const Json&) {});
    nextRun.closedIntoTray();
    EXPECT_TRUE(later.shown.empty());
}

TEST_F(ShellRequests, aNoticeThatCannotBeRememberedShowsAgain) {
    std::filesystem::create_directories(temp.path() / "blocked");
    // An ordinary file takes the name data, which the path below needs as a folder. The
    // remembering file therefore cannot be created, even by root.
    std::FILE* file = std::fopen((temp.path() / "blocked" / "data").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    DesktopShell blocked(tray, desktop, [](bool) { return Result::ok(); },
                         temp.path() / "blocked" / "data" / "tray-notice-shown", [](const Json&) {});
    blocked.closedIntoTray();
    blocked.closedIntoTray();
    // When the notice cannot be remembered it is shown again, even within one run: a repeated
    // notice is preferred to one that may never have been seen.
    EXPECT_EQ(desktop.shown.size(), 2u);
}

TEST_F(ShellRequests, doNotDisturbInTheMenuAsksThePageWhichOwnsTheSwitch) {
    // The shell asks for the opposite of the state the page last reported. With none reported that
    // is off, so the first request is for on.
    shell.dndToggled();  // before the page said anything: off
    // This stands for the page's own report and adds the second entry to the tray's list, between
    // the first toggle and the other two.
    ASSERT_TRUE(request("shell_status", R"({"registration":"ok","account":"1001@a","missed":0,"dnd":true})").isOk());
    shell.dndToggled();
    shell.dndToggled();  // the page has not answered: asked the same again
    // The last two requests are alike because asking does not change the shell's own state. Only a
    // new status from the page does, so repeated clicks cannot make the two drift apart.
    EXPECT_EQ(toPage, (std::vector<std::string>{R"({"action":"dnd","on":true})", R"({"action":"dnd","on":false})",
                                                R"({"action":"dnd","on":false})"}));
    // Each time the tray shows what the page last said, undoing the menu's own toggle.
    ASSERT_EQ(tray.shownStatus.size(), 4u);
    // Entry 0 comes from the first toggle, 1 from the page's status, and 2 and 3 from the later
    // toggles. Each toggle thus shows the state before the request: off at first, then on twice.
    EXPECT_FALSE(tray.shownStatus[0].dnd);
    EXPECT_TRUE(tray.shownStatus[2].dnd);
    EXPECT_TRUE(tray.shownStatus[3].dnd);
}

}  // namespace
}  // namespace zx
