/*
 * Keeps contacts in two SQLite tables, one row per contact and one per number, tied by the
 * contact's id. Names are folded and given a sort key when written, and queries are folded by the
 * same function, so changing either function leaves stored rows out of step. Apart from fetch,
 * which runs under its caller's lock, the methods hold lock_ throughout, and those that need the
 * database answer with problem_ while it is not open. Writes go through a transaction that is
 * committed after the last step has succeeded.
 */
#include "contacts_store.h"

#include "phone_numbers.h"
#include "sqlite_file.h"
#include "sqlite_statement.h"

#include <sqlite3.h>

namespace zx {

namespace {

constexpr const char* kFileName = "contacts.db";
// The same number is written out at the end of kCreateTables; the two must change together.
constexpr std::int64_t kLayout = 1;  // PRAGMA user_version of the tables below

// No foreign key links the tables, so whoever deletes a contact must delete its numbers too. The
// key (contact, position) stores a contact's numbers side by side in their order.
constexpr const char* kCreateTables =
    "CREATE TABLE contacts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // ids of deleted contacts never come back
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"    // searched
    " sort_key TEXT NOT NULL,"  // ordered by, then by folded
    " favourite INTEGER NOT NULL,"
    " note TEXT NOT NULL);"
    "CREATE INDEX contacts_in_order ON contacts (favourite DESC, sort_key, folded);"
    "CREATE TABLE numbers ("
    " contact INTEGER NOT NULL,"
    " position INTEGER NOT NULL,"
    " label TEXT NOT NULL,"
    " number TEXT NOT NULL,"
    " dial TEXT NOT NULL,"
    " PRIMARY KEY (contact, position)) WITHOUT ROWID;"
    "CREATE INDEX numbers_by_dial ON numbers (dial);"
    "PRAGMA user_version = 1;";

// contactInRow reads these columns by position, so this list and the one in kSearch must keep the
// same order.
constexpr const char* kSelectContact = "SELECT id, name, favourite, note FROM contacts WHERE id = ?1";
constexpr const char* kSelectNumbers = "SELECT label, number, dial FROM numbers WHERE contact = ?1 ORDER BY position";
// instr, not LIKE: a query is matched as it is, without wildcards or ASCII-only case rules.
constexpr const char* kSearch =
    "SELECT id, name, favourite, note FROM contacts"
    " WHERE ?1 = '' OR instr(folded, ?1) > 0"
    "  OR (?2 <> '' AND id IN (SELECT contact FROM numbers WHERE instr(dial, ?2) > 0))"
    " ORDER BY favourite DESC, sort_key, folded, id LIMIT ?3 OFFSET ?4";
constexpr const char* kInsertContact =
    "INSERT INTO contacts (name, folded, sort_key, favourite, note) VALUES (?1, ?2, ?3, ?4, ?5)";
// The id is ?1 here, which shifts the other parameters one place from those of kInsertContact.
constexpr const char* kUpdateContact =
    "UPDATE contacts SET name = ?2, folded = ?3, sort_key = ?4, favourite = ?5, note = ?6 WHERE id = ?1";
constexpr const char* kInsertNumber =
    "INSERT INTO numbers (contact, position, label, number, dial) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kDeleteNumbers = "DELETE FROM numbers WHERE contact = ?1";
constexpr const char* kDeleteContact = "DELETE FROM contacts WHERE id = ?1";
constexpr const char* kCount = "SELECT count(*) FROM contacts";
// Matches the whole key, unlike the search, which accepts part of one. When several contacts share
// a number, a favourite wins, then the first in list order.
constexpr const char* kLookup =
    "SELECT c.id, c.name, n.label, n.number FROM numbers n JOIN contacts c ON c.id = n.contact"
    " WHERE n.dial = ?1 ORDER BY c.favourite DESC, c.sort_key, c.folded, c.id, n.position LIMIT 1";

// Callers return this directly, so the text is made before their statements and transaction are
// destroyed.
Result failure(sqlite3* db) { return Result::fail(sqliteError(db)); }

Result noContact(std::int64_t id) { return Result::fail("no contact with id " + std::to_string(id)); }

// Adds the contact's numbers; false when SQLite refuses one.
bool insertNumbers(SqliteStatement& insert, std::int64_t id, const std::vector<ContactNumber>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto& entry = numbers[i];
        // A statement that has been stepped must be reset before SQLite accepts new bindings.
        insert.reset();
        insert.bind(1, id)
            .bind(2, static_cast<std::int64_t>(i))
            .bind(3, entry.label)
            .bind(4, entry.number)
            .bind(5, entry.dial);
        // Numbers added before the refused one are still in the open transaction, so the caller
        // must not commit after false.
        if (insert.step() != SQLITE_DONE) return false;
    }
    return true;
}

// The new contact's id, or 0 when SQLite refuses it.
std::int64_t insertContact(sqlite3* db, SqliteStatement& contacts, SqliteStatement& numbers, const Contact& contact) {
    contacts.reset();
    // The folded name keeps its accents and the sort key drops them: "Émile" is searched as
    // "émile" but sorts beside "Emile".
    contacts.bind(1, contact.name).bind(2, foldCase(contact.name)).bind(3, nameOrderKey(contact.name));
    contacts.bind(4, std::int64_t{contact.favourite}).bind(5, contact.note);
    if (contacts.step() != SQLITE_DONE) return 0;
    // Read before the numbers go in, while the contact is plainly the last insert. AUTOINCREMENT
    // ids start at 1, which leaves 0 free to mean failure.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    return insertNumbers(numbers, id, contact.numbers) ? id : 0;
}

// The contact in the current row of `row` (id, name, favourite, note), with its numbers.
Result contactInRow(SqliteStatement& row, SqliteStatement& numbers, sqlite3* db) {
    Contact contact;
    contact.id = row.integer(0);
    contact.name = row.text(1);
    contact.favourite = row.integer(2) != 0;
    contact.note = row.text(3);
    // list passes the same statement for contact after contact, so it is reset here. `row` is a
    // separate statement and stays on its current row meanwhile.
    numbers.reset();
    numbers.bind(1, contact.id);
    int rc;
    while ((rc = numbers.step()) == SQLITE_ROW)
        contact.numbers.push_back({numbers.text(0), numbers.text(1), numbers.text(2)});
    // The loop also ends on an error; without this check a contact with some numbers missing would
    // pass as complete.
    if (rc != SQLITE_DONE) return failure(db);
    return Result::ok(contactJson(contact));
}

}  // namespace

