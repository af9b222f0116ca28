#pragma once
// SQLite's objects as the stores hold them: the open database, closed when
// it goes, one prepared statement, finalised when it goes, and a
// transaction, rolled back unless committed.

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace zx {

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteCloser>;

// The database's last error, as SQLite words it.
std::string sqliteError(sqlite3* db);

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool prepared() const { return stmt_ != nullptr; }
    // Parameters count from 1; text is copied.
    SqliteStatement& bind(int index, const std::string& text);
    SqliteStatement& bind(int index, std::int64_t value);
    // SQLITE_ROW or SQLITE_DONE on success.
    int step();
    // Ready to run again, its parameters cleared.
    void reset();

    // Columns count from 0.
    bool holdsInteger(int column);
    bool holdsText(int column);
    std::int64_t integer(int column);
    std::string text(int column);

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE when made; rolled back when it goes unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(sqlite3* db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool begun() const { return begun_; }
    bool commit();

private:
    sqlite3* db_;
    bool begun_;
};

}  // namespace zx
