/*
 * Checks the login entry on real files: where its folder is, what the entry holds, how the
 * program's path is quoted and which errors come back. The tests that write pass a folder inside a
 * temporary one to `setStartAtLogin`, so the rules for HOME and XDG_CONFIG_HOME are tested apart
 * from it. Besides comparing texts, some tests run the external `desktop-file-validate` program,
 * which must be installed for them to pass.
 */
#include "autostart.h"
#include "support/env_var.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace zx {
namespace {

namespace fs = std::filesystem;

using test::EnvVar;

// A file that cannot be opened reads as empty text, so a missing entry shows up as a failed
// comparison.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permissions for owner, group and others.
    return st.st_mode & 0777;
}

// desktop-file-validate's verdict: empty when it accepts the file.
std::string validate(const fs::path& entry) {
    // The quotes hold only for a path without a single quote in it. Error output is joined to the
    // normal output, so complaints on either end up in the verdict.
    const std::string command = "desktop-file-validate '" + entry.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "cannot run desktop-file-validate";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    // A failing exit makes the verdict non-empty even if nothing was printed. The number is the
    // raw wait status: on Linux, exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "(status " + std::to_string(status) + ")";
    return output;
}

TEST(Autostart, folderFollowsTheXdgRules) {
    struct Case {
        const char* home;
        const char* xdg;
        std::string expected;
    };
    // A null `xdg` stands for an unset variable. A relative or empty value is passed over in
    // favour of .config under the home folder.
    const Case cases[] = {
        {"/h/user", nullptr, "/h/user/.config/autostart"},
        {"/h/user", "/x/config", "/x/config/autostart"},
        {"/h/user", "relative/config", "/h/user/.config/autostart"},
        {"/h/user", "", "/h/user/.config/autostart"},
    };
    for (const auto& c : cases) {
        EnvVar home("HOME", c.home);
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        auto folder = autostartFolder();
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(folder->string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Autostart, entryStartsTheRunningProgramInTheBackground) {
    TempFolder temp;
    // Neither `config` nor `autostart` exists yet, so the call has to make both levels, and the
    // mode of each is checked below.
    const fs::path folder = temp.path() / "config" / "autostart";
    ASSERT_TRUE(setStartAtLogin(folder, "/usr/bin/zirvex-phone", true).isOk());
    const fs::path entry = folder / "com.zirvex.phone.desktop";
    EXPECT_EQ(read(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zirvex Phone\n"
              "Comment=Start Zirvex Phone in the tray at login\n"
              "Exec=/usr/bin/zirvex-phone --background\n"
              "Icon=com.zirvex.phone\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(validate(entry), "");
    EXPECT_EQ(modeOf(entry), 0644u);
    EXPECT_EQ(modeOf(folder), 0700u) << "made owner-only";
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u) << "made owner-only";

    // Written again over itself; an existing folder keeps its permissions.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(setStartAtLogin(folder, "/opt/zx/zirvex-phone", true).isOk());
    EXPECT_NE(read(entry).find("Exec=/opt/zx/zirvex-phone --background\n"), std::string::npos);
    // The 0700 applies only to folders the call makes itself; the 0755 set just before must
    // survive the second write.
    EXPECT_EQ(modeOf(folder), 0755u);
    // The entry alone makes the count 1; a leftover from writing would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(Autostart, programPathsAreQuotedAsDesktopEntriesRequire) {
    TempFolder temp;
    // program -> Exec line
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/Zirvex Phone/zirvex-phone", R"(Exec="/opt/Zirvex Phone/zirvex-phone" --background)"},
        {"/opt/a$b/zirvex-phone", R"(Exec="/opt/a\\$b/zirvex-phone" --background)"},
        {"/opt/\"q\"/zx", R"(Exec="/opt/\\"q\\"/zx" --background)"},
        {"/opt/back\\slash/zx", R"(Exec="/opt/back\\\\slash/zx" --background)"},
        {"/opt/100%/zx", R"(Exec=/opt/100%%/zx --background)"},
        {"/opt/it's/zx", R"(Exec="/opt/it's/zx" --background)"},
        {"/opt/t\u00e9l\u00e9phone/zx", "Exec=/opt/t\u00e9l\u00e9phone/zx --background"},
    };
    // Two layers of escaping add up inside the quotes: `$` first becomes `\$`, then the backslash
    // is doubled to `\\$`, and a single backslash ends as four. A percent sign is doubled but
    // needs no quotes, an apostrophe needs quotes but no backslash, and accented letters need
    // neither.
    for (const auto& [program, exec] : cases) {
        const fs::path folder = temp.path() / "autostart";
        ASSERT_TRUE(setStartAtLogin(folder, program, true).isOk()) << program;
        const fs::path entry = folder / "com.zirvex.phone.desktop";
        // The line breaks on both sides make this match a whole line and not just a part of one.
        EXPECT_NE(read(entry).find("\n" + exec + "\n"), std::string::npos) << read(entry);
        EXPECT_EQ(validate(entry), "") << program;
    }
}

TEST(Autostart, removingTakesTheEntryAwayAndAMissingOneIsNoError) {
    TempFolder temp;
    const fs::path folder = temp.path() / "autostart";
    ASSERT_TRUE(setStartAtLogin(folder, "/usr/bin/zirvex-phone", true).isOk());
    ASSERT_TRUE(setStartAtLogin(folder, "/usr/bin/zirvex-phone", false).isOk());
    EXPECT_FALSE(fs::exists(folder / "com.zirvex.phone.desktop"));
    // Removing twice succeeds, since the wanted state is already reached.
    EXPECT_TRUE(setStartAtLogin(folder, "/usr/bin/zirvex-phone", false).isOk());
    EXPECT_TRUE(setStartAtLogin(temp.path() / "never-made", "/usr/bin/zirvex-phone", false).isOk());
    // Turning the start off must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(temp.path() / "never-made"));
}

TEST(Autostart, failuresSayWhatCouldNotBeDoneAndWriteNothing) {
    TempFolder temp;
    std::ofstream(temp.path() / "file") << "a file where a folder belongs";
    // The path runs through a plain file, so the system answers "Not a directory" for writing and
    // removing alike.
    const fs::path blocked = temp.path() / "file" / "autostart";
    const fs::path folder = temp.path() / "autostart";
    // A folder stands where the entry file belongs, and `inside` keeps it from being empty, so it
    // can be neither replaced by a file nor removed as an empty folder.
    fs::create_directories(folder / "com.zirvex.phone.desktop" / "inside");
    struct Case {
        // Empty stands for a home folder that could not be found, which is refused with a message
        // of its own.
        std::optional<fs::path> folder;
        std::string program;
        bool on;
        std::string error;
    };
    const Case cases[] = {
        {blocked, "/usr/bin/zirvex-phone", true,
         "cannot write the autostart entry " + (blocked / "com.zirvex.phone.desktop").string() +
             ": Not a directory (os error 20)"},
        {blocked, "/usr/bin/zirvex-phone", false,
         "cannot remove the autostart entry " + (blocked / "com.zirvex.phone.desktop").string() +
             ": Not a directory (os error 20)"},
        {folder, "/usr/bin/zirvex-phone", true,
         "cannot write the autostart entry " + (folder / "com.zirvex.phone.desktop").string() +
             ": Is a directory (os error 21)"},
        {folder, "/usr/bin/zirvex-phone", false,
         "cannot remove the autostart entry " + (folder / "com.zirvex.phone.desktop").string() +
             ": Is a directory (os error 21)"},
        {std::nullopt, "/usr/bin/zirvex-phone", true, "cannot start at login: no home folder for the autostart entry"},
        {folder, "zirvex-phone", true,
         "cannot start at login: the program's path cannot go in a desktop entry: zirvex-phone"},
        {folder, "/opt/new\nline/zx", true,
         "cannot start at login: the program's path cannot go in a desktop entry: /opt/new\nline/zx"},
        {folder, "/opt/\xff/zx", true,
         "cannot start at login: the program's path cannot go in a desktop entry: /opt/\xff/zx"},
    };
    // The last three programs are refused for the path itself, though the folder exists: one is
    // not absolute, one holds a line break and one holds the byte 0xFF, which cannot occur in
    // UTF-8.
    for (const auto& c : cases) {
        Result result = setStartAtLogin(c.folder, c.program, c.on);
        ASSERT_FALSE(result.isOk()) << c.program;
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(fs::is_directory(folder / "com.zirvex.phone.desktop" / "inside")) << "nothing changed";
    // The one item counted is the folder planted under the entry's name.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
}

}  // namespace
}  // namespace zx