ContactsStore::ContactsStore() = default;
ContactsStore::~ContactsStore() = default;

void ContactsStore::open(const std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    // Opening again does nothing once the database is open; after a failed attempt it tries anew.
    if (db_) return;
    db_ = openSqliteFile(folder, {kFileName, "a contacts database", kLayout, kCreateTables}, problem_);
}

std::string ContactsStore::problem() {
    std::lock_guard guard(lock_);
    return db_ ? std::string() : problem_;
}

Result ContactsStore::count() {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    SqliteStatement count(db_.get(), kCount);
    // count(*) yields a row even for an empty table, so anything but a row is an error.
    if (!count.prepared() || count.step() != SQLITE_ROW) return failure(db_.get());
    return Result::ok(count.integer(0));
}

Result ContactsStore::list(const std::string& query, std::int64_t limit, std::int64_t offset) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteStatement search(db, kSearch);
    SqliteStatement numbers(db, kSelectNumbers);
    if (!search.prepared() || !numbers.prepared()) return failure(db);
    // One query is tried as a name and as a number. An empty query matches all contacts, and one
    // that yields no number key switches the number half of the SQL off. The id as last sort
    // column keeps equal names in a fixed order, so pages cut by limit and offset line up.
    search.bind(1, foldCase(query)).bind(2, numberKey(query).value_or("")).bind(3, limit).bind(4, offset);
    Json list = Json::array();
    int rc;
    while ((rc = search.step()) == SQLITE_ROW) {
        Result contact = contactInRow(search, numbers, db);
        // One contact that cannot be read fails the whole list instead of being skipped.
        if (!contact.isOk()) return contact;
        list.push_back(contact.value());
    }
    if (rc != SQLITE_DONE) return failure(db);
    return Result::ok(std::move(list));
}

// Takes no lock and does not check for an open database: get and save call it after doing both.
Result ContactsStore::fetch(sqlite3* db, std::int64_t id) {
    SqliteStatement row(db, kSelectContact);
    SqliteStatement numbers(db, kSelectNumbers);
    if (!row.prepared() || !numbers.prepared()) return failure(db);
    row.bind(1, id);
    const int rc = row.step();
    // Finishing without a row means the id is unknown, which gets its own message, apart from
    // SQLite's errors.
    if (rc == SQLITE_DONE) return noContact(id);
    if (rc != SQLITE_ROW) return failure(db);
    return contactInRow(row, numbers, db);
}

