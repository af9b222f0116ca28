/*
 * Drives the call history store against a real SQLite file in a temporary folder. Calls go in
 * through logCall and come back through history as JSON, while a second SQLite connection plants
 * old layouts and odd values or checks what was really stored. The fixture's store takes its time
 * from a variable, so a test sets the timestamps by changing it. Commands fail until open has
 * succeeded, and files of earlier layouts are upgraded by that same open. Damaged files, refused
 * statements and calls from many threads are covered as well.
 */
#include "history_store.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace zx {
namespace {

// Runs SQL on the file through a second connection, as another program would.
void sql(const std::filesystem::path& file, const std::string& statement) {
    // The ASSERT leaves only this helper, not the test that called it, which then goes on with the
    // failure recorded.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs all statements of the string in turn and stops at the first that fails.
    // The message stays null on success, and sqlite3_free accepts null.
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The first integer `query` answers on the file, through a second connection.
long long number(const std::filesystem::path& file, const char* query) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, query, -1, &s, nullptr);
    sqlite3_step(s);
    long long n = sqlite3_column_int64(s, 0);
    // The statement has to be finalized first: sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

long long countRows(const std::filesystem::path& file) { return number(file, "SELECT count(*) FROM calls"); }

// The order of the members matters: the paths are built from `temp`, and the store, declared last,
// is destroyed before the folder it writes to. Its clock reads `now` on each call, so assigning
// `now` moves the time of the next logged call. The store starts closed, which lets a test put a
// file in place before opening it.
class HistoryStoreTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::filesystem::path folder = temp.path() / "data" / "zirvex-phone";
    std::filesystem::path file = folder / "history.db";
    std::int64_t now = 1'700'000'000;
    HistoryStore store{[this] { return now; }};
};

TEST_F(HistoryStoreTest, commandsBeforeOpeningFail) {
    EXPECT_EQ(store.history().error(), "DB not init");
    EXPECT_EQ(store.logCall("103", 1, "out").error(), "DB not init");
}

TEST_F(HistoryStoreTest, opensOnceCreatingFolderAndTable) {
    ASSERT_TRUE(store.open(folder).isOk());
    EXPECT_EQ(store.history().value().dump(), "[]");
    // A second open is refused even for the same folder; it neither reopens nor counts as a
    // success.
    EXPECT_EQ(store.open(folder).error(), "DB already initialized");
}

TEST_F(HistoryStoreTest, rowsComeBackAsEntriesWithValuesUnchanged) {
    ASSERT_TRUE(store.open(folder).isOk());
    // An empty remote, a negative duration, markup, the largest 64-bit number and an unknown
    // direction are all accepted, so the store does not check what it is given.
    const std::tuple<const char*, std::int64_t, const char*> rows[] = {
        {"103", 0, "out"}, {"", -5, "in"}, {"<b>x</b>", INT64_MAX, "sideways"}, {"Zoë", 42, "in"}};
    for (const auto& [remote, duration, direction] : rows) {
        ASSERT_TRUE(store.logCall(remote, duration, direction).isOk());
        // Gives the four rows the timestamps 1700000000 to 1700000003, so the newest first order
        // is the reverse of the insertion order.
        ++now;
    }
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 4u);
    // Comparing the dumped text also pins the order of the keys, and that values not given appear
    // as null rather than being left out.
    EXPECT_EQ(list[0].dump(),
              R"({"id":4,"remote":"Zoë","direction":"in","duration":42,"timestamp":1700000003,)"
              R"("quality_avg":null,"quality_worst":null,"recording":null,"relayed":null})");
    EXPECT_EQ(list[1]["duration"], INT64_MAX);
    EXPECT_EQ(list[2]["remote"], "");
    EXPECT_EQ(list[2]["duration"], -5);
    EXPECT_EQ(list[3]["timestamp"], 1700000000);
}

TEST_F(HistoryStoreTest, listsTheHundredNewestByTimestamp) {
    ASSERT_TRUE(store.open(folder).isOk());
    // 37 and 101 share no factor, so (i * 37) % 101 takes each value from 0 to 100 once: 0, 37,
    // 74, 10 and so on. All timestamps differ while the ids do not follow time, so sorting by id
    // would fail the check below.
    for (int i = 0; i < 101; ++i) {
        // Stored out of time order: a clock set back sorts below older rows.
        now = 1'700'000'000 + (i * 37) % 101;
        ASSERT_TRUE(store.logCall(std::to_string(i), i, "out").isOk());
    }
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 100u);
    for (size_t i = 0; i + 1 < list.size(); ++i) EXPECT_GT(list[i]["timestamp"], list[i + 1]["timestamp"]);
    // Of the offsets 0 to 100 the oldest, 0, is the one cut off by the limit of 100, which leaves
    // 1 as the last entry.
    EXPECT_EQ(list.back()["timestamp"], 1'700'000'001);
}

