#pragma once
// The call history: one SQLite file, one table `calls`, opened once by the
// start-up's setup step and used behind one lock by the two history commands.

#include "result.h"
#include "sqlite_statement.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace zx {

class HistoryStore {
public:
    // Seconds since the Unix epoch from the wall clock (may be negative when
    // the clock reads before 1970).  A seam for tests.
    using Clock = std::function<std::int64_t()>;

    HistoryStore();
    explicit HistoryStore(Clock clock);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Creates `folder`, opens folder/history.db and creates the table.
    // Fails with "DB already initialized" when already open.
    Result open(const std::filesystem::path& folder);

    Result logCall(const std::string& remote, std::int64_t duration, const std::string& direction);
    // Up to 100 HistoryEntry objects, newest first.
    Result history();

private:
    Clock clock_;
    std::mutex lock_;  // every use of db_ happens while holding it
    SqliteDatabase db_;
};

// Seconds since the epoch, fraction dropped; negative before 1970.
std::int64_t wallClockSeconds();

}  // namespace zx