Result ContactsStore::get(std::int64_t id) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    return fetch(db_.get(), id);
}

// Id 0 adds a contact; any other id must exist and is overwritten, numbers included. Each number's
// `dial` is stored as given, so checkContact must have filled it in beforehand.
Result ContactsStore::save(const Contact& contact) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return failure(db);
    SqliteStatement insertNumber(db, kInsertNumber);
    if (!insertNumber.prepared()) return failure(db);
    std::int64_t id = contact.id;
    if (id == 0) {
        SqliteStatement insert(db, kInsertContact);
        if (!insert.prepared()) return failure(db);
        id = insertContact(db, insert, insertNumber, contact);
        if (id == 0) return failure(db);
    } else {
        SqliteStatement update(db, kUpdateContact);
        SqliteStatement clear(db, kDeleteNumbers);
        if (!update.prepared() || !clear.prepared()) return failure(db);
        update.bind(1, id).bind(2, contact.name).bind(3, foldCase(contact.name)).bind(4, nameOrderKey(contact.name));
        update.bind(5, std::int64_t{contact.favourite}).bind(6, contact.note);
        if (update.step() != SQLITE_DONE) return failure(db);
        // SQLite counts rows the WHERE clause matched even if no value differs, so 0 means there
        // is no such contact. This must be read before the delete below replaces the count.
        if (sqlite3_changes(db) == 0) return noContact(id);
        // The old numbers go first because the new ones are numbered from 0 again and would
        // collide with them. It also drops the surplus: going from three numbers to one leaves no
        // stale rows at positions 1 and 2.
        clear.bind(1, id);
        if (clear.step() != SQLITE_DONE || !insertNumbers(insertNumber, id, contact.numbers)) return failure(db);
    }
    if (!transaction.commit()) return failure(db);
    // Reading the contact back gives the caller the stored form, with its new id if it was added.
    // The change is already committed by now.
    return fetch(db, id);
}

Result ContactsStore::remove(std::int64_t id) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return failure(db);
    SqliteStatement numbers(db, kDeleteNumbers);
    SqliteStatement contact(db, kDeleteContact);
    if (!numbers.prepared() || !contact.prepared()) return failure(db);
    numbers.bind(1, id);
    contact.bind(1, id);
    // The contact is deleted last so that the change count read next is about it and not about its
    // numbers.
    if (numbers.step() != SQLITE_DONE || contact.step() != SQLITE_DONE) return failure(db);
    if (sqlite3_changes(db) == 0) return noContact(id);
    if (!transaction.commit()) return failure(db);
    return Result::ok();
}

// All or nothing: one refused contact ends the import before the commit. Ids in the input are
// ignored, and each entry becomes a new contact even if an equal one exists. An empty list answers
// 0.
Result ContactsStore::import(const std::vector<Contact>& contacts) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return failure(db);
    // Both statements are prepared once and reused for the whole import, which may run to tens of
    // thousands of contacts.
    SqliteStatement insert(db, kInsertContact);
    SqliteStatement insertNumber(db, kInsertNumber);
    if (!insert.prepared() || !insertNumber.prepared()) return failure(db);
    for (const auto& contact : contacts)
        if (insertContact(db, insert, insertNumber, contact) == 0) return failure(db);
    if (!transaction.commit()) return failure(db);
    return Result::ok(static_cast<std::int64_t>(contacts.size()));
}

Result ContactsStore::lookup(const std::vector<std::string>& numbers) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteStatement find(db, kLookup);
    if (!find.prepared()) return failure(db);
    Json found = Json::object();
    for (const auto& given : numbers) {
        const auto key = numberKey(given);
        // Text that gives no number key, like a number nobody has, is left out of the answer and
        // is not an error.
        if (!key) continue;
        find.reset();
        find.bind(1, *key);
        const int rc = find.step();
        if (rc == SQLITE_DONE) continue;
        if (rc != SQLITE_ROW) return failure(db);
        // Keyed by the text as given, not by its match key, so the caller finds its own spelling
        // again. Two spellings of one number get an entry each, and a repeated text just
        // overwrites its own.
        found[given] =
            Json{{"id", find.integer(0)}, {"name", find.text(1)}, {"label", find.text(2)}, {"number", find.text(3)}};
    }
    return Result::ok(std::move(found));
}

}  // namespace zx
