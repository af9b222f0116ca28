// The conversations' requests over a real chats.db in a fresh folder.
#include "chats_store.h"
#include "chats_requests.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zx {
namespace {

// Reads the whole file unformatted, so a before and after comparison covers every byte. A file
// that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fixture for one store in one fresh folder. The store starts unopened: a test calls
// store.open(folder) itself, so it can first prepare what lies there or work with stores of its
// own. `requests` is built on `store`, so `store` has to stay declared before it, and `temp`
// before the paths derived from it.
class ChatsStoreTest : public ::testing::Test {
protected:
    // Runs a request by name through the same runCommand path as the other commands, so argument
    // errors come back as a Result. Passing `table` sends the request to another store, such as a
    // second one opened on the same folder. The name has to be in the table, because the lookup is
    // dereferenced directly.
    Result request(const std::string& name, const Json& args, ChatRequests* table = nullptr) {
        const ChatRequests& use = table ? *table : requests;
        return runCommand(name, *use.requests().find(name), args);
    }
    // For requests that have to succeed: an error fails the test and prints the name, the
    // arguments and the error text. Requests expected to be refused go through request() instead.
    Json answer(const std::string& name, const Json& args) {
        Result result = request(name, args);
        EXPECT_TRUE(result.isOk()) << name << " " << args.dump() << ": " << result.error();
        return result.value();
    }
    // Adds one message with a single value for both its own time and the current time. A received
    // message is sent as unread and an own one as read, so the unread counts expected below equal
    // the number of received messages.
    Json add(const std::string& peer, const std::string& text, bool mine = false, std::int64_t nowMs = 1000) {
        return answer(
            "chats_add",
            {{"peer", peer}, {"text", text}, {"mine", mine}, {"timeMs", nowMs}, {"nowMs", nowMs}, {"unread", !mine}});
    }
    // Texts of one page in the order the thread answers them, oldest first. `before` is a message
    // id, and its default 0 asks for the newest page.
    std::vector<std::string> texts(const std::string& peer, int limit = 100, std::int64_t before = 0) {
        std::vector<std::string> out;
        const Json page = answer("chats_thread", {{"peer", peer}, {"limit", limit}, {"before", before}});
        for (const auto& m : page["messages"]) out.push_back(m["text"]);
        return out;
    }
    // Flattens each hit to "peer=match" so that a whole result, order included, compares as one
    // list. A null match, meaning the peer itself was found and no message text, becomes "-", as
    // in "alice=-".
    std::vector<std::string> peersFound(const std::string& query, const Json& peers = Json::array()) {
        std::vector<std::string> out;
        const Json found = answer("chats_search", {{"query", query}, {"peers", peers}, {"limit", 50}});
        for (const auto& c : found)
            out.push_back(c["peer"].get<std::string>() + "=" +
                          (c["match"].is_null() ? "-" : c["match"].get<std::string>()));
        return out;
    }

