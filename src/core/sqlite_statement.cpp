/*
 * Ties SQLite handles to C++ lifetimes. A statement is prepared on construction, then bound,
 * stepped and read column by column, and reset before its next run; a transaction begins on
 * construction and ends in commit or in its destructor.
 */
#include "sqlite_statement.h"

#include <sqlite3.h>

namespace zx {

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::string sqliteError(sqlite3* db) { return sqlite3_errmsg(db); }

// A statement SQLite refuses leaves `stmt_` null.
SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

int SqliteStatement::step() { return sqlite3_step(stmt_); }

void SqliteStatement::reset() {
    // SQLite's reset keeps bound values, so they are cleared separately; a parameter not bound
    // again is then NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::holdsInteger(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER; }

bool SqliteStatement::holdsText(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

std::int64_t SqliteStatement::integer(int column) { return sqlite3_column_int64(stmt_, column); }

std::string SqliteStatement::text(int column) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The explicit length keeps text after an embedded NUL. SQL NULL gives an empty string, so
    // holdsText is what tells the two apart.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

SqliteTransaction::SqliteTransaction(sqlite3* db) : db_(db) {
    begun_ = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteTransaction::~SqliteTransaction() {
    if (begun_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteTransaction::commit() {
    // A failed commit leaves `begun_` set, so the destructor still rolls back.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    begun_ = false;
    return true;
}

}  // namespace zx
