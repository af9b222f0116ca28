#pragma once
// The conversations: one SQLite file, chats.db, with a table of
// conversations (one per peer) and one of their messages, in the order they
// were added.  Nothing is bounded but the disk.  A thread is read a page at a
// time and the list by its index, so a long history costs neither memory nor
// time.  A file that cannot be opened or is not a chats database is kept as
// it is: the phone runs on, and every use names the problem.

#include "result.h"
#include "sqlite_statement.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zx {

struct ChatMessage {
    std::string text;
    bool mine = false;
    std::int64_t timeMs = 0;
    std::string status;  // own messages: "sending", "sent", "failed"; else ""
};

struct Conversation {
    std::string peer;
    std::string lastText;
    std::int64_t timeMs = 0;
    std::int64_t unread = 0;
    std::vector<ChatMessage> messages;  // oldest first
};

class ChatsStore {
public:
    ChatsStore();
    ~ChatsStore();
    ChatsStore(const ChatsStore&) = delete;
    ChatsStore& operator=(const ChatsStore&) = delete;

    // Creates `folder` and opens folder/chats.db, making the tables when the
    // file is new.  A failure is only recorded in problem().
    void open(const std::filesystem::path& folder);
    // "" while the store is usable; otherwise the user text every use fails with.
    std::string problem();

    // {migrated, conversations, messages}: `migrated` once the page's old
    // store has been taken in.
    Result status();
    // The page's old store, taken in once: conversations are added to those
    // stored (a peer already here gets the old messages after its own) and
    // the store is marked migrated, all in one transaction.  Answers
    // {conversations, messages} taken in: none once migrated.
    Result migrate(const std::vector<Conversation>& conversations);
    // [{peer, lastText, timeMs, unread}], newest activity first.
    Result list(std::int64_t limit, std::int64_t offset);
    // {conversation | null, messages: [{id, text, mine, timeMs, status}] oldest
    // first, more}: the newest `limit` messages before the one with id
    // `before` (0: the newest), and whether older ones remain.
    Result thread(const std::string& peer, std::int64_t limit, std::int64_t before);
    // The conversation, made when new (`nowMs` its time), marked read.
    Result open(const std::string& peer, std::int64_t nowMs);
    // Appends the message and makes it the conversation's last activity at
    // `nowMs`; `unread` counts it as not yet seen.  Answers {id, conversation}.
    Result add(const std::string& peer, const ChatMessage& message, std::int64_t nowMs, bool unread);
    // The own message `id` gets `status`.
    Result settle(std::int64_t id, const std::string& status);
    Result markRead(const std::string& peer);
    // Conversations, newest activity first, whose peer holds the folded
    // query, whose peer is one of `peers` (the contacts the query names), or
    // one of whose messages holds it; each with `match`, the newest such
    // message's text (or null).
    Result search(const std::string& query, const std::vector<std::string>& peers, std::int64_t limit);

private:
    std::mutex lock_;  // every use of db_ and problem_ happens while holding it
    SqliteDatabase db_;
    std::string problem_ = "chats.db is not open";
};

}  // namespace zx