    TempFolder temp;
    // The fixture creates neither of the two levels below the temporary folder, so open() has to
    // make them.
    std::filesystem::path folder = temp.path() / "data" / "zirvex-phone";
    std::filesystem::path file = folder / "chats.db";
    ChatsStore store;
    ChatRequests requests{store};
};

TEST_F(ChatsStoreTest, keepsEveryMessageInOrderAcrossStartsAndReadsAThreadByPages) {
    store.open(folder);
    // Even numbers are own messages, so 1250 of the 2500 are received and unread. Times run from
    // 1000 to 3499, the conversation's expected last time.
    for (int i = 0; i < 2500; ++i) add("1002", "m" + std::to_string(i), i % 2 == 0, 1000 + i);
    // Its time 5000 is later than 3499, which puts this conversation first in the list checked at
    // the end.
    add("1003", "other", false, 5000);

    // A second store on the same folder, opened while the first is still open, can answer only
    // from what was written to disk.
    ChatsStore next;
    ChatRequests nextRequests(next);
    next.open(folder);
    const Json status = request("chats_status", Json::object(), &nextRequests).value();
    EXPECT_EQ(
        status,
        (Json{{"available", true}, {"problem", ""}, {"migrated", false}, {"conversations", 2}, {"messages", 2501}}));
    const Json page = request("chats_thread", {{"peer", "1002"}, {"limit", 1000}}, &nextRequests).value();
    EXPECT_EQ(page["conversation"],
              (Json{{"peer", "1002"}, {"lastText", "m2499"}, {"timeMs", 3499}, {"unread", 1250}}));
    // An assert, because the lines below index up to 999. The newest 1000 of 2500 messages start
    // at m1500.
    ASSERT_EQ(page["messages"].size(), 1000u);
    EXPECT_EQ(page["messages"][0]["text"], "m1500");
    EXPECT_EQ(page["messages"][999]["text"], "m2499");
    EXPECT_TRUE(page["more"]);
    // The next page goes back from the oldest shown, to the first message.
    const std::int64_t oldest = page["messages"][0]["id"];
    // `before` excludes the message it names, so m1500 is not repeated and the page ends at m1499.
    // The limit 2000 exceeds the 1500 messages left, so the page is short. The id came from the
    // second store and is used on the first, so both have to see the same ids.
    const auto earlier = texts("1002", 2000, oldest);
    ASSERT_EQ(earlier.size(), 1500u);
    EXPECT_EQ(earlier.front(), "m0");
    EXPECT_EQ(earlier.back(), "m1499");
    // Exactly 1500 messages remain and the limit is 1500. A full page alone must therefore not
    // count as a sign that more follow.
    EXPECT_FALSE(answer("chats_thread", {{"peer", "1002"}, {"limit", 1500}, {"before", oldest}})["more"]);
    // Newest activity first.
    const Json list = answer("chats_list", {{"limit", 10}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["peer"], "1003");
    EXPECT_EQ(answer("chats_list", {{"limit", 10}, {"offset", 1}})[0]["peer"], "1002");
}

TEST_F(ChatsStoreTest, opensMarksReadAndSettlesOwnMessages) {
    store.open(folder);
    // A peer with no messages is answered as an empty conversation that takes nowMs as its time.
    EXPECT_EQ(answer("chats_open", {{"peer", "alice"}, {"nowMs", 7}}),
              (Json{{"peer", "alice"}, {"lastText", ""}, {"timeMs", 7}, {"unread", 0}}));
    add("1002", "hi");
    add("1002", "there");
    EXPECT_EQ(answer("chats_open", {{"peer", "1002"}, {"nowMs", 9}})["unread"], 0) << "read, its time kept";
    const std::int64_t mine = add("1002", "sent one", true)["id"];
    const std::int64_t theirs = add("1002", "received")["id"];
    EXPECT_TRUE(request("chats_settle", {{"id", mine}, {"status", "failed"}}).isOk());
    // The id exists but belongs to a received message, so settling is refused by whose message it
    // is, not as a bad argument.
    EXPECT_EQ(request("chats_settle", {{"id", theirs}, {"status", "sent"}}).error(),
              "no own message with id " + std::to_string(theirs));
    const Json messages = answer("chats_thread", {{"peer", "1002"}, {"limit", 10}})["messages"];
    // The thread holds hi, there, sent one, received, so index 2 is the own message and index 3
    // the received one.
    EXPECT_EQ(messages[2]["status"], "failed");
    // A received message has no status key at all, rather than an empty or null one.
    EXPECT_FALSE(messages[3].contains("status"));
    // The message "received" arrived after the conversation was opened and left one unread, which
    // this request has to clear.
    ASSERT_TRUE(request("chats_read", {{"peer", "1002"}}).isOk());
    EXPECT_EQ(answer("chats_list", {{"limit", 1}})[0]["unread"], 0);
}

TEST_F(ChatsStoreTest, searchFindsByPeerByContactAndByTextAsWritten) {
    store.open(folder);
    // Rising times fix the order of the results, since hits come back newest conversation first.
    add("1002", "Lunch at NOON?", false, 1);
    add("1002", "no", true, 2);
    add("alice", "100% sure_thing", false, 3);
    add("1003", "Grüße", false, 4);
    add("1004", "nothing", false, 5);
    EXPECT_EQ(peersFound("noon"), (std::vector<std::string>{"1002=Lunch at NOON?"})) << "folded case";
    EXPECT_EQ(peersFound("ALI"), (std::vector<std::string>{"alice=-"})) << "by peer";
    // The caller passes the numbers whose contact names match the query. No message contains
    // "Bob", so 1004 is found through that list alone.
    EXPECT_EQ(peersFound("Bob", {"1004"}), (std::vector<std::string>{"1004=-"})) << "a contact's number";
    // Ü folds to ü, but ß is not expanded to ss, so this spelling misses "Grüße".
    EXPECT_EQ(peersFound("GRÜSSE").size(), 0u) << "no expansion beyond case folding";
    EXPECT_EQ(peersFound("grüße"), (std::vector<std::string>{"1003=Grüße"}));
    // No wildcard: % and _ are themselves.
    EXPECT_EQ(peersFound("0% s"), (std::vector<std::string>{"alice=100% sure_thing"}));
    // With _ as a wildcard this would match the "100" in alice's message.
    EXPECT_TRUE(peersFound("1_0").empty());
    add("1005", "say \"cheese\"", false, 6);
    EXPECT_EQ(peersFound("\"CHEE"), (std::vector<std::string>{"1005=say \"cheese\""})) << "a quote in the query";
    // The query is part of the peers 1002 to 1005 and of alice's "100%". Only alice therefore
    // shows a text, and the order follows the times 6, 5, 4, 3 and 2.
    EXPECT_EQ(peersFound("10"),
              (std::vector<std::string>{"1005=-", "1004=-", "1003=-", "alice=100% sure_thing", "1002=-"}))
        << "fewer than three characters";
}

TEST_F(ChatsStoreTest, takesInTheOldStoreOnceAsThePageReadIt) {
    store.open(folder);
    // Mixes usable records with damaged ones at both levels, conversations and messages.
    // "__proto__" is an ordinary key here and has to be kept as a peer like any other.
    const std::string old = R"({
      "1002": {"peer": "1002", "lastText": "bye", "timeMs": 2000, "unread": 2, "messages": [
        {"text": "hi", "mine": true, "timeMs": 1000, "status": "sent"},
        {"text": "wait", "mine": true, "timeMs": 1500, "status": "sending"},
        "not a message",
        {"text": 42, "mine": "yes", "timeMs": 1600.6},
        {"text": "bye", "mine": false, "timeMs": 2000}]},
      "__proto__": {"lastText": "", "timeMs": 10, "unread": 0, "messages": []},
      "broken": "not a record",
      "": {"messages": []},
      "nomessages": {"lastText": null, "timeMs": "soon", "unread": -3}
    })";
    // Taken in are 1002, __proto__ and nomessages, with four messages from 1002. Skipped are the
    // string among the messages, the record "broken" and the record with an empty peer.
    EXPECT_EQ(answer("chats_migrate", {{"text", old}}), (Json{{"conversations", 3}, {"messages", 4}, {"skipped", 3}}));
    // A second call still counts the three unusable entries but adds nothing, so a repeated
    // migration cannot double the messages.
    EXPECT_EQ(answer("chats_migrate", {{"text", old}}), (Json{{"conversations", 0}, {"messages", 0}, {"skipped", 3}}))
        << "taken in once";
    EXPECT_EQ(answer("chats_status", Json::object())["migrated"], true);
    const Json thread = answer("chats_thread", {{"peer", "1002"}, {"limit", 10}});
    EXPECT_EQ(thread["conversation"], (Json{{"peer", "1002"}, {"lastText", "bye"}, {"timeMs", 2000}, {"unread", 2}}));
    Json messages = thread["messages"];
    // The store assigns the ids, so they are left out of the comparison.
    for (auto& m : messages) m.erase("id");
    // Values are brought into shape rather than refused: the number 42 becomes the text "42", a
    // `mine` that is no boolean becomes false, and 1600.6 rounds to 1601. The status "sending" is
    // dropped while "sent" stays.
    EXPECT_EQ(messages, Json::parse(R"([{"text":"hi","mine":true,"timeMs":1000,"status":"sent"},
        {"text":"wait","mine":true,"timeMs":1500},{"text":"42","mine":false,"timeMs":1601},
        {"text":"bye","mine":false,"timeMs":2000}])"));
    // Unusable fields fall back to an empty text or 0, the negative unread count included. Time 0
    // sorts this conversation last, after 2000 and 10.
    EXPECT_EQ(answer("chats_list", {{"limit", 10}})[2],
              (Json{{"peer", "nomessages"}, {"lastText", ""}, {"timeMs", 0}, {"unread", 0}}));
}

