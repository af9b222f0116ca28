/*
 * Tests CredentialStore, which splits an account in two: domain and extension go to creds.json,
 * the password to a secret store. The CredentialFile and CredentialPath tests use an in-memory
 * secret store and temporary folders to check parsing, file types, racing saves and the choice of
 * folder. The SavedAccount tests repeat the round trip against a real Secret Service and look the
 * password up with a separate program. Home variables are changed only for one scope or in a child
 * process, so later tests see the environment they started with.
 */
#include "commands.h"
#include "credential_store.h"
#include "history_store.h"
#include "secret_store.h"
#include "support/core_application.h"
#include "support/fake_secret_store.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zx {
namespace {

namespace fs = std::filesystem;
using test::FakeSecretStore;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// without an exception.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent folders are created first because an output stream creates only the file. The stream is a
// temporary, so the bytes are flushed and the file closed when the statement ends.
void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Whether any file under `folder` holds `needle`.
bool anyFileHolds(const fs::path& folder, const std::string& needle) {
    // With an error code the iterator does not throw on a folder it cannot open: the loop ends and
    // the answer is false.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && readBytes(it->path()).find(needle) != std::string::npos) return true;
    }
    return false;
}

// Goes through the same toJson as the store's callers, so the dumped texts can be compared
// directly, member order included.
Json record(const std::string& domain, const std::string& extension, const std::string& password) {
    return toJson({domain, extension, password});
}

// ---- The credentials file, read with an in-memory password entry ---------

TEST(CredentialFile, loadAnswersOrRefusesEachFile) {
    // One row gives the file and password entry before the load, the answer or error expected from
    // it, and the state of both afterwards.
    struct Case {
        const char* name;
        std::string file;
        // Here nullopt means that there is no entry at all, which differs from an entry holding an
        // empty password.
        std::optional<std::string> storedPassword;
        std::string error;   // empty: load succeeds with `answer`
        Json answer;
        std::string fileAfter;  // empty: the file is left as it was
        std::optional<std::string> passwordAfter;
    };
    // This text is 47 characters long, which is why the row that appends an x expects its error at
    // column 48. The other columns count the same way: in the row with domain twice, the second
    // key ends at character 22.
    const std::string current = R"({"domain":"sip.example.com","extension":"1001"})";
    const Case cases[] = {
        {"current form", current, "pw", "", record("sip.example.com", "1001", "pw"), "", "pw"},
        {"object and a line break", current + "\n", "pw", "", record("sip.example.com", "1001", "pw"), "", "pw"},
        {"no password entry", current, std::nullopt, "", nullptr, "", std::nullopt},
        {"older form with a further member",
         R"({"domain":"sip.example.com","extension":"1001","password":"old pw","label":{"x":[1,null]}})", "stale", "",
         record("sip.example.com", "1001", "old pw"), current, "old pw"},
        {"password null is no older form", R"({"domain":"d","extension":"1","password":null})", "pw", "",
         record("d", "1", "pw"), "", "pw"},
        {"empty object", "{}", "pw", "missing field `domain` at line 1 column 2", nullptr, "", "pw"},
        {"missing extension, several lines", "{\n  \"domain\": \"d\"\n}", "pw",
         "missing field `extension` at line 3 column 1", nullptr, "", "pw"},
        {"empty file", "", "pw", "EOF while parsing a value at line 1 column 0", nullptr, "", "pw"},
        {"domain twice", R"({"domain":"a","domain":"b","extension":"1"})", "pw",
         "duplicate field `domain` at line 1 column 22", nullptr, "", "pw"},
        {"trailing characters", current + "x", "pw", "trailing characters at line 1 column 48", nullptr, "", "pw"},
        {"number for domain", R"({"domain": 5,"extension":"1"})", "pw",
         "invalid type: integer `5`, expected a string at line 1 column 12", nullptr, "", "pw"},
        {"password of another type", R"({"domain":"d","extension":"1","password":7})", "pw",
         "invalid type: integer `7`, expected a string at line 1 column 42", nullptr, "", "pw"},
        {"not an object", R"(["d","1"])", "pw", "invalid type: sequence, expected an object at line 1 column 0",
         nullptr, "", "pw"},
        {"not UTF-8", "{\"domain\":\"\xff\",\"extension\":\"1\"}", "pw", "stream did not contain valid UTF-8", nullptr,
         "", "pw"},
    };
    // The folder, secret store and credential store are new in each round, so a rewritten file or
    // a moved password cannot reach the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        FakeSecretStore secrets;
        if (c.storedPassword) secrets.write(*c.storedPassword);
        CredentialStore store(secrets, [&] { return temp.path(); });
        writeBytes(store.credentialsPath(), c.file);

        // In the older form row the file's password wins over the stale entry. The load then
        // replaces the entry and rewrites the file without the password and the unknown label
        // member.
        Result loaded = store.load();
        if (c.error.empty()) {
            ASSERT_TRUE(loaded.isOk()) << loaded.error();
            EXPECT_EQ(loaded.value().dump(), c.answer.dump());
        } else {
            EXPECT_FALSE(loaded.isOk());
            EXPECT_EQ(loaded.error(), c.error);
        }
        // An empty fileAfter stands for an unchanged file, so each refused file is also checked to
        // be byte for byte what it was.
        EXPECT_EQ(readBytes(store.credentialsPath()), c.fileAfter.empty() ? c.file : c.fileAfter);
        EXPECT_EQ(secrets.secret(), c.passwordAfter);
    }
}