// `now` stays put between the two calls. The timestamp is thus no unique key, and which of the two
// comes first is left unchecked.
TEST_F(HistoryStoreTest, twoCallsInOneSecondAreBothListed) {
    ASSERT_TRUE(store.open(folder).isOk());
    ASSERT_TRUE(store.logCall("a", 1, "out").isOk());
    ASSERT_TRUE(store.logCall("b", 2, "in").isOk());
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["timestamp"], list[1]["timestamp"]);
}

TEST_F(HistoryStoreTest, rowsOfTheWrongTypeAreLeftOut) {
    ASSERT_TRUE(store.open(folder).isOk());
    ASSERT_TRUE(store.logCall("good", 1, "out").isOk());
    // SQLite column types are only preferences, so these values are stored as they are: a text
    // that is no number, a blob, a fraction, and a text that is not valid UTF-8. Their timestamps
    // are newer than the good row's, so they would head the list if they were read.
    sql(file, "INSERT INTO calls (remote, direction, duration, timestamp) VALUES ('t', 'out', 'twelve', 1800000000);"
              "INSERT INTO calls (remote, direction, duration, timestamp) VALUES (x'41', 'out', 1, 1800000001);"
              "INSERT INTO calls (remote, direction, duration, timestamp) VALUES ('r', 'out', 1.5, 1800000002);"
              "INSERT INTO calls (remote, direction, duration, timestamp) VALUES (CAST(x'ff' AS TEXT), 'out', 1, "
              "1800000003);");
    // One bad row does not fail the whole listing; it is skipped and the good row still comes
    // back.
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["remote"], "good");
}

TEST_F(HistoryStoreTest, earlierRowsSurviveTheNextStart) {
    {
        // The inner scope destroys this store before the fixture's own opens the same file, as
        // between two runs of the phone.
        HistoryStore first{[this] { return now; }};
        ASSERT_TRUE(first.open(folder).isOk());
        ASSERT_TRUE(first.logCall("kept", 3, "in").isOk());
    }
    ASSERT_TRUE(store.open(folder).isOk());
    EXPECT_EQ(store.history().value()[0]["remote"], "kept");
}

TEST_F(HistoryStoreTest, qualityGradesAreKeptPerRowAndOnlyTheGradeWordsReadBack) {
    ASSERT_TRUE(store.open(folder).isOk());
    // Each case holds the grades passed in, then the JSON expected for the average and for the
    // worst. A missing grade is null, and one may be missing without the other.
    const std::tuple<CallGrades, const char*, const char*> cases[] = {
        {{}, "null", "null"},
        {{"good", "poor"}, R"("good")", R"("poor")"},
        {{"fair", std::nullopt}, R"("fair")", "null"},
    };
    for (const auto& [grades, average, worst] : cases) {
        ASSERT_TRUE(store.logCall("103", 5, "out", grades).isOk());
        // The clock moves on after each case, so the row just written is entry 0.
        Json entry = store.history().value()[0];
        EXPECT_EQ(entry["quality_avg"].dump(), average);
        EXPECT_EQ(entry["quality_worst"].dump(), worst);
        ++now;
    }
    // Written by another program: anything but a grade word reads as none.
    sql(file, "UPDATE calls SET quality_avg = 'great', quality_worst = 3 WHERE id = 2");
    Json list = store.history().value();
    // Row 2 is still listed, at index 1. A bad value in an optional column costs only that value,
    // whereas a bad value in a required column drops the row.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]["quality_avg"], nullptr);
    EXPECT_EQ(list[1]["quality_worst"], nullptr);
}

// A history.db of the first layout, as the phone wrote it before calls kept
// their quality.
constexpr const char* kFirstLayout =
    "CREATE TABLE IF NOT EXISTS calls (id INTEGER PRIMARY KEY AUTOINCREMENT, remote TEXT NOT NULL, "
    "direction TEXT NOT NULL, duration INTEGER NOT NULL DEFAULT 0, timestamp INTEGER NOT NULL);"
    "INSERT INTO calls (remote, direction, duration, timestamp) VALUES ('old-1', 'in', 3, 1600000000);"
    "INSERT INTO calls (remote, direction, duration, timestamp) VALUES ('old-2', 'out', 0, 1600000001);";

