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

Result failure(sqlite3* db) { return Result::fail(sqliteError(db)); }

}  // namespace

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
    SqliteDatabase db(raw);
    if (rc != SQLITE_OK) return Result::fail(raw ? sqliteError(raw) : sqlite3_errstr(rc));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    if (sqlite3_exec(raw, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) return failure(raw);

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

    SqliteStatement insert(db_.get(), kInsert);
    if (!insert.prepared()) return failure(db_.get());
    insert.bind(1, remote).bind(2, direction).bind(3, duration).bind(4, now);
    if (insert.step() != SQLITE_DONE) return failure(db_.get());
    return Result::ok();
}

Result HistoryStore::history() {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail("DB not init");
    SqliteStatement select(db_.get(), kSelect);
    if (!select.prepared()) return failure(db_.get());

    Json list = Json::array();
    // A failing step ends the list without an error; rows whose columns are
    // not of the expected type are left out.
    while (select.step() == SQLITE_ROW) {
        if (!select.holdsInteger(0) || !select.holdsText(1) || !select.holdsText(2) || !select.holdsInteger(3) ||
            !select.holdsInteger(4))
            continue;
        std::string remote = select.text(1), direction = select.text(2);
        if (!isValidUtf8(remote) || !isValidUtf8(direction)) continue;
        Json entry;
        entry["id"] = select.integer(0);
        entry["remote"] = std::move(remote);
        entry["direction"] = std::move(direction);
        entry["duration"] = select.integer(3);
        entry["timestamp"] = select.integer(4);
        list.push_back(std::move(entry));
    }
    return Result::ok(std::move(list));
}

}  // namespace zx
