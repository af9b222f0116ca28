// History store figures: listing with 100,000 rows in history.db, and how
// many calls a second the logger stores.

#include "history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int main() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zx-history-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    {
        // Opening the store first creates the calls table that the plain INSERT below relies on.
        zx::HistoryStore seed;
        if (!seed.open(folder).isOk()) return 1;
    }
    // Seed 100,000 rows in one transaction through a second connection.
    sqlite3* db = nullptr;
    sqlite3_open((folder / "history.db").c_str(), &db);
    // Without the transaction each INSERT would be a commit of its own, and seeding would take far
    // longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO calls (remote, direction, duration, timestamp) VALUES (?1, ?2, ?3, ?4)", -1,
                       &insert, nullptr);
    for (int i = 0; i < 100000; ++i) {
        std::string remote = std::to_string(1000 + i % 500);
        // SQLite must copy this text, as the string ends with the iteration; the direction
        // literals below outlive the statement and need no copy.
        sqlite3_bind_text(insert, 1, remote.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, i % 3 ? "out" : "in", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, i % 600);
        // 7919 shares no factor with 100,000, so every row has its own timestamp and they are not
        // in order of insertion: row 1 gets offset 7919, row 13 gets 2947.
        sqlite3_bind_int64(insert, 4, 1'600'000'000 + (i * 7919LL) % 100000);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    zx::HistoryStore store;
    if (!store.open(folder).isOk()) return 1;
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        auto start = Clock::now();
        auto result = store.history();
        times.push_back(ms(Clock::now() - start));
        // A listing is expected to hold exactly 100 rows; with any other size the times would not
        // be comparable, so the run ends.
        if (!result.isOk() || result.value().size() != 100) return 1;
    }
    std::sort(times.begin(), times.end());
    // The times are sorted, so the ends are the best and the worst; of 50, index 25 is the upper
    // of the two middle ones.
    std::printf("cmd_get_history, 100000 rows: median %.2f ms, best %.2f ms, worst %.2f ms (target <= 5 ms)\n",
                times[times.size() / 2], times.front(), times.back());

    const int calls = 300;
    auto start = Clock::now();
    // These calls are added to the 100,000 rows already there. 300 calls in 600 ms would print as
    // 500 calls/s.
    for (int i = 0; i < calls; ++i) store.logCall("1001", i, "out");
    double total = ms(Clock::now() - start);
    std::printf("cmd_log_call: %d calls in %.0f ms, %.0f calls/s\n", calls, total, calls * 1000.0 / total);
    fs::remove_all(folder);
    return 0;
}