TEST_F(HistoryStoreTest, aFileOfTheFirstLayoutKeepsItsRowsAndGainsTheNewColumns) {
    std::filesystem::create_directories(folder);
    // This layout sets no user_version, so SQLite reports 0 and the store has to go through all
    // upgrade steps.
    sql(file, kFirstLayout);
    {
        HistoryStore first{[this] { return now; }};
        ASSERT_TRUE(first.open(folder).isOk());
        ASSERT_TRUE(first.logCall("new", 9, "out", {"good", "fair"}).isOk());
    }
    // Opened again: already up to date, nothing added twice.
    ASSERT_TRUE(store.open(folder).isOk());
    // The file's user_version records its layout. It reads 3 after both openings, which tells the
    // next open that there is nothing left to add.
    EXPECT_EQ(number(file, "PRAGMA user_version"), 3);
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 3u);
    // The new row gets id 3, as numbering goes on from the two old rows, and its grades land in
    // the columns added by the upgrade.
    EXPECT_EQ(list[0].dump(), R"({"id":3,"remote":"new","direction":"out","duration":9,"timestamp":1700000000,)"
                              R"("quality_avg":"good","quality_worst":"fair","recording":null,"relayed":null})");
    EXPECT_EQ(list[1].dump(), R"({"id":2,"remote":"old-2","direction":"out","duration":0,"timestamp":1600000001,)"
                              R"("quality_avg":null,"quality_worst":null,"recording":null,"relayed":null})");
    EXPECT_EQ(list[2]["remote"], "old-1");
}

// A history.db as the phone wrote it while calls kept their quality but no
// recording.
constexpr const char* kSecondLayout =
    "CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, remote TEXT NOT NULL, direction TEXT NOT NULL, "
    "duration INTEGER NOT NULL DEFAULT 0, timestamp INTEGER NOT NULL, quality_avg TEXT, quality_worst TEXT);"
    "INSERT INTO calls (remote, direction, duration, timestamp, quality_avg, quality_worst) "
    "VALUES ('graded', 'in', 7, 1600000000, 'fair', 'poor');"
    "PRAGMA user_version = 1;";

TEST_F(HistoryStoreTest, aFileOfTheSecondLayoutKeepsItsRowsAndGainsTheRecordingColumn) {
    std::filesystem::create_directories(folder);
    // Starts at version 1, with the quality columns present, so the upgrade must add only what
    // came later: `recording` and `relayed`. Adding the quality columns again would be an error in
    // SQLite.
    sql(file, kSecondLayout);
    ASSERT_TRUE(store.open(folder).isOk());
    EXPECT_EQ(number(file, "PRAGMA user_version"), 3);
    ASSERT_TRUE(store.logCall("1002", 5, "out", {}, "2026-12-15 14-03-22 1002.webm").isOk());
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["recording"], "2026-12-15 14-03-22 1002.webm");
    // The old row keeps its grades and reads null in both added columns.
    EXPECT_EQ(list[1].dump(), R"({"id":1,"remote":"graded","direction":"in","duration":7,"timestamp":1600000000,)"
                              R"("quality_avg":"fair","quality_worst":"poor","recording":null,"relayed":null})");
    // Written by another program: anything but a recording's name reads as none.
    sql(file, "UPDATE calls SET recording = '../../etc/passwd' WHERE id = 1");
    // The row with id 1 is at index 1 because its timestamp is older than that of the call logged
    // above.
    EXPECT_EQ(store.history().value()[1]["recording"], nullptr);
}

// A history.db as the phone wrote it while calls kept their recording but not
// their media path.
constexpr const char* kThirdLayout =
    "CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, remote TEXT NOT NULL, direction TEXT NOT NULL, "
    "duration INTEGER NOT NULL DEFAULT 0, timestamp INTEGER NOT NULL, quality_avg TEXT, quality_worst TEXT, "
    "recording TEXT);"
    "INSERT INTO calls (remote, direction, duration, timestamp, quality_avg) VALUES ('before', 'in', 4, 1600000000, "
    "'good');"
    "PRAGMA user_version = 2;";

