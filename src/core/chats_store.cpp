/*
 * Keeps conversations and their messages in one SQLite file and answers lists, threads and
 * searches from it as JSON. Each public method takes lock_ first, so calls from several threads
 * use the single connection one at a time; until open has succeeded, the queries and writes fail
 * with problem_. A message touches three places: its own row, the trigram index and the summary in
 * its conversation's row. These are written in one transaction and become lasting only at its
 * commit, so the early returns on failure leave no half-stored message to be read.
 */
#include "chats_store.h"

#include "contact.h"
#include "sqlite_file.h"
#include "utf8.h"

#include <sqlite3.h>

#include <algorithm>

namespace zx {

namespace {

constexpr const char* kFileName = "chats.db";

// message_trigrams is an external-content table: it holds the index but reads its text from
// messages.folded, which is why the column names agree. SQLite does not keep the two in step by
// itself and there are no triggers, so code that inserts, deletes or refolds a message must update
// the index too. case_sensitive suits text that was folded before it was stored.
constexpr const char* kCreateTables =
    "CREATE TABLE conversations ("
    " id INTEGER PRIMARY KEY,"
    " peer TEXT NOT NULL UNIQUE,"
    " folded TEXT NOT NULL,"  // searched
    " last_text TEXT NOT NULL,"
    " time_ms INTEGER NOT NULL,"
    " unread INTEGER NOT NULL);"
    "CREATE INDEX conversations_by_time ON conversations (time_ms DESC, id DESC);"
    "CREATE TABLE messages ("
    " id INTEGER PRIMARY KEY,"  // the order they were added
    " conversation INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " folded TEXT NOT NULL,"  // searched
    " mine INTEGER NOT NULL,"
    " time_ms INTEGER NOT NULL,"
    " status TEXT NOT NULL);"
    "CREATE INDEX messages_in_thread ON messages (conversation, id);"
    // Every run of three characters of each folded text: a search of three
    // or more finds its messages without reading them all.
    "CREATE VIRTUAL TABLE message_trigrams USING fts5 (folded, content = 'messages', content_rowid = 'id',"
    " tokenize = 'trigram case_sensitive 1');"
    "CREATE TABLE facts (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

constexpr const char* kSelectConversation =
    "SELECT id, peer, last_text, time_ms, unread FROM conversations WHERE peer = ?1";
// On a conflict the existing row keeps its time, last text and unread count, and the statement
// still ends without an error.
constexpr const char* kInsertConversation =
    "INSERT INTO conversations (peer, folded, last_text, time_ms, unread) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (peer) DO NOTHING";
// The unread count is added to, not replaced: 3 unread with ?4 = 1 gives 4, and with ?4 = 0 stays
// 3.
constexpr const char* kTouchConversation =
    "UPDATE conversations SET last_text = ?2, time_ms = ?3, unread = unread + ?4 WHERE id = ?1";
constexpr const char* kInsertMessage =
    "INSERT INTO messages (conversation, text, folded, mine, time_ms, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kIndexMessage = "INSERT INTO message_trigrams (rowid, folded) VALUES (?1, ?2)";
// The id settles ties between equal times, so the order is fixed and pages taken by offset do not
// shuffle such rows.
constexpr const char* kList =
    "SELECT peer, last_text, time_ms, unread FROM conversations ORDER BY time_ms DESC, id DESC LIMIT ?1 OFFSET ?2";
// ?2 is exclusive: with 51, the rows start at id 50 or the next lower one in the thread. 0 stands
// for no bound, which is free to use because SQLite hands out ids from 1.
constexpr const char* kThread =
    "SELECT id, text, mine, time_ms, status FROM messages"
    " WHERE conversation = ?1 AND (?2 = 0 OR id < ?2) ORDER BY id DESC LIMIT ?3";
// Three characters or more: the messages holding the query found through
// the trigrams (?4, the query as one phrase).
constexpr const char* kHitsByTrigrams =
    "SELECT m.conversation, max(m.id) AS id FROM message_trigrams t JOIN messages m ON m.id = t.rowid"
    " WHERE message_trigrams MATCH ?4 GROUP BY m.conversation";
// Fewer: one pass over the messages in their stored order.
constexpr const char* kHitsByScan =
    "SELECT conversation, max(id) AS id FROM messages WHERE instr(folded, ?1) > 0 GROUP BY conversation";
// The test on mine keeps an incoming message from getting a status; its id then matches no row,
// which settle reports.
constexpr const char* kSettle = "UPDATE messages SET status = ?2 WHERE id = ?1 AND mine = 1";
constexpr const char* kMarkRead = "UPDATE conversations SET unread = 0 WHERE peer = ?1";
// The third count is 0 or 1, since key is the primary key of facts.
constexpr const char* kCounts =
    "SELECT (SELECT count(*) FROM conversations), (SELECT count(*) FROM messages),"
    " (SELECT count(*) FROM facts WHERE key = 'migrated')";
constexpr const char* kMarkMigrated = "INSERT OR REPLACE INTO facts (key, value) VALUES ('migrated', 1)";

// SQLite keeps only the latest error of a connection, so the text must be fetched before more
// statements run on it.
Result failure(sqlite3* db) {
    return Result::fail(sqliteError(db));
}

// The conversation in a row of (peer, last_text, time_ms, unread) from `first`.
Json conversationInRow(SqliteStatement& row, int first) {
    return Json{{"peer", row.text(first)},
                {"lastText", row.text(first + 1)},
                {"timeMs", row.integer(first + 2)},
                {"unread", row.integer(first + 3)}};
}

// The conversation's id, made when new; 0 when SQLite refuses.
std::int64_t ensureConversation(sqlite3* db, const std::string& peer, std::int64_t nowMs) {
    // The id is looked up by peer instead of taken from sqlite3_last_insert_rowid, which would
    // still hold an older insert's id when the peer already exists. nowMs is used for a new row
    // only.
    SqliteStatement insert(db, kInsertConversation);
    SqliteStatement find(db, kSelectConversation);
    if (!insert.prepared() || !find.prepared()) return 0;
    insert.bind(1, peer).bind(2, foldCase(peer)).bind(3, std::string()).bind(4, nowMs).bind(5, std::int64_t{0});
    if (insert.step() != SQLITE_DONE) return 0;
    find.bind(1, peer);
    return find.step() == SQLITE_ROW ? find.integer(0) : 0;
}

// Each message's statements: its row and its trigrams.
struct MessageInsert {
    // Both statements are prepared once and reused, which spares a migration from parsing the SQL
    // again for each message.
    explicit MessageInsert(sqlite3* db) : row(db, kInsertMessage), trigrams(db, kIndexMessage) {}
    bool prepared() const { return row.prepared() && trigrams.prepared(); }
    SqliteStatement row;
    SqliteStatement trigrams;
};

// The message's id; 0 when SQLite refuses.
std::int64_t insertMessage(sqlite3* db, MessageInsert& insert, std::int64_t conversation, const ChatMessage& message) {
    // The same folded string goes to the row and to the index; if they differed, the index would
    // no longer match its content table.
    const std::string folded = foldCase(message.text);
    insert.row.reset();
    insert.row.bind(1, conversation).bind(2, message.text).bind(3, folded);
    insert.row.bind(4, std::int64_t{message.mine}).bind(5, message.timeMs).bind(6, message.status);
    if (insert.row.step() != SQLITE_DONE) return 0;
    // Read before the trigram insert, because writing to a virtual table can change the
    // connection's last rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    insert.trigrams.reset();
    insert.trigrams.bind(1, id).bind(2, folded);
    // On a refusal here the message row has already been inserted, so the caller must hold a
    // transaction and leave it uncommitted when it gets 0.
    return insert.trigrams.step() == SQLITE_DONE ? id : 0;
}

// The search over `hits` (conversation, id of its newest message holding the
// query), then the conversations whose peer holds it or is one the page
// names.  instr, not LIKE: a query is matched as it is, without wildcards or
// ASCII-only case rules.
std::string searchSql(const char* hits) {
    // Parameters: ?1 is the folded query, ?2 a JSON array of peers, ?3 the limit. Only `hits`, one
    // of the two constants above, is spliced into the SQL. The LEFT JOINs keep conversations
    // without a matching message, whose m.text is then NULL.
    return std::string("WITH hits AS (") + hits +
           ") SELECT c.peer, c.last_text, c.time_ms, c.unread, m.text FROM conversations c"
           " LEFT JOIN hits h ON h.conversation = c.id LEFT JOIN messages m ON m.id = h.id"
           " WHERE h.id IS NOT NULL OR instr(c.folded, ?1) > 0 OR c.peer IN (SELECT value FROM json_each(?2))"
           " ORDER BY c.time_ms DESC, c.id DESC LIMIT ?3";
}

// An unknown peer gives an ok result without a value, not a failure. Column 0 is the id, so the
// conversation starts at column 1.
Result fetchConversation(sqlite3* db, const std::string& peer) {
    SqliteStatement find(db, kSelectConversation);
    if (!find.prepared()) return failure(db);
    find.bind(1, peer);
    const int rc = find.step();
    if (rc == SQLITE_DONE) return Result::ok();
    if (rc != SQLITE_ROW) return failure(db);
    return Result::ok(conversationInRow(find, 1));
}

}  // namespace

ChatsStore::ChatsStore() = default;
ChatsStore::~ChatsStore() = default;

void ChatsStore::open(const std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    // A second call with the database already open does nothing.
    if (db_) return;
    db_ = openSqliteFile(folder, {kFileName, "a chats database", 1, kCreateTables}, problem_);
    if (!db_) return;
    // A commit waits for no flush to the disk, yet is kept if the program
    // ends at once after it: what a message answered on the network needs.
    if (sqlite3_exec(db_.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        // The message is built before the reset, since the error text comes from the connection
        // that the reset gives up.
        problem_ = std::string(kFileName) + " cannot be opened (" + sqliteError(db_.get()) + ")";
        db_.reset();
    }
}

std::string ChatsStore::problem() {
    std::lock_guard guard(lock_);
    return db_ ? std::string() : problem_;
}

Result ChatsStore::status() {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    SqliteStatement counts(db_.get(), kCounts);
    if (!counts.prepared() || counts.step() != SQLITE_ROW) return failure(db_.get());
    return Result::ok(Json{
        {"migrated", counts.integer(2) != 0}, {"conversations", counts.integer(0)}, {"messages", counts.integer(1)}});
}

Result ChatsStore::migrate(const std::vector<Conversation>& conversations) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    // The check for an earlier migration lies in the same transaction as the writes and the mark,
    // so the old conversations are taken over once.
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return failure(db);
    SqliteStatement counts(db, kCounts);
    if (!counts.prepared() || counts.step() != SQLITE_ROW) return failure(db);
    // Already migrated: nothing has been written, so there is nothing to commit, and the zeros say
    // that nothing was taken over.
    if (counts.integer(2) != 0) return Result::ok(Json{{"conversations", 0}, {"messages", 0}});
    MessageInsert insert(db);
    SqliteStatement touch(db, kTouchConversation);
    if (!insert.prepared() || !touch.prepared()) return failure(db);
    std::int64_t messages = 0;
    for (const auto& conversation : conversations) {
        const std::int64_t id = ensureConversation(db, conversation.peer, conversation.timeMs);
        if (id == 0) return failure(db);
        for (const auto& message : conversation.messages) {
            if (insertMessage(db, insert, id, message) == 0) return failure(db);
            ++messages;
        }
        // SQLite refuses new values for a statement that has been stepped and not reset. A new
        // conversation starts at 0 unread, so adding its old count of, say, 2 gives 2.
        touch.reset();
        touch.bind(1, id).bind(2, conversation.lastText).bind(3, conversation.timeMs).bind(4, conversation.unread);
        if (touch.step() != SQLITE_DONE) return failure(db);
    }
    // The mark commits together with the data: after a failure neither is there and the migration
    // can be tried again. An empty list is marked as well.
    if (sqlite3_exec(db, kMarkMigrated, nullptr, nullptr, nullptr) != SQLITE_OK || !transaction.commit())
        return failure(db);
    return Result::ok(Json{{"conversations", static_cast<std::int64_t>(conversations.size())}, {"messages", messages}});
}

Result ChatsStore::list(std::int64_t limit, std::int64_t offset) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    SqliteStatement list(db_.get(), kList);
    if (!list.prepared()) return failure(db_.get());
    list.bind(1, limit).bind(2, offset);
    Json out = Json::array();
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) out.push_back(conversationInRow(list, 0));
    // The loop also ends on an error, so anything but SQLITE_DONE discards the rows gathered so
    // far instead of passing them off as the full list.
    if (rc != SQLITE_DONE) return failure(db_.get());
    return Result::ok(std::move(out));
}