TEST(CredentialFile, olderFormStillLoadsWhenThePasswordCannotMove) {
    TempFolder temp;
    FakeSecretStore secrets;
    // Set before the load, so the attempt to move the password out of the file meets a secret
    // store that fails.
    secrets.failing = true;
    CredentialStore store(secrets, [&] { return temp.path(); });
    const std::string older = R"({"domain":"d","extension":"1","password":"pw"})";
    writeBytes(store.credentialsPath(), older);

    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), record("d", "1", "pw").dump());
    // The file must keep its password here: it is the only copy, and rewriting the file in the
    // current form would lose it.
    EXPECT_EQ(readBytes(store.credentialsPath()), older);
}

TEST(CredentialFile, aFolderInThePlaceOfTheFileFailsLoadAndClear) {
    TempFolder temp;
    FakeSecretStore secrets;
    secrets.write("pw");
    CredentialStore store(secrets, [&] { return temp.path(); });
    // A folder at the file's path makes reading and removing fail even for root, which permission
    // bits would not do.
    fs::create_directories(store.credentialsPath());

    Result loaded = store.load();
    EXPECT_FALSE(loaded.isOk());
    EXPECT_EQ(loaded.error(), "Is a directory (os error 21)");
    Result cleared = store.clear();
    EXPECT_FALSE(cleared.isOk());
    EXPECT_EQ(cleared.error(), "Is a directory (os error 21)");
    EXPECT_EQ(secrets.secret(), "pw");  // clear stopped before the entry
    // A save cannot put a file in the folder's place either. It has to report that and leave the
    // folder standing.
    Result saved = store.save({"d", "1", "pw2"});
    EXPECT_FALSE(saved.isOk());
    EXPECT_TRUE(fs::is_directory(store.credentialsPath()));
}

