/*
 * Checks which addresses may be handed to the desktop's opener and how running it is reported. A
 * shell script named xdg-open, placed first on PATH, stands in for the real one and notes its
 * arguments in a file. Comparing that file with the returned result shows both what was started
 * and what was refused before any start.
 */
#include "opener.h"
#include "temp_folder.h"
#include "web_engine_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace zx {
namespace {

// The pattern must match from the first character, so a leading space is refused. A host may not
// start with a hyphen, and a tel: address may hold an `x` but no plus sign.
TEST(Opener, onlyAddressesOfTheLinkPatternQualify) {
    const std::pair<const char*, bool> cases[] = {
        {"https://portal.example.com", true}, {"http://a.b", true},      {"mailto:sales@example.com", true},
        {"tel:1001x", true},                   {"https://", false},       {"https://-x.example", false},
        {"ftp://files.example.com", false},    {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"", false},                           {" https://x.y", false},   {"tel:+123", false},
    };
    for (const auto& [address, ok] : cases) EXPECT_EQ(isOpenableAddress(address), ok) << address;
}

// The system opener replaced by a recording stand-in on PATH.
class OpenerRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because setenv may invalidate what getenv returned.
        oldPath = std::getenv("PATH");
        setenv("PATH", (temp.path().string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
    // Writes its arguments to `opened`, then `print` (e.g. a variable).
    void standIn(int status, const std::string& print = "") {
        auto script = temp.path() / "xdg-open";
        // printf repeats its format, giving one line per argument. `print` is pasted in as shell
        // source, so it needs its own leading space and quotes. The file is appended to, so runs
        // within a test add up.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\"" << print << " >> '"
                              << (temp.path() / "opened").string() << "'\nexit " << status << "\n";
        chmod(script.c_str(), 0755);
    }
    std::string opened() {
        std::ifstream in(temp.path() / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder temp;
    std::string oldPath;
};

TEST_F(OpenerRun, reportsTheOpenersExitStatus) {
    standIn(0);
    EXPECT_TRUE(openAddress("https://portal.example.com/a?b=c&d").isOk());
    // The `?` and `&` arrive intact in one argument, so no shell has interpreted the address.
    EXPECT_EQ(opened(), "https://portal.example.com/a?b=c&d\n");
    standIn(3);
    EXPECT_EQ(openAddress("https://portal.example.com").error(), "xdg-open failed with exit status 3");
}

TEST_F(OpenerRun, refusedAddressesNeverReachTheOpener) {
    standIn(0);
    EXPECT_FALSE(openAddress("ftp://files.example.com/x").isOk());
    EXPECT_EQ(opened(), "");
}

TEST_F(OpenerRun, aMissingOpenerIsAFailure) {
    setenv("PATH", temp.path().c_str(), 1);
    Result r = openAddress("https://portal.example.com");
    EXPECT_EQ(r.error(), "could not start xdg-open: No such file or directory (os error 2)");
}

// The user's browser, started by the opener, runs without the settings the
// phone made for its web engine; what the user set reaches it.
TEST_F(OpenerRun, theOpenerGetsTheUsersEnvironmentNotTheWebEngines) {
    unsetenv("ZX_ENGINE_ONLY");
    setenv("ZX_USERS_OWN", "kept", 1);
    setForWebEngine("ZX_ENGINE_ONLY", "1");
    setForWebEngine("ZX_USERS_OWN", "replaced");
    // `${NAME-unset}` prints "unset" only if the variable is absent; one set to empty would print
    // nothing.
    standIn(0, " \"engine=${ZX_ENGINE_ONLY-unset}\" \"user=$ZX_USERS_OWN\"");
    EXPECT_TRUE(openAddress("https://portal.example.com").isOk());
    EXPECT_EQ(opened(), "https://portal.example.com\nengine=unset\nuser=kept\n");
    // The phone's own process keeps the engine's setting; only the child's environment differs.
    EXPECT_STREQ(std::getenv("ZX_ENGINE_ONLY"), "1");
}

}  // namespace
}  // namespace zx
