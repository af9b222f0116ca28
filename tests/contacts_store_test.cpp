/*
 * Tests what ContactsStore does with whatever it finds at its file's place: nothing, its own file,
 * foreign content, or a folder. The fixture supplies the store, the folder and the request
 * helpers, and each test opens a store on that folder before it sends requests. Refusals are
 * checked from two sides, through the error that a request answers and through what is left on
 * disk.
 */
#include "support/contacts_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zx {
namespace {

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An SQLite file made by another program, as bytes.
std::string otherDatabase(const std::filesystem::path& scratch, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // The connection is closed before the read, so the returned bytes are those of a finished
    // database file.
    sqlite3_close(db);
    return readBytes(scratch);
}

using ContactsStoreTest = ContactsFixture;

TEST_F(ContactsStoreTest, aNewFileStartsEmptyAndKeepsContactsForTheNextStart) {
    store.open(folder);
    EXPECT_EQ(answer("contacts_status", Json::object()),
              (Json{{"available", true}, {"problem", ""}, {"count", 0}, {"limits", ContactRequests::limits()}}));
    add(person("Ada", {"1001"}));

    // A second store on the same folder has only the file to learn from, so finding contact 1
    // there shows that the add reached the disk.
    ContactsStore next;
    next.open(folder);
    ASSERT_EQ(next.problem(), "");
    EXPECT_EQ(next.get(1).value()["numbers"][0]["dial"], "1001");
    EXPECT_EQ(next.count().value(), 1);
}

TEST_F(ContactsStoreTest, aFileThatIsNotOursIsReportedKeptAsItIsAndRefusesEveryRequest) {
    // The last file does have a contacts table, yet it is refused for its user_version of 7: a
    // matching table name is not enough.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"junk bytes: zx\x01\xff" + std::string(3000, '\x5a'), "file is not a database"},
        {otherDatabase(temp.path() / "history.db", "CREATE TABLE calls (id INTEGER PRIMARY KEY, remote TEXT)"),
         "it holds other tables"},
        {otherDatabase(temp.path() / "newer.db", "PRAGMA user_version = 7; CREATE TABLE contacts (id INTEGER)"),
         "its layout 7 is not known"},
    };
    for (const auto& [bytes, why] : cases) {
        writeBytes(file, bytes);
        ContactsStore kept;
        // Requests go to this round's own store, while change notices land in the fixture's list,
        // which must still be empty after the last round.
        ContactRequests keptRequests(kept, [this](const Json& change) { changes.push_back(change.dump()); });
        kept.open(folder);
        const std::string problem = "contacts.db is not a contacts database (" + why + "): it was kept as it is";
        const auto ask = [&](const std::string& name, const Json& args) {
            return runCommand(name, *keptRequests.requests().find(name), args);
        };
        const Json unavailable = {{"available", false}, {"problem", problem}, {"count", 0}};
        Json status = ask("contacts_status", Json::object()).value();
        EXPECT_EQ(status["limits"], ContactRequests::limits()) << "the limits, whatever the file";
        // The limits are answered even without a usable file, so they are checked apart and
        // removed before the rest is compared as a whole.
        status.erase("limits");
        EXPECT_EQ(status, unavailable);
        const std::vector<std::pair<std::string, Json>> others = {
            {"contacts_list", {{"query", ""}, {"limit", 10}}},         {"contacts_get", {{"id", 1}}},
            {"contacts_save", {{"contact", person("Ada", {"1001"})}}}, {"contacts_delete", {{"id", 1}}},
            {"contacts_import", {{"contacts", {person("Ada")}}}},      {"contacts_lookup", {{"numbers", {"1001"}}}},
        };
        for (const auto& [name, args] : others) EXPECT_EQ(ask(name, args).error(), problem) << name;
        EXPECT_EQ(readBytes(file), bytes) << why;
        // SQLite names its rollback journal after the database with -journal added, so one left
        // here would point to a write begun on a file that must stay untouched.
        EXPECT_FALSE(std::filesystem::exists(folder / "contacts.db-journal")) << why;
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(ContactsStoreTest, aFileThatCannotBeOpenedIsReported) {
    std::filesystem::create_directories(file);  // a folder where the file should be
    store.open(folder);
    EXPECT_EQ(store.problem(), "contacts.db cannot be opened (unable to open database file)");
    EXPECT_EQ(request("contacts_get", {{"id", 1}}).error(), store.problem());
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

}  // namespace
}  // namespace zx