Result ChatsStore::thread(const std::string& peer, std::int64_t limit, std::int64_t before) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteStatement find(db, kSelectConversation);
    SqliteStatement page(db, kThread);
    if (!find.prepared() || !page.prepared()) return failure(db);
    // `find` stays on its row until the end of the method, where the conversation is read from it;
    // resetting it earlier would lose those columns.
    find.bind(1, peer);
    int rc = find.step();
    if (rc == SQLITE_DONE)
        return Result::ok(Json{{"conversation", nullptr}, {"messages", Json::array()}, {"more", false}});
    if (rc != SQLITE_ROW) return failure(db);
    // One more than asked tells whether older ones remain.
    page.bind(1, find.integer(0)).bind(2, before).bind(3, limit + 1);
    Json messages = Json::array();
    while ((rc = page.step()) == SQLITE_ROW) {
        Json message = {{"id", page.integer(0)},
                        {"text", page.text(1)},
                        {"mine", page.integer(2) != 0},
                        {"timeMs", page.integer(3)}};
        if (std::string status = page.text(4); !status.empty()) message["status"] = status;
        messages.push_back(std::move(message));
    }
    if (rc != SQLITE_DONE) return failure(db);
    // With limit 50 the query asks for 51. If 51 come, more is true and the last row, the oldest,
    // is dropped; with 50 or fewer nothing is. The erase must precede the reverse, which puts the
    // oldest first and would move the extra row to the front.
    const bool more = static_cast<std::int64_t>(messages.size()) > limit;
    if (more) messages.erase(messages.end() - 1);
    std::reverse(messages.begin(), messages.end());
    return Result::ok(
        Json{{"conversation", conversationInRow(find, 1)}, {"messages", std::move(messages)}, {"more", more}});
}