TEST_F(HistoryStoreTest, aFileOfTheThirdLayoutKeepsItsRowsAndGainsTheRelayedColumn) {
    std::filesystem::create_directories(folder);
    // Starts at version 2, so only `relayed` is still to be added.
    sql(file, kThirdLayout);
    ASSERT_TRUE(store.open(folder).isOk());
    EXPECT_EQ(number(file, "PRAGMA user_version"), 3);
    ASSERT_TRUE(store.logCall("direct", 5, "out", {}, std::nullopt, false).isOk());
    // A later second for the next call makes the order of the two new rows certain.
    ++now;
    ASSERT_TRUE(store.logCall("relayed", 6, "out", {}, std::nullopt, true).isOk());
    Json list = store.history().value();
    ASSERT_EQ(list.size(), 3u);
    // The column has three states: true, false, and null for rows from before it existed. False
    // must not be confused with null.
    EXPECT_EQ(list[0]["relayed"], true);
    EXPECT_EQ(list[1]["relayed"], false);
    EXPECT_EQ(list[2].dump(), R"({"id":1,"remote":"before","direction":"in","duration":4,"timestamp":1600000000,)"
                              R"("quality_avg":"good","quality_worst":null,"recording":null,"relayed":null})");
    // Written by another program: anything but 0 or 1 reads as not known.
    sql(file, "UPDATE calls SET relayed = 7 WHERE id = 3");
    EXPECT_EQ(store.history().value()[0]["relayed"], nullptr);
}

TEST_F(HistoryStoreTest, anUpgradeSQLiteRefusesLeavesTheFileAsItWas) {
    std::filesystem::create_directories(folder);
    // `calls` is a view: the columns cannot be added to it.
    sql(file, "CREATE TABLE kept (x); INSERT INTO kept VALUES (1); CREATE VIEW calls AS SELECT x AS id FROM kept");
    // The upgrade fails halfway through opening, and the store must then stay closed instead of
    // serving a file of unknown layout.
    EXPECT_FALSE(store.open(folder).isOk());
    EXPECT_EQ(store.history().error(), "DB not init");
    EXPECT_EQ(number(file, "PRAGMA user_version"), 0);
    // Only the table `kept` and the view are in the schema. With the version still 0, this shows
    // that the failed upgrade left no partial change behind.
    EXPECT_EQ(number(file, "SELECT count(*) FROM sqlite_schema"), 2);
    EXPECT_EQ(number(file, "SELECT x FROM kept"), 1);
}

TEST_F(HistoryStoreTest, aClockBefore1970StoresNothing) {
    ASSERT_TRUE(store.open(folder).isOk());
    // One second before the epoch. The call is refused with an error and no row is written,
    // instead of storing a negative timestamp.
    now = -1;
    EXPECT_EQ(store.logCall("103", 1, "out").error(), "second time provided was later than self");
    EXPECT_EQ(countRows(file), 0);
}

TEST_F(HistoryStoreTest, openingFailures) {
    // Not a database.
    std::filesystem::create_directories(folder);
    // These bytes carry no SQLite header. SQLite opens files lazily and reports this only when it
    // first reads, so the error comes from a statement run by open.
    std::ofstream(file) << std::string(4096, 'z');
    EXPECT_EQ(store.open(folder).error(), "file is not a database");
    EXPECT_EQ(store.history().error(), "DB not init");

    // The folder cannot be created: a file stands in the way.
    HistoryStore other;
    std::ofstream(temp.path() / "blocker") << "x";
    // A parent in the path is a regular file, so creating the folder fails with the system's error
    // 20, and the text is passed on.
    EXPECT_EQ(other.open(temp.path() / "blocker" / "zirvex-phone").error(), "Not a directory (os error 20)");
}

TEST_F(HistoryStoreTest, anInsertSQLiteRefusesStoresNothing) {
    std::filesystem::create_directories(folder);
    // A `calls` table that already exists is not created anew, and the upgrade does not supply
    // columns of the first layout. Opening therefore succeeds, and the lack of `direction` shows
    // only when a row is written or read.
    sql(file, "CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, remote TEXT NOT NULL)");
    ASSERT_TRUE(store.open(folder).isOk());
    EXPECT_EQ(store.logCall("103", 1, "out").error(), "table calls has no column named direction");
    EXPECT_EQ(countRows(file), 0);
    EXPECT_EQ(store.history().error(), "no such column: direction");
}

TEST_F(HistoryStoreTest, concurrentLogAndListLoseNothing) {
    HistoryStore real;  // the wall clock, from many threads
    ASSERT_TRUE(real.open(folder).isOk());
    std::atomic<int> failures = 0;
    // Eight threads share one store, each logging 50 calls and listing at every tenth, which makes
    // 400 inserts mixed with 40 listings. The counter is atomic because all of them may raise it.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (!real.logCall(std::to_string(t) + ":" + std::to_string(i), i, "out").isOk()) ++failures;
                if (i % 10 == 0 && !real.history().isOk()) ++failures;
            }
        });
    // All threads must have ended before the counts below are final, and before `real` goes out of
    // scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(countRows(file), 400);
    // All 400 rows are in the file, but a listing stops at 100.
    EXPECT_EQ(real.history().value().size(), 100u);
}

}  // namespace
}  // namespace zx
