/*
 * Checks the arguments of the page's chat requests, passes them to the ChatsStore and returns its
 * Result. Most answers go back unchanged; status and migrate add fields of their own. For a
 * migration, readOldChats first turns the old JSON text into Conversation records, and the store
 * is called only once the whole text has been read, so an unreadable text writes nothing.
 */
#include "chats_requests.h"

#include "utf8.h"

#include <cmath>

namespace zx {

namespace {

bool isStatus(const std::string& status) {
    return status == "sending" || status == "sent" || status == "failed";
}

// A text of at most `most` characters; `empty` says whether "" will do.
std::string textArg(const Args& args, const std::string& key, std::size_t most, bool empty) {
    std::string text = args.string(key);
    const std::size_t length = codePointCount(text);
    if ((!empty && length == 0) || length > most)
        args.refuse(key, "invalid length " + std::to_string(length) + ", expected " + (empty ? "0" : "1") + " to " +
                             std::to_string(most) + " characters");
    return text;
}

std::string peerArg(const Args& args) {
    return textArg(args, "peer", ChatRequests::kMaxPeerLength, false);
}

// The lower bound matters to the SQL behind it, since SQLite takes a negative LIMIT as no limit at
// all. The upper bound also leaves room for the one extra row that a thread asks for.
std::int64_t limitArg(const Args& args) {
    const std::int64_t limit = args.integer("limit");
    if (limit < 1 || limit > ChatRequests::kMaxLimit)
        args.refuse("limit", "invalid value: integer `" + std::to_string(limit) + "`, expected 1 to " +
                                 std::to_string(ChatRequests::kMaxLimit));
    return limit;
}

// Takes the value already read, because the callers' arguments are optional with a default of 0;
// the key serves the message only.
std::int64_t atLeastZero(const Args& args, const std::string& key, std::int64_t value) {
    if (value < 0) args.refuse(key, "invalid value: integer `" + std::to_string(value) + "`, expected 0 or more");
    return value;
}

// What the page's own loader made of a field.
std::string oldText(const Json& value) {
    // A number or boolean keeps its JSON spelling, so 5 becomes "5" and true becomes "true". Null,
    // arrays and objects give "".
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    return "";
}

// Fractions are rounded half away from zero: 2.5 gives 3 and -2.5 gives -3. A number written as a
// string counts as 0.
std::int64_t oldNumber(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float() && std::isfinite(value.get<double>())) return std::llround(value.get<double>());
    return 0;
}

// A missing key reads like an explicit null. The shared null is static because the result is a
// reference, which callers keep beyond this call.
const Json& field(const Json& record, const char* key) {
    static const Json none;
    const auto found = record.find(key);
    return found == record.end() ? none : *found;
}

}  // namespace

// Appends to `conversations` and adds to `skipped` without clearing either, so the caller starts
// them empty and at 0. Each return with a reason comes before the first append.
std::string readOldChats(const std::string& text, std::vector<Conversation>& conversations, std::int64_t& skipped) {
    if (text.empty()) return "";
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests.
    Json store = Json::parse(text, nullptr, false);
    if (store.is_discarded()) return "it is not JSON";
    if (store.is_null()) return "";
    if (!store.is_object()) return "it is not an object of conversations";
    for (const auto& [peer, record] : store.items()) {
        // The peer is the key of the object, not the record's own "peer" field. An empty one is
        // skipped, as peerArg would refuse it in later requests.
        if (peer.empty() || !record.is_object()) {
            ++skipped;
            continue;
        }
        Conversation conversation;
        conversation.peer = peer;
        conversation.lastText = oldText(field(record, "lastText"));
        conversation.timeMs = oldNumber(field(record, "timeMs"));
        conversation.unread = std::max<std::int64_t>(0, oldNumber(field(record, "unread")));
        // Without an array here the conversation is still kept, only with no messages, and nothing
        // is counted as skipped.
        const Json& messages = field(record, "messages");
        if (messages.is_array()) {
            for (const auto& item : messages) {
                if (!item.is_object()) {
                    ++skipped;
                    continue;
                }
                ChatMessage message;
                message.text = oldText(field(item, "text"));
                // Only the JSON value true counts; 1 or "true" makes the message an incoming one.
                message.mine = field(item, "mine") == true;
                message.timeMs = oldNumber(field(item, "timeMs"));
                // One left "sending" by an earlier run can get no outcome any more.
                const std::string status = oldText(field(item, "status"));
                if (message.mine && (status == "sent" || status == "failed")) message.status = status;
                conversation.messages.push_back(std::move(message));
            }
        }
        conversations.push_back(std::move(conversation));
    }
    return "";
}