Result ChatsStore::open(const std::string& peer, std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return failure(db);
    SqliteStatement read(db, kMarkRead);
    // An existing conversation keeps its time, so opening it does not move it up the list; a new
    // one is dated nowMs.
    if (ensureConversation(db, peer, nowMs) == 0 || !read.prepared()) return failure(db);
    read.bind(1, peer);
    if (read.step() != SQLITE_DONE || !transaction.commit()) return failure(db);
    return fetchConversation(db, peer);
}

Result ChatsStore::add(const std::string& peer, const ChatMessage& message, std::int64_t nowMs, bool unread) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    sqlite3* db = db_.get();
    SqliteTransaction transaction(db);
    if (!transaction.begun()) return failure(db);
    MessageInsert insert(db);
    SqliteStatement touch(db, kTouchConversation);
    if (!insert.prepared() || !touch.prepared()) return failure(db);
    const std::int64_t conversation = ensureConversation(db, peer, nowMs);
    if (conversation == 0) return failure(db);
    const std::int64_t id = insertMessage(db, insert, conversation, message);
    if (id == 0) return failure(db);
    // The conversation is dated nowMs and not message.timeMs, so a message that arrives late with
    // an old time still brings its conversation to the top.
    touch.bind(1, conversation).bind(2, message.text).bind(3, nowMs).bind(4, std::int64_t{unread});
    if (touch.step() != SQLITE_DONE || !transaction.commit()) return failure(db);
    Result stored = fetchConversation(db, peer);
    if (!stored.isOk()) return stored;
    return Result::ok(Json{{"id", id}, {"conversation", stored.value()}});
}