TEST_F(ChatsStoreTest, anUnreadableOldStoreIsRefusedAndNothingIsMarked) {
    store.open(folder);
    // The first text is cut off and does not parse. The other two are valid JSON but not an object
    // keyed by peer, and they get the same refusal.
    for (const char* text : {"{\"1002\": {", "[1, 2]", "\"text\""}) {
        EXPECT_NE(request("chats_migrate", {{"text", text}}).error().find("The stored conversations cannot be read"),
                  std::string::npos)
            << text;
    }
    // A refusal must leave the flag unset, or the old conversations could no longer be taken in by
    // a later call.
    EXPECT_EQ(answer("chats_status", Json::object())["migrated"], false);
    EXPECT_EQ(answer("chats_migrate", {{"text", ""}})["conversations"], 0) << "no old store: nothing to take in";
    EXPECT_EQ(answer("chats_status", Json::object())["migrated"], true);
}

TEST_F(ChatsStoreTest, refusesBadArgumentsAndChangesNothing) {
    store.open(folder);
    add("1002", "kept");
    const std::string longPeer(1001, 'p');
    // Each entry is meant to fail on its arguments, before the store is changed. Among them are a
    // status on a received message, a text one character over the limit, a limit of 0 and one past
    // the maximum, and an open without nowMs.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"chats_add", {{"peer", ""}, {"text", "x"}, {"mine", false}, {"timeMs", 1}, {"nowMs", 1}, {"unread", true}}},
        {"chats_add",
         {{"peer", longPeer}, {"text", "x"}, {"mine", false}, {"timeMs", 1}, {"nowMs", 1}, {"unread", true}}},
        {"chats_add", {{"peer", "1002"}, {"text", 5}, {"mine", false}, {"timeMs", 1}, {"nowMs", 1}, {"unread", true}}},
        {"chats_add",
         {{"peer", "1002"},
          {"text", "x"},
          {"mine", false},
          {"timeMs", 1},
          {"nowMs", 1},
          {"unread", true},
          {"status", "sent"}}},
        {"chats_add",
         {{"peer", "1002"},
          {"text", std::string(ChatRequests::kMaxTextLength + 1, 'x')},
          {"mine", true},
          {"timeMs", 1},
          {"nowMs", 1},
          {"unread", false}}},
        {"chats_thread", {{"peer", "1002"}, {"limit", 0}}},
        {"chats_thread", {{"peer", "1002"}, {"limit", 10}, {"before", -1}}},
        {"chats_list", {{"limit", ChatRequests::kMaxLimit + 1}}},
        {"chats_settle", {{"id", 1}, {"status", "sending"}}},
        {"chats_search", {{"query", ""}, {"peers", Json::array()}, {"limit", 5}}},
        {"chats_search", {{"query", "a"}, {"peers", {1}}, {"limit", 5}}},
        {"chats_open", {{"peer", "1002"}}},
    };
    for (const auto& [name, args] : cases) {
        const Result refused = request(name, args);
        EXPECT_FALSE(refused.isOk()) << name << " " << args.dump().substr(0, 200);
        // rfind at position 0 tests for a prefix. It also tells an argument refusal from a store
        // error, such as the "no own message" answer to chats_settle.
        EXPECT_EQ(refused.error().rfind("invalid args `", 0), 0u) << refused.error();
    }
    // Neither a message nor a conversation may remain from the refused calls.
    EXPECT_EQ(texts("1002"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(answer("chats_status", Json::object())["conversations"], 1);
}

// An SQLite file made by another program.
void otherDatabase(const std::filesystem::path& path, const char* sql) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST_F(ChatsStoreTest, aFileThatIsNotOursIsReportedKeptAsItIsAndRefusesEveryRequest) {
    // Pairs a maker of one kind of foreign file with the exact problem text. The third file has a
    // table named `conversations`, so its refusal has to come from the layout number 9. The fourth
    // puts a directory where the file belongs, which fails at opening.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] {
             std::filesystem::create_directories(folder);
             std::ofstream(file, std::ios::binary) << "junk bytes: zx\x01\xff" << std::string(3000, 'Z');
         },
         "chats.db is not a chats database (file is not a database): it was kept as it is"},
        {[&] { otherDatabase(file, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"); },
         "chats.db is not a chats database (it holds other tables): it was kept as it is"},
        {[&] { otherDatabase(file, "PRAGMA user_version = 9; CREATE TABLE conversations (id INTEGER)"); },
         "chats.db is not a chats database (its layout 9 is not known): it was kept as it is"},
        {[&] { std::filesystem::create_directories(file); },
         "chats.db cannot be opened (unable to open database file)"},
    };
    for (const auto& [make, problem] : cases) {
        // The cases share one path, so what the previous case left has to go first.
        std::filesystem::remove_all(folder);
        make();
        // Stays empty for the directory case, which has no bytes to compare. The check after the
        // requests is skipped then.
        const std::string before = std::filesystem::is_regular_file(file) ? readBytes(file) : "";
        ChatsStore kept;
        ChatRequests keptRequests(kept);
        kept.open(folder);
        // Status is the one request here that still succeeds: it carries the problem as data, with
        // zero counts.
        EXPECT_EQ(request("chats_status", Json::object(), &keptRequests).value(), (Json{{"available", false},
                                                                                        {"problem", problem},
                                                                                        {"migrated", false},
                                                                                        {"conversations", 0},
                                                                                        {"messages", 0}}));
        // The arguments are valid, so the error each request returns has to be the store's problem
        // and not an argument refusal.
        const std::vector<std::pair<std::string, Json>> uses = {
            {"chats_migrate", {{"text", "{}"}}},
            {"chats_list", {{"limit", 10}}},
            {"chats_add",
             {{"peer", "1002"}, {"text", "x"}, {"mine", false}, {"timeMs", 1}, {"nowMs", 1}, {"unread", true}}},
            {"chats_open", {{"peer", "1002"}, {"nowMs", 1}}},
            {"chats_search", {{"query", "x"}, {"peers", Json::array()}, {"limit", 5}}},
        };
        for (const auto& [name, args] : uses) EXPECT_EQ(request(name, args, &keptRequests).error(), problem) << name;
        if (!before.empty()) EXPECT_EQ(readBytes(file), before) << problem;
        // A leftover journal would show that opening had begun to write beside a file that is not
        // ours.
        EXPECT_FALSE(std::filesystem::exists(folder / "chats.db-wal")) << problem;
    }
}