ChatRequests::ChatRequests(ChatsStore& store) : store_(store) {
    requests_.add("chats_status", RunsOn::WorkerInOrder, [this](const Args&) { return status(); });
    requests_.add("chats_migrate", RunsOn::WorkerInOrder, [this](const Args& args) { return migrate(args); });
    requests_.add("chats_list", RunsOn::WorkerInOrder, [this](const Args& args) {
        const std::int64_t limit = limitArg(args);
        return store_.list(limit, atLeastZero(args, "offset", args.optionalInteger("offset", 0)));
    });
    requests_.add("chats_thread", RunsOn::WorkerInOrder, [this](const Args& args) {
        const std::string peer = peerArg(args);
        // Reading into locals fixes the order in which arguments are checked; C++ leaves the order
        // open within one call's argument list.
        const std::int64_t limit = limitArg(args);
        return store_.thread(peer, limit, atLeastZero(args, "before", args.optionalInteger("before", 0)));
    });
    requests_.add("chats_open", RunsOn::WorkerInOrder, [this](const Args& args) {
        const std::string peer = peerArg(args);
        return store_.open(peer, args.integer("nowMs"));
    });
    requests_.add("chats_add", RunsOn::WorkerInOrder, [this](const Args& args) { return add(args); });
    requests_.add("chats_settle", RunsOn::WorkerInOrder, [this](const Args& args) {
        const std::int64_t id = args.integer("id");
        const std::string status = args.string("status");
        // "sending" is refused here because settling records an outcome.
        if (status != "sent" && status != "failed") args.refuse("status", "expected \"sent\" or \"failed\"");
        return store_.settle(id, status);
    });
    requests_.add("chats_read", RunsOn::WorkerInOrder,
                  [this](const Args& args) { return store_.markRead(peerArg(args)); });
    requests_.add("chats_search", RunsOn::WorkerInOrder, [this](const Args& args) {
        const std::string query = textArg(args, "query", kMaxQueryLength, false);
        const Json& list = args.array("peers");
        if (list.size() > kMaxPeers)
            args.refuse("peers", "invalid length " + std::to_string(list.size()) + ", expected at most " +
                                     std::to_string(kMaxPeers) + " peers");
        std::vector<std::string> peers;
        for (const auto& peer : list) {
            if (!peer.is_string())
                args.refuse("peers", "invalid type: " + describeJsonValue(peer) + ", expected a string");
            peers.push_back(peer.get<std::string>());
        }
        const std::int64_t limit = limitArg(args);
        return store_.search(query, peers, limit);
    });
}

// A store that could not be opened is still an ok answer, with available false and the reason, so
// the page can show it. Only a failing count query makes the request itself fail.
Result ChatRequests::status() {
    const std::string problem = store_.problem();
    if (!problem.empty())
        return Result::ok(Json{
            {"available", false}, {"problem", problem}, {"migrated", false}, {"conversations", 0}, {"messages", 0}});
    Result counts = store_.status();
    if (!counts.isOk()) return counts;
    Json answer = {{"available", true}, {"problem", ""}};
    answer.update(counts.value());
    return Result::ok(std::move(answer));
}

Result ChatRequests::migrate(const Args& args) {
    std::vector<Conversation> conversations;
    std::int64_t skipped = 0;
    if (auto why = readOldChats(args.string("text"), conversations, skipped); !why.empty())
        return Result::fail("The stored conversations cannot be read (" + why + "): they were left as they are");
    Result taken = store_.migrate(conversations);
    if (!taken.isOk()) return taken;
    Json answer = taken.value();
    answer["skipped"] = skipped;
    return Result::ok(std::move(answer));
}

Result ChatRequests::add(const Args& args) {
    const std::string peer = peerArg(args);
    ChatMessage message;
    message.text = textArg(args, "text", kMaxTextLength, true);
    message.mine = args.boolean("mine");
    message.timeMs = args.integer("timeMs");
    if (auto status = args.optionalString("status")) {
        // A status belongs to own messages, so an incoming message that carries even a valid one
        // is refused.
        if (!message.mine || !isStatus(*status))
            args.refuse("status", "expected \"sending\", \"sent\" or \"failed\" of an own message");
        message.status = *status;
    }
    // The two times differ in use: message.timeMs is kept with the message, while nowMs dates the
    // conversation.
    return store_.add(peer, message, args.integer("nowMs"), args.boolean("unread"));
}

}  // namespace zx