Result ChatsStore::settle(std::int64_t id, const std::string& status) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    SqliteStatement settle(db_.get(), kSettle);
    if (!settle.prepared()) return failure(db_.get());
    settle.bind(1, id).bind(2, status);
    if (settle.step() != SQLITE_DONE) return failure(db_.get());
    // The count belongs to the latest finished UPDATE, so it is read right after the step. It
    // covers matched rows even if the status was already the same; 0 means an unknown id or an
    // incoming message.
    if (sqlite3_changes(db_.get()) == 0) return Result::fail("no own message with id " + std::to_string(id));
    return Result::ok();
}

// An unknown peer updates no row and still succeeds.
Result ChatsStore::markRead(const std::string& peer) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    SqliteStatement read(db_.get(), kMarkRead);
    if (!read.prepared()) return failure(db_.get());
    read.bind(1, peer);
    if (read.step() != SQLITE_DONE) return failure(db_.get());
    return Result::ok();
}

Result ChatsStore::search(const std::string& query, const std::vector<std::string>& peers, std::int64_t limit) {
    std::lock_guard guard(lock_);
    if (!db_) return Result::fail(problem_);
    const std::string folded = foldCase(query);
    // Counted after folding, because the folded text is what gets matched. The trigram index finds
    // nothing for fewer than three characters, so "ab" has to go through the scan.
    const bool byTrigrams = codePointCount(folded) >= 3;
    SqliteStatement search(db_.get(), searchSql(byTrigrams ? kHitsByTrigrams : kHitsByScan).c_str());
    if (!search.prepared()) return failure(db_.get());
    search.bind(1, folded).bind(2, Json(peers).dump()).bind(3, limit);
    if (byTrigrams) {
        // One phrase: its quotes doubled.
        std::string phrase = "\"";
        // Inside a quoted phrase FTS5 takes words such as OR and signs such as * as plain text.
        // The query a"bc becomes "a""bc" with its outer quotes.
        for (char c : folded) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
        // Bound in this branch only, as the scan's SQL has no ?4.
        search.bind(4, phrase + "\"");
    }
    Json out = Json::array();
    int rc;
    while ((rc = search.step()) == SQLITE_ROW) {
        Json row = conversationInRow(search, 0);
        // The match is the message text as it was written, not its folded form. It is null when
        // the conversation was found only through its peer.
        row["match"] = search.holdsText(4) ? Json(search.text(4)) : Json(nullptr);
        out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return failure(db_.get());
    return Result::ok(std::move(out));
}

}  // namespace zx
