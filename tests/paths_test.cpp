/*
 * Checks where the data folder is placed and that only its owner can enter it. The first test
 * varies HOME and XDG_DATA_HOME; the others create real folders under a temporary one and read
 * back their permission bits.
 */
#include "paths.h"
#include "support/env_var.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {
namespace {

using test::EnvVar;

// The home folder from the account database, independent of HOME; expected when HOME is empty or
// unset.
std::string accountHome() { return getpwuid(getuid())->pw_dir; }

TEST(Paths, dataFolderFollowsHomeAndXdgRules) {
    const std::string db = accountHome();
    struct Case {
        const char* home;
        const char* xdg;
        std::string expected;
    };
    // XDG_DATA_HOME counts only as an absolute path: a relative or empty one is passed over in
    // favour of HOME.
    const Case cases[] = {
        {"/h/user", nullptr, "/h/user/.local/share/zirvex-phone"},
        {"/h/user", "/x/data", "/x/data/zirvex-phone"},
        {"/h/user", "relative/data", "/h/user/.local/share/zirvex-phone"},
        {"/h/user", "", "/h/user/.local/share/zirvex-phone"},
        {"", nullptr, db + "/.local/share/zirvex-phone"},
        {nullptr, nullptr, db + "/.local/share/zirvex-phone"},
    };
    for (const auto& c : cases) {
        EnvVar home("HOME", c.home);
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(dataFolder().string(), c.expected) << (c.home ? c.home : "(unset)");
    }
}

TEST(Paths, createdFolderIsOwnerOnly) {
    TempFolder temp;
    auto folder = temp.path() / "a" / "zirvex-phone";
    ASSERT_EQ(createDataFolder(folder), 0);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(createDataFolder(folder), 0) << "an existing folder is fine";
}

TEST(Paths, anExistingFolderOthersCanReadBecomesOwnerOnly) {
    TempFolder temp;
    for (mode_t mode : {0755, 0750, 0705, 0777}) {
        SCOPED_TRACE(mode);
        auto folder = temp.path() / "zirvex-phone";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The umask can take bits away from mkdir's mode, so chmod sets the exact one.
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        ASSERT_EQ(createDataFolder(folder), 0);
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace zx