// A load must answer promptly whatever sits at the path. Opening a pipe without a writer would
// block and /dev/zero never ends, so the file's type and size have to be settled before its
// content is taken in.
TEST(CredentialFile, loadReadsOnlyARegularFileOfASaneSize) {
    const std::string current = R"({"domain":"d","extension":"1"})";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string error;  // empty: loads
    };
    // The JSON is 30 characters long and is padded with blanks, which JSON allows after a value.
    // With 65506 blanks it reaches 65536 bytes and is refused; with 65505 it is 65535 bytes and
    // loads, so the limit itself is already too large.
    const Case cases[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "creds.json is not a regular file"},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "creds.json is not a regular file"},
        {"64 KiB", [&](const fs::path& p) { writeBytes(p, current + std::string(65536 - current.size(), ' ')); },
         "creds.json is larger than 64 KiB"},
        {"one byte less", [&](const fs::path& p) { writeBytes(p, current + std::string(65535 - current.size(), ' ')); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        FakeSecretStore secrets;
        secrets.write("pw");
        CredentialStore store(secrets, [&] { return temp.path(); });
        // The rows that make a pipe or a link create no parent folder, so the path has to lie
        // directly in the temporary folder, which exists already.
        c.make(store.credentialsPath());
        // symlink_status looks at the link itself. Plain status would follow it to the device and
        // could not tell whether the link had been replaced.
        const auto before = fs::symlink_status(store.credentialsPath()).type();

        Result loaded = store.load();
        if (c.error.empty()) {
            ASSERT_TRUE(loaded.isOk()) << loaded.error();
            EXPECT_EQ(loaded.value().dump(), record("d", "1", "pw").dump());
        } else {
            EXPECT_FALSE(loaded.isOk());
            EXPECT_EQ(loaded.error(), c.error);
        }
        EXPECT_EQ(fs::symlink_status(store.credentialsPath()).type(), before) << "left alone";
        EXPECT_EQ(secrets.secret(), "pw");
    }
}

TEST(CredentialFile, aSaveRemovesTemporaryFilesACrashLeft) {
    TempFolder temp;
    FakeSecretStore secrets;
    CredentialStore store(secrets, [&] { return temp.path(); });
    // The name that must go has six characters after the prefix, the one that must stay has five.
    // The prefix alone is therefore no reason to delete a file.
    writeBytes(temp.path() / ".creds.json.a1B2c3", R"({"domain":"half)");
    writeBytes(temp.path() / ".creds.json.notes", "not ours");
    writeBytes(temp.path() / "history.db", "not ours");

    ASSERT_TRUE(store.save({"d", "1", "pw"}).isOk());
    EXPECT_FALSE(fs::exists(temp.path() / ".creds.json.a1B2c3"));
    EXPECT_TRUE(fs::exists(temp.path() / ".creds.json.notes"));
    EXPECT_TRUE(fs::exists(temp.path() / "history.db"));
    EXPECT_EQ(readBytes(store.credentialsPath()), R"({"domain":"d","extension":"1"})");
}

