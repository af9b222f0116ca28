/*
 * Opens an SQLite file and judges it by its user_version: the layout's own version passes, 0
 * without tables gets the layout's tables, and anything else is refused. checkLayout answers with
 * an empty text on success, and openSqliteFile hands any other text on as the problem.
 */
#include "sqlite_file.h"

#include "paths.h"
#include "result.h"

#include <sqlite3.h>

namespace zx {

namespace {

std::string notOurs(const SqliteFileLayout& layout, const std::string& why) {
    return std::string(layout.fileName) + " is not " + layout.kind + " (" + why + "): it was kept as it is";
}

// The tables of a new file, or a check that an existing one holds ours.
// Nothing is written to a file that is not ours.
std::string checkLayout(sqlite3* db, const SqliteFileLayout& layout) {
    // A negative size counts KiB, a positive one pages.
    if (sqlite3_exec(db, "PRAGMA cache_size = -512", nullptr, nullptr, nullptr) != SQLITE_OK)
        return notOurs(layout, sqliteError(db));
    SqliteStatement version(db, "PRAGMA user_version");
    if (!version.prepared() || version.step() != SQLITE_ROW) return notOurs(layout, sqliteError(db));
    const std::int64_t found = version.integer(0);
    if (found == layout.version) return "";
    // SQLite reports 0 when no version was ever set, so only 0 can be a new file. With a layout of
    // version 2, a file at 3 is refused here.
    if (found != 0) return notOurs(layout, "its layout " + std::to_string(found) + " is not known");
    SqliteStatement tables(db, "SELECT count(*) FROM sqlite_schema");
    if (!tables.prepared() || tables.step() != SQLITE_ROW) return notOurs(layout, sqliteError(db));
    if (tables.integer(0) != 0) return notOurs(layout, "it holds other tables");
    // Tables and version are written together or not at all, so a set-up cut short leaves an empty
    // file that the next open can start on again.
    SqliteTransaction transaction(db);
    if (!transaction.begun() || sqlite3_exec(db, layout.createTables, nullptr, nullptr, nullptr) != SQLITE_OK ||
        !transaction.commit())
        return std::string(layout.fileName) + " cannot be set up (" + sqliteError(db) + ")";
    return "";
}

}  // namespace

SqliteDatabase openSqliteFile(const std::filesystem::path& folder, const SqliteFileLayout& layout,
                              std::string& problem) {
    if (int err = createDataFolder(folder)) {
        problem = std::string(layout.fileName) + " cannot be opened (" + osErrorText(err) + ")";
        return nullptr;
    }
    sqlite3* raw = nullptr;
    const auto file = (folder / layout.fileName).string();
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is looked at, because a failed open usually still yields a handle that must
    // be closed.
    SqliteDatabase db(raw);
    if (rc != SQLITE_OK) {
        problem = std::string(layout.fileName) + " cannot be opened (" +
                  (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)) + ")";
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    problem = checkLayout(raw, layout);
    if (!problem.empty()) return nullptr;
    return db;
}

}  // namespace zx
