#pragma once
// The page's requests about the conversations, a narrow table like the
// address book's: every argument checked, the store's answers passed on.
// They run on a worker, one at a time in the order asked, so that a flood of
// messages never holds the window and each lands in the order it came.

#include "chats_store.h"
#include "command_table.h"
#include "result.h"

#include <string>
#include <vector>

namespace zx {

class ChatRequests {
public:
    static constexpr std::size_t kMaxPeerLength = 1000;
    static constexpr std::size_t kMaxTextLength = 1000000;
    static constexpr std::size_t kMaxQueryLength = 200;
    static constexpr std::size_t kMaxPeers = 500;
    static constexpr std::int64_t kMaxLimit = 10000;

    explicit ChatRequests(ChatsStore& store);
    ChatRequests(const ChatRequests&) = delete;
    ChatRequests& operator=(const ChatRequests&) = delete;

    // All in order on a worker (RunsOn::WorkerInOrder):
    //   chats_status {}                      -> {available, problem, migrated, conversations, messages}
    //   chats_migrate {text}                 -> {conversations, messages, skipped}
    //   chats_list {limit, offset?}          -> [{peer, lastText, timeMs, unread}]
    //   chats_thread {peer, limit, before?}  -> {conversation, messages, more}
    //   chats_open {peer, nowMs}             -> conversation
    //   chats_add {peer, text, mine, timeMs, status?, nowMs, unread} -> {id, conversation}
    //   chats_settle {id, status}            -> null
    //   chats_read {peer}                    -> null
    //   chats_search {query, peers, limit}  -> [{peer, lastText, timeMs, unread, match}]
    const CommandTable& requests() const { return requests_; }

private:
    Result status();
    Result migrate(const Args& args);
    Result add(const Args& args);

    ChatsStore& store_;
    CommandTable requests_;
};

// The page's old store (the text of local storage's zx_chats_v1: an object
// mapping each peer to {peer, lastText, timeMs, unread, messages}) as
// conversations, read as leniently as the page read it: a record or message
// that is not an object is skipped and counted.  "" when `text` is no such
// object, else the reason.
std::string readOldChats(const std::string& text, std::vector<Conversation>& conversations, std::int64_t& skipped);

}  // namespace zx
