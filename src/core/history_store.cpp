#include "history_store.h"

#include "paths.h"
#include "utf8.h"

#include <sqlite3.h>

#include <chrono>

namespace zx {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS calls ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "remote TEXT NOT NULL, "
    "direction TEXT NOT NULL, "
    "duration INTEGER NOT NULL DEFAULT 0, "
    "timestamp INTEGER NOT NULL)";
constexpr const char* kInsert =
    "INSERT INTO calls (remote, direction, duration, timestamp) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kSelect =
    "SELECT id, remote, direction, duration, timestamp FROM calls ORDER BY timestamp DESC LIMIT 100";

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string errorText(sqlite3* db) { return sqlite3_errmsg(db); }

}  // namespace

void HistoryStore::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::int64_t wallClockSeconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // Truncation toward zero drops the fraction; a moment before 1970 stays
    // negative so that the caller can refuse it.
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

HistoryStore::HistoryStore() : HistoryStore(wallClockSeconds) {}
HistoryStore::HistoryStore(Clock clock) : clock_(std::move(clock)) {}
HistoryStore::~HistoryStore() = default;

Result HistoryStore::open(const std::filesystem::path& folder) {
    if (int err = createDataFolder(folder)) return Result::fail(osErrorText(err));

    sqlite3* raw = nullptr;
    const auto file = (folder / "history.db").string();
    int rc = sqlite3_open_v2(file.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) return Result::fail(raw ? errorText(raw) : sqlite3_errstr(rc));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    if (sqlite3_exec(raw, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) return Result::fail(errorText(raw));

    std::lock_guard guard(lock_);
    if (db_) return Result::fail("DB already initialized");
    db_ = std::move(db);
    return Result::ok();
}

Result HistoryStore::logCall(const std::string& remote, std::int64_t duration, const std::string& direction) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail("DB not init");
    const std::int64_t now = clock_();
    if (now < 0) return Result::fail("second time provided was later than self");

    sqlite3* db = db_.get();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, kInsert, -1, &raw, nullptr) != SQLITE_OK) return Result::fail(errorText(db));
    Statement stmt(raw);
    sqlite3_bind_text(raw, 1, remote.data(), static_cast<int>(remote.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, direction.data(), static_cast<int>(direction.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(raw, 3, duration);
    sqlite3_bind_int64(raw, 4, now);
    if (sqlite3_step(raw) != SQLITE_DONE) return Result::fail(errorText(db));
    return Result::ok();
}

Result HistoryStore::history() {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail("DB not init");
    sqlite3* db = db_.get();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, kSelect, -1, &raw, nullptr) != SQLITE_OK) return Result::fail(errorText(db));
    Statement stmt(raw);

    Json list = Json::array();
    // A failing step ends the list without an error; rows whose columns are
    // not of the expected type are left out.
    while (sqlite3_step(raw) == SQLITE_ROW) {
        if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER || sqlite3_column_type(raw, 1) != SQLITE_TEXT ||
            sqlite3_column_type(raw, 2) != SQLITE_TEXT || sqlite3_column_type(raw, 3) != SQLITE_INTEGER ||
            sqlite3_column_type(raw, 4) != SQLITE_INTEGER)
            continue;
        const auto text = [raw](int col) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(raw, col));
            return std::string(p, static_cast<size_t>(sqlite3_column_bytes(raw, col)));
        };
        std::string remote = text(1), direction = text(2);
        if (!isValidUtf8(remote) || !isValidUtf8(direction)) continue;
        Json entry;
        entry["id"] = sqlite3_column_int64(raw, 0);
        entry["remote"] = std::move(remote);
        entry["direction"] = std::move(direction);
        entry["duration"] = sqlite3_column_int64(raw, 3);
        entry["timestamp"] = sqlite3_column_int64(raw, 4);
        list.push_back(std::move(entry));
    }
    return Result::ok(std::move(list));
}

}  // namespace zx
