#pragma once
// The call history: one SQLite file, one table `calls`, opened once by the
// start-up's setup step and used behind one lock by the two history commands.
// Each row may keep the call's quality: the grade of its mean and its worst
// lasting grade, each "good", "fair" or "poor" (NULL for a call never graded,
// and for the rows of a file older than these columns), and the file name of
// the call's recording (NULL for none), and whether its media went through a
// TURN relay (NULL where not known).

#include "result.h"
#include "sqlite_statement.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zx {

// Whether `text` is one of the quality grades a row keeps.
bool isQualityGrade(const std::string& text);

// A call's quality grades; none for a call never graded.
struct CallGrades {
    std::optional<std::string> average;
    std::optional<std::string> worst;
};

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

    // Creates `folder`, opens folder/history.db and creates the table, or
    // brings an older one up to date, keeping its rows.  Fails with "DB
    // already initialized" when already open.
    Result open(const std::filesystem::path& folder);

    // `recording` passed isRecordingName.
    Result logCall(const std::string& remote, std::int64_t duration, const std::string& direction,
                   const CallGrades& grades = {}, const std::optional<std::string>& recording = std::nullopt,
                   std::optional<bool> relayed = std::nullopt);
    // Up to 100 HistoryEntry objects, newest first, each with its
    // quality_avg and quality_worst (null when not graded), recording
    // (null for none) and relayed (null where not known).
    Result history();

private:
    Clock clock_;
    std::mutex lock_;  // every use of db_ happens while holding it
    SqliteDatabase db_;
};

// Seconds since the epoch, fraction dropped; negative before 1970.
std::int64_t wallClockSeconds();

}  // namespace zx