TEST(CredentialFile, savesAreNeverSeenHalfDone) {
    // Loads racing saves of two accounts must each answer one whole account:
    // never one account's file with the other's password.
    TempFolder temp;
    FakeSecretStore secrets;
    CredentialStore store(secrets, [&] { return temp.path(); });
    const SipCredentials a{"a.example.com", "100", "password-a"};
    const SipCredentials b{"b.example.org", "20000", "pw-b"};
    // An account is saved before the threads start, so a load that answers null counts as a
    // failure and not as an early read.
    ASSERT_TRUE(store.save(a).isOk());

    // Set by the loading threads and checked after the joins, so the test's expectation runs on
    // the main thread only.
    std::atomic<bool> mixed = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // Adding t puts the two savers out of step: at i = 0 thread 0 saves b while thread 1
            // saves a, and both switch on each turn. The account on disk thus keeps changing under
            // the loads.
            for (int i = 0; i < 200; ++i) store.save((i + t) % 2 ? a : b);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                Result loaded = store.load();
                if (!loaded.isOk() || (loaded.value() != toJson(a) && loaded.value() != toJson(b))) mixed = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(mixed);
    // Replacing the file again and again must not widen its mode: only the owner may read and
    // write it.
    EXPECT_EQ(fs::status(store.credentialsPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// ---- Where the file lives -------------------------------------------------

// Sets or unsets an environment variable for one scope.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, since the pointer from getenv may no longer
        // hold it after setenv or unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value removes the variable, while an empty string sets it to empty; the path
        // tests need both.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An absent old value is restored by unsetting, so a variable that did not exist is not left
    // behind as an empty one.
    ~EnvironmentVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Reads the home folder from the password database and ignores HOME. The user running the tests
// must have an entry there, because getpwuid answers null otherwise.
fs::path accountDatabaseHome() { return ::getpwuid(::getuid())->pw_dir; }

TEST(CredentialPath, followsHomeThenTheAccountDatabase) {
    TempFolder temp;
    const std::string home = temp.path().string();
    // A null home or xdg leaves that variable unset for the row. XDG_DATA_HOME replaces the whole
    // home/.local/share part: /xdg/data gives /xdg/data/zirvex-phone/creds.json even though HOME
    // is set too.
    struct Case {
        const char* name;
        const char* home;
        const char* xdg;
        fs::path expected;
    };
    const Case cases[] = {
        {"HOME", home.c_str(), nullptr, temp.path() / ".local/share/zirvex-phone/creds.json"},
        {"HOME empty", "", nullptr, accountDatabaseHome() / ".local/share/zirvex-phone/creds.json"},
        {"HOME unset", nullptr, nullptr, accountDatabaseHome() / ".local/share/zirvex-phone/creds.json"},
        {"XDG_DATA_HOME", home.c_str(), "/xdg/data", "/xdg/data/zirvex-phone/creds.json"},
    };
    FakeSecretStore secrets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or unset in every round, so the values of the surrounding session
        // do not decide a row. They are put back at the end of the round.
        EnvironmentVariable homeVariable("HOME", c.home);
        EnvironmentVariable xdgVariable("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(CredentialStore(secrets).credentialsPath(), c.expected);
    }
}

TEST(CredentialPath, homeFolderFileIsTheOneLoaded) {
    TempFolder temp;
    EnvironmentVariable homeVariable("HOME", temp.path().c_str());
    EnvironmentVariable xdgVariable("XDG_DATA_HOME", nullptr);
    // The older form carries its own password, so the account can be answered in full although
    // nothing was written to the secret store first.
    writeBytes(temp.path() / ".local/share/zirvex-phone/creds.json", R"({"domain":"d","extension":"1","password":"p"})");
    FakeSecretStore secrets;
    Result loaded = CredentialStore(secrets).load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), record("d", "1", "p").dump());
}

TEST(CredentialPath, withoutAnyHomeTheWorkingFolderHoldsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user the account database does not know";
    // Counts up from an arbitrary number until getpwuid finds no user. Without HOME and without an
    // account entry, the working folder is the one place left to look in.
    uid_t stranger = 54321;
    while (::getpwuid(stranger)) ++stranger;
    TempFolder temp;
    // The stranger must be able to enter and read this tree but not write to it. The load
    // therefore has to answer the older file even though it cannot rewrite it.
    fs::permissions(temp.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    const fs::path file = temp.path() / "zirvex-phone" / "creds.json";
    writeBytes(file, R"({"domain":"d","extension":"1","password":"p"})");
    fs::permissions(file.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Giving up root cannot be undone in the same process, so a child does it, and the tests that
    // follow keep their user, working folder and environment.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        // The order matters: the group is changed while the process is still root, because after
        // setuid the change would be refused. Exit code 2 marks a failed setup, 1 a wrong answer
        // and 0 success.
        if (::chdir(temp.path().c_str()) != 0 || ::setgid(stranger) != 0 || ::setuid(stranger) != 0) ::_exit(2);
        FakeSecretStore secrets;
        Result loaded = CredentialStore(secrets).load();
        ::_exit(loaded.isOk() && loaded.value() == record("d", "1", "p") ? 0 : 1);
    }
    int status = 0;
    // Waiting for this very child collects its exit status. A child ended by a signal has no exit
    // code, so WIFEXITED is checked before the code is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- With the real Secret Service (run under scripts/with-keyring.sh) ----

// What `secret-tool` finds under QtKeychain's attributes for the entry.
std::optional<std::string> secretToolLookup(const std::string& service, const std::string& account) {
    // The service is looked up as the server attribute and the account as the user attribute. Both
    // stand between single quotes in a shell command, so neither may contain one.
    const std::string command = "secret-tool lookup user '" + account + "' server '" + service + "' type plaintext";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // A lookup that finds nothing ends with a failure code and becomes nullopt, which keeps a
    // missing entry apart from one with an empty password.
    int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Joins a CredentialStore to the real keychain under a temporary data folder. The members are
// built in the order they are declared, so folder and secrets must stay above store, and service
// and account above secrets.
class SavedAccount : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so without the private
        // session no test writes to the user's own keyring.
        ASSERT_TRUE(std::getenv("ZX_KEYRING_SESSION"))
            << "these tests use a private Secret Service: run them under scripts/with-keyring.sh";
        test::ensureCoreApplication();
    }
    // Names of their own, as several test programs share one keyring.
    const std::string service = "com.zirvex.phone.test";
    // The process id separates programs that run at the same time, and the test name separates the
    // tests within one program.
    const std::string account = std::string("account-") + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    TempFolder temp;
    // Neither data nor zirvex-phone exists at the start, so the saves must create both levels, and
    // a test can tell whether anything was created.
    const fs::path folder = temp.path() / "data" / "zirvex-phone";
    KeychainSecretStore secrets{service, account};
    CredentialStore store{secrets, [this] { return folder; }};
};

TEST_F(SavedAccount, passwordGoesToTheSecretServiceAndNeverToDisk) {
    const std::string password = "hunter2 \"quoted\" \\ pässwörd";
    ASSERT_TRUE(store.save({"sip.example.com", "1001", password}).isOk());

    EXPECT_EQ(readBytes(folder / "creds.json"), R"({"domain":"sip.example.com","extension":"1001"})");
    EXPECT_EQ(fs::status(folder / "creds.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // An independent program must find the entry, which shows that it really is in the Secret
    // Service under these attributes and not just remembered by the process.
    EXPECT_EQ(secretToolLookup(service, account), password);
    // Only the plain start of the password is searched for. Its quotes and backslash could be
    // escaped on disk, and a search for the whole text would then miss it.
    EXPECT_FALSE(anyFileHolds(temp.path(), "hunter2"));

    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), record("sip.example.com", "1001", password).dump());
}

TEST_F(SavedAccount, everyTextSurvivesSaveAndLoad) {
    struct Case {
        SipCredentials saved;
        std::string file;
    };
    const Case cases[] = {
        {{"a-long-domain.example.com", "1001", "first"}, R"({"domain":"a-long-domain.example.com","extension":"1001"})"},
        {{"b.io", "7", "second"}, R"({"domain":"b.io","extension":"7"})"},  // shorter: no trace of the first
        {{"", "", ""}, R"({"domain":"","extension":""})"},
        {{"q\"uote\\slash", "ext\xC3\xA9", "p"}, "{\"domain\":\"q\\\"uote\\\\slash\",\"extension\":\"ext\xC3\xA9\"}"},
        {{"tab\there\x01", "1", "\xE2\x82\xAC"}, R"({"domain":"tab\there\u0001","extension":"1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(store.save(c.saved).isOk());
        EXPECT_EQ(readBytes(folder / "creds.json"), c.file);
        Result loaded = store.load();
        ASSERT_TRUE(loaded.isOk()) << loaded.error();
        // Comparing with the saved credentials also covers the password, including the euro sign
        // in the last row, which the file check cannot see.
        EXPECT_EQ(loaded.value().dump(), toJson(c.saved).dump());
    }
}

TEST_F(SavedAccount, clearRemovesBothAndMayRepeat) {
    ASSERT_TRUE(store.save({"d", "1", "pw"}).isOk());
    // The second round finds neither file nor entry and must still succeed with null, so clearing
    // is not an error when there is nothing to clear.
    for (int i = 0; i < 2; ++i) {
        Result cleared = store.clear();
        ASSERT_TRUE(cleared.isOk()) << cleared.error();
        EXPECT_TRUE(cleared.value().is_null());
    }
    EXPECT_FALSE(fs::exists(folder / "creds.json"));
    EXPECT_TRUE(fs::is_directory(folder));  // the data folder stays
    EXPECT_EQ(secretToolLookup(service, account), std::nullopt);
    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk());
    EXPECT_TRUE(loaded.value().is_null());
}

TEST_F(SavedAccount, nothingSavedAnswersNullAndCreatesNothing) {
    // A braced list is evaluated from left to right, so the calls run as load, clear, load. The
    // last one shows that clearing nothing leaves the state as it was.
    for (Result answer : {store.load(), store.clear(), store.load()}) {
        ASSERT_TRUE(answer.isOk()) << answer.error();
        EXPECT_TRUE(answer.value().is_null());
    }
    EXPECT_FALSE(fs::exists(temp.path() / "data"));
}

TEST_F(SavedAccount, fileWithoutPasswordEntryAnswersNull) {
    ASSERT_TRUE(store.save({"d", "1", "pw"}).isOk());
    // The entry is removed directly, behind the credential store's back. The file alone is not a
    // usable account, so the load answers null, as if nothing had been saved, and not an error.
    ASSERT_TRUE(secrets.remove().isOk());
    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_TRUE(loaded.value().is_null());
}

TEST_F(SavedAccount, olderFileMovesItsPasswordIntoTheSecretService) {
    writeBytes(folder / "creds.json", R"({"domain":"d","extension":"1","password":"moved-pw"})");
    Result loaded = store.load();
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), record("d", "1", "moved-pw").dump());
    EXPECT_EQ(readBytes(folder / "creds.json"), R"({"domain":"d","extension":"1"})");
    // The file has lost its password by now, so the entry found here is what later loads depend
    // on.
    EXPECT_EQ(secretToolLookup(service, account), "moved-pw");
}