TEST_F(ChatsStoreTest, aWriteTheDiskRefusesIsReportedAndLosesNothingStored) {
    store.open(folder);
    for (int i = 0; i < 50; ++i) add("1002", "kept " + std::to_string(i));
    // The process may make no file larger than it now has, as a full disk refuses a write (root too).
    const auto largest =
        std::max(std::filesystem::file_size(file), std::filesystem::file_size(folder / "chats.db-wal"));
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that SQLite can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again without privileges.
    rlimit small = before;
    small.rlim_cur = largest;
    ::setrlimit(RLIMIT_FSIZE, &small);
    Result refused = Result::ok();
    // One refusal need not come at once, as space inside the existing files can still be used. Up
    // to 200 messages of 4000 characters, 800,000 in all, push past the limit, and the loop stops
    // at the first error.
    for (int i = 0; i < 200 && refused.isOk(); ++i)
        refused = request("chats_add", {{"peer", "1002"},
                                        {"text", std::string(4000, 'x')},
                                        {"mine", false},
                                        {"timeMs", 1},
                                        {"nowMs", 1},
                                        {"unread", true}});
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The handler returns after the limit is lifted. In the reverse order, an oversized write in
    // between could end the process.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(refused.isOk());
    EXPECT_NE(refused.error().find("disk I/O error"), std::string::npos) << refused.error();

    ChatsStore next;
    ChatRequests nextRequests(next);
    next.open(folder);
    ASSERT_EQ(next.problem(), "");
    const Json page = request("chats_thread", {{"peer", "1002"}, {"limit", 1000}}, &nextRequests).value();
    // At least 50, because some of the large messages may have been stored before the refusal. The
    // page limit 1000 exceeds the 250 messages possible, so one page holds them all.
    ASSERT_GE(page["messages"].size(), 50u);
    // The large messages carry time 1, earlier than the 1000 of these. Any that were stored still
    // have to follow them, so a thread is ordered by arrival and not by timeMs.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(page["messages"][i]["text"], "kept " + std::to_string(i));
    // Still usable once the disk has room.
    EXPECT_TRUE(
        request("chats_add",
                {{"peer", "1002"}, {"text", "after"}, {"mine", false}, {"timeMs", 1}, {"nowMs", 1}, {"unread", true}},
                &nextRequests)
            .isOk());
}

}  // namespace
}  // namespace zx
