#pragma once
// The address book: one SQLite file, contacts.db, with a table of contacts
// and one of their numbers (each with its match key, indexed for lookups).
// Opening reads nothing but the file's header and layout, and the page cache
// is kept small, so that a large book costs no memory while the phone idles.
// A file that cannot be opened or is not a contacts database is kept as it
// is: the phone runs on without contacts and every use names the problem.

#include "contact.h"
#include "result.h"
#include "sqlite_statement.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zx {

class ContactsStore {
public:
    ContactsStore();
    ~ContactsStore();
    ContactsStore(const ContactsStore&) = delete;
    ContactsStore& operator=(const ContactsStore&) = delete;

    // Creates `folder` and opens folder/contacts.db, making the tables when
    // the file is new.  A failure is only recorded in problem().
    void open(const std::filesystem::path& folder);
    // "" while the store is usable; otherwise the user text every use fails with.
    std::string problem();

    Result count();
    // Contacts whose folded name holds the folded query or one of whose
    // number keys holds the query's key; all for an empty query.  Favourites
    // first, then by folded name, then by id; at most `limit`, after the
    // first `offset` (a whole book is read a page at a time).
    Result list(const std::string& query, std::int64_t limit, std::int64_t offset = 0);
    Result get(std::int64_t id);
    // `contact` has passed checkContact.  Answers the contact as stored.
    Result save(const Contact& contact);
    Result remove(std::int64_t id);
    // Each contact has passed checkContact; all land or none.  Answers how
    // many landed.
    Result import(const std::vector<Contact>& contacts);
    // {"<number as given>": {id, name, label, number}} for each number whose
    // key equals a stored number's key: the favourite first, then by name,
    // then the lowest id.
    Result lookup(const std::vector<std::string>& numbers);

private:
    Result fetch(sqlite3* db, std::int64_t id);

    std::mutex lock_;  // every use of db_ and problem_ happens while holding it
    SqliteDatabase db_;
    std::string problem_ = "contacts.db is not open";
};

}  // namespace zx