TEST_F(SavedAccount, storeOperationsFromManyThreadsAllFinish) {
    // Worker threads come and go; every keychain job must still finish.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        std::atomic<int> failures = 0;
        for (int t = 0; t < 3; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs;
            // the vector and the counter outlive the threads, which are joined below.
            threads.emplace_back([&, t] {
                if (!store.save({"d", std::to_string(t), "pw"}).isOk()) ++failures;
                // Another thread may have saved in between, so the account this load answers is
                // not fixed. Only its success is checked.
                if (!store.load().isOk()) ++failures;
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(SavedAccount, commandsReachTheSavedAccountFromPoolThreads) {
    // As the program runs them: from a worker pool, on the real credential store.
    HistoryStore history;
    const CommandTable table =
        buildCommandTable({.history = history, .savedAccount = store, .findWindow = [](std::string_view) { return nullptr; }});
    // Each command becomes a task for the global thread pool, so the keychain is reached from a
    // thread other than the one that runs the test.
    Dispatcher dispatcher(table, [](Dispatcher::Task task) { QThreadPool::globalInstance()->start(std::move(task)); });
    auto call = [&](const std::string& name, const std::string& args) {
        // Turns the asynchronous reply into a returned value. The callback holds the promise by
        // reference, which works because get keeps this frame alive until the reply has arrived.
        std::promise<Result> reply;
        dispatcher.invoke(name, args, [&](const Result& result) { reply.set_value(result); });
        return reply.get_future().get();
    };

    // The command takes ext and pass, while the file uses the name extension; the load below
    // answers extension and password.
    Result saved = call("cmd_save_credentials", R"({"domain":"sip.example.com","ext":"1001","pass":"cmd-pw"})");
    ASSERT_TRUE(saved.isOk()) << saved.error();
    EXPECT_EQ(readBytes(folder / "creds.json"), R"({"domain":"sip.example.com","extension":"1001"})");
    Result loaded = call("cmd_load_saved_credentials", "");
    ASSERT_TRUE(loaded.isOk()) << loaded.error();
    EXPECT_EQ(loaded.value().dump(), record("sip.example.com", "1001", "cmd-pw").dump());
    EXPECT_TRUE(call("cmd_clear_credentials", "{}").isOk());
    EXPECT_TRUE(call("cmd_load_saved_credentials", "").value().is_null());
}

}  // namespace
}  // namespace zx
