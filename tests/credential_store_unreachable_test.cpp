// The credential store with no Secret Service to reach: a program of its own,
// because the session bus is chosen once per process.

#include "credential_store.h"
#include "secret_store.h"
#include "support/core_application.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zx {
namespace {

namespace fs = std::filesystem;

// Points the session bus at a socket that does not exist, so every keychain call fails. The
// address must be set before the first use of the bus, as the process would otherwise keep its
// earlier connection.
class UnreachableStore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zx-no-session-bus", 1);
        test::ensureCoreApplication();
    }
    TempFolder temp;
    const fs::path folder = temp.path() / "zirvex-phone";
    KeychainSecretStore secrets{"com.zirvex.phone.test", "unreachable"};
    CredentialStore store{secrets, [this] { return folder; }};
};

TEST_F(UnreachableStore, saveServesThisRunOnlyAndKeepsNothing) {
    Result saved = store.save({"sip.example.com", "1001", "hunter2"});
    ASSERT_TRUE(saved.isOk()) << saved.error();
    // The save succeeds, as the account can still be used now, but remembered is false to say that
    // it will not be there next time.
    EXPECT_EQ(saved.value().dump(), R"({"remembered":false})");
    EXPECT_FALSE(fs::exists(folder));

    // An account saved earlier does not come back in place of this one.
    fs::create_directories(folder);
    // An old file is planted so that the second save has something to remove; leaving it would
    // bring back account 9 at the next start.
    std::ofstream(folder / "creds.json") << R"({"domain":"old","extension":"9"})";
    saved = store.save({"sip.example.com", "1001", "hunter2"});
    ASSERT_TRUE(saved.isOk()) << saved.error();
    EXPECT_FALSE(fs::exists(folder / "creds.json"));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(UnreachableStore, loadAndClearReportTheStore) {
    fs::create_directories(folder);
    std::ofstream(folder / "creds.json") << R"({"domain":"d","extension":"1"})";
    Result loaded = store.load();
    ASSERT_FALSE(loaded.isOk());
    // Only the beginning is compared, because the rest of the message comes from the keychain's
    // side and may differ between systems.
    EXPECT_TRUE(loaded.error().starts_with("could not read the password from the credential store: "))
        << loaded.error();
    Result cleared = store.clear();
    ASSERT_FALSE(cleared.isOk());
    EXPECT_TRUE(cleared.error().starts_with("could not delete the password from the credential store: "))
        << cleared.error();
}

TEST_F(UnreachableStore, olderFileStillLoadsAndStaysAsItWas) {
    const std::string older = R"({"domain":"d","extension":"1","password":"pw"})";
    fs::create_directories(folder);
    std::ofstream(folder / "creds.json") << older;
    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), R"({"domain":"d","extension":"1","password":"pw"})");
    std::ifstream in(folder / "creds.json");
    std::stringstream text;
    text << in.rdbuf();
    // The password could not be moved, so the file must keep it: a rewrite would drop the only
    // copy.
    EXPECT_EQ(text.str(), older);
}

}  // namespace
}  // namespace zx
