#include "history_store.h"

#include "paths.h"
#include "recordings.h"
#include "utf8.h"

#include <sqlite3.h>

#include <chrono>
#include <iterator>

namespace zx {

namespace {

constexpr const char* kGrades[] = {"good", "fair", "poor"};

// PRAGMA user_version: 0 for a new file and for the files of the first
// layout (the table without its quality columns), 1 with them, 2 since calls
// keep their recording, 3 since they keep whether their media went through a
// relay.  Each step brings a file of its version to the next;
// a later layout only adds, and is used as it is.
constexpr const char* kSteps[] = {
    "CREATE TABLE IF NOT EXISTS calls ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "remote TEXT NOT NULL, "
    "direction TEXT NOT NULL, "
    "duration INTEGER NOT NULL DEFAULT 0, "
    "timestamp INTEGER NOT NULL);"
    "ALTER TABLE calls ADD COLUMN quality_avg TEXT;"
    "ALTER TABLE calls ADD COLUMN quality_worst TEXT;"
    "PRAGMA user_version = 1;",
    "ALTER TABLE calls ADD COLUMN recording TEXT;"
    "PRAGMA user_version = 2;",
    "ALTER TABLE calls ADD COLUMN relayed INTEGER;"
    "PRAGMA user_version = 3;",
};
constexpr std::int64_t kLayout = std::size(kSteps);
constexpr const char* kInsert =
    "INSERT INTO calls (remote, direction, duration, timestamp, quality_avg, quality_worst, recording, relayed)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kSelect =
    "SELECT id, remote, direction, duration, timestamp, quality_avg, quality_worst, recording, relayed FROM calls"
    " ORDER BY timestamp DESC LIMIT 100";

Result failure(sqlite3* db) { return Result::fail(sqliteError(db)); }

// The table of the current layout: made, or an older one brought up to date
// in one transaction, so that a failure leaves the file as it was.
bool upgrade(sqlite3* db) {
    SqliteStatement version(db, "PRAGMA user_version");
    if (!version.prepared() || version.step() != SQLITE_ROW) return false;
    std::int64_t at = version.integer(0);
    if (at >= kLayout) return true;
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return false;
    for (; at < kLayout; ++at)
        if (sqlite3_exec(db, kSteps[at], nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    return transaction.commit();
}

// A grade column: its word, or null for none (or anything else found there).
Json gradeAt(SqliteStatement& row, int column) {
    if (!row.holdsText(column)) return nullptr;
    std::string text = row.text(column);
    return isQualityGrade(text) ? Json(std::move(text)) : Json(nullptr);
}

// The recording column: a recording's file name, or null for none (or
// anything else found there).
Json recordingAt(SqliteStatement& row, int column) {
    if (!row.holdsText(column)) return nullptr;
    std::string name = row.text(column);
    return isRecordingName(name) ? Json(std::move(name)) : Json(nullptr);
}

// The relayed column: 1 or 0, or null where it is not known (a row from
// before the column, a call whose media path was never seen, anything else).
Json relayedAt(SqliteStatement& row, int column) {
    if (!row.holdsInteger(column)) return nullptr;
    const auto value = row.integer(column);
    return value == 0 || value == 1 ? Json(value == 1) : Json(nullptr);
}

}  // namespace

bool isQualityGrade(const std::string& text) {
    for (const char* grade : kGrades)
        if (text == grade) return true;
    return false;
}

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
    if (!upgrade(raw)) return failure(raw);

    std::lock_guard guard(lock_);
    if (db_) return Result::fail("DB already initialized");
    db_ = std::move(db);
    return Result::ok();
}

Result HistoryStore::logCall(const std::string& remote, std::int64_t duration, const std::string& direction,
                             const CallGrades& grades, const std::optional<std::string>& recording,
                             std::optional<bool> relayed) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail("DB not init");
    const std::int64_t now = clock_();
    if (now < 0) return Result::fail("second time provided was later than self");

    SqliteStatement insert(db_.get(), kInsert);
    if (!insert.prepared()) return failure(db_.get());
    insert.bind(1, remote).bind(2, direction).bind(3, duration).bind(4, now);
    // Unbound parameters are NULL.
    if (grades.average) insert.bind(5, *grades.average);
    if (grades.worst) insert.bind(6, *grades.worst);
    if (recording) insert.bind(7, *recording);
    if (relayed) insert.bind(8, std::int64_t{*relayed ? 1 : 0});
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
        entry["quality_avg"] = gradeAt(select, 5);
        entry["quality_worst"] = gradeAt(select, 6);
        entry["recording"] = recordingAt(select, 7);
        entry["relayed"] = relayedAt(select, 8);
        list.push_back(std::move(entry));
    }
    return Result::ok(std::move(list));
}

}  // namespace zx
