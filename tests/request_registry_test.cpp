// The host's narrow tables of requests: names, refusals, and where and in
// what order their requests run, on a real thread pool.
#include "request_registry.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zx {
namespace {

// Turns a reply into one comparable string. Values are dumped as JSON, so a text answer keeps its
// quotes, while refusals start with ERR and have none.
std::string replyText(const Result& r) { return r.isOk() ? r.value().dump() : "ERR " + r.error(); }

// Gives the registry a real pool through the callback that takes its tasks, so whatever order the
// tests see comes from the registry and not from the pool.
class Registry : public ::testing::Test {
protected:
    // Four threads let tasks overlap; with a single one the ordering tests would pass even if the
    // registry kept no order.
    Registry() { pool.setMaxThreadCount(4); }
    // Runs before the members are destroyed, so no task outlives the registry. Variables local to
    // a test are gone even earlier, so tests that use the pool wait for it themselves.
    ~Registry() override { pool.waitForDone(); }

    QThreadPool pool;
    RequestRegistry requests{[this](Dispatcher::Task task) { pool.start(std::move(task)); }};
};

TEST_F(Registry, aNameRegisteredTwiceIsRefused) {
    CommandTable attention, other;
    requests.addTable("attention", attention);
    EXPECT_THROW(requests.addTable("attention", other), std::logic_error);
    requests.addTable("shell", other);
    // The refused second registration leaves no trace in the names, and the table it offered can
    // still be added under another name.
    EXPECT_EQ(requests.names(), (std::vector<std::string>{"attention", "shell"}));
}

TEST_F(Registry, anUnknownTableOrRequestIsRefusedAtOnceWithWhatWasAsked) {
    CommandTable shell;
    shell.add("shell_status", RunsOn::MainThread, [](const Args&) { return Result::ok(); });
    requests.addTable("shell", shell);
    // table, request -> refusal
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"recordings", "shell_status", "ERR the host has no table of requests named `recordings`"},
        {"Shell", "shell_status", "ERR the host has no table of requests named `Shell`"},
        {"", "shell_status", "ERR the host has no table of requests named ``"},
        {"shell", "call_ringing", "ERR Command call_ringing not found"},
        {"shell", "cmd_get_history", "ERR Command cmd_get_history not found"},
    };
    for (const auto& [table, request, refusal] : cases) {
        // A vector shows a missing or repeated reply as well as a wrong one. It is compared right
        // after invoke with no wait, so a refusal has to arrive before invoke returns.
        std::vector<std::string> replies;
        requests.invoke(table, request, "{}", [&](const Result& r) { replies.push_back(replyText(r)); });
        EXPECT_EQ(replies, std::vector<std::string>{refusal}) << table << " " << request;
    }
}

TEST_F(Registry, aWindowTableRunsOnTheCallingThreadAndAnswersAtOnce) {
    CommandTable attention;
    std::thread::id ranOn;
    attention.add("call_ringing", RunsOn::MainThread, [&](const Args& args) {
        ranOn = std::this_thread::get_id();
        return Result::ok(args.string("call"));
    });
    requests.addTable("attention", attention);
    std::string reply;
    requests.invoke("attention", "call_ringing", R"({"call":"a"})", [&](const Result& r) { reply = replyText(r); });
    EXPECT_EQ(reply, "\"a\"");
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The earlier requests take longer: run side by side they would answer last.
TEST_F(Registry, aStoreTablesRequestsRunOnThePoolOneAtATimeAndAnswerInTheOrderAsked) {
    CommandTable contacts;
    // Each request counts itself in on entry and out after its sleep, so an overlap would push
    // mostAtOnce above 1.
    std::atomic<int> running = 0, mostAtOnce = 0;
    std::atomic<bool> onCaller = false;
    const auto caller = std::this_thread::get_id();
    const auto body = [&](const Args& args) {
        if (std::this_thread::get_id() == caller) onCaller = true;
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        const auto n = args.integer("n");
        // Request 0 sleeps 20 ms and request 9 only 2 ms, so answers in the order asked cannot
        // come from the timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (10 - n)));
        --running;
        return Result::ok(n);
    };
    contacts.add("contacts_list", RunsOn::WorkerInOrder, body);
    contacts.add("contacts_get", RunsOn::WorkerInOrder, body);
    requests.addTable("contacts", contacts);

    std::mutex mutex;
    std::vector<std::string> answered;
    for (int n = 0; n < 10; ++n) {
        const auto args = "{\"n\":" + std::to_string(n) + "}";
        // Even numbers go to contacts_list and odd ones to contacts_get, which shows that the
        // order holds for the whole table and not for each request name.
        requests.invoke("contacts", n % 2 ? "contacts_get" : "contacts_list", args, [&](const Result& r) {
            std::lock_guard guard(mutex);
            answered.push_back(replyText(r));
        });
    }
    // The callbacks write to locals of this test, so the pool must be idle before those are read
    // or go out of scope.
    pool.waitForDone();
    EXPECT_EQ(answered, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_FALSE(onCaller);
}

TEST_F(Registry, oneTablesLongRequestHoldsUpNoOtherTable) {
    CommandTable contacts, history;
    std::atomic<bool> released = false;
    contacts.add("contacts_import", RunsOn::WorkerInOrder, [&](const Args&) {
        // The import waits for an answer that only the other table can give. If both tables shared
        // one queue, it would give up after 10 seconds and answer false first, so the test fails
        // instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        return Result::ok(released.load());
    });
    history.add("cmd_get_history", RunsOn::WorkerInOrder, [](const Args&) { return Result::ok("history"); });
    requests.addTable("contacts", contacts);
    requests.addTable("history", history);

    std::mutex mutex;
    std::vector<std::string> answered;
    const auto record = [&](const Result& r) {
        std::lock_guard guard(mutex);
        answered.push_back(replyText(r));
        // The first answer, whichever it is, frees the import. When history comes first, the
        // import then sees released set and answers true as the second.
        if (answered.size() == 1) released = true;
    };
    requests.invoke("contacts", "contacts_import", "{}", record);
    requests.invoke("history", "cmd_get_history", "{}", record);
    pool.waitForDone();
    EXPECT_EQ(answered, (std::vector<std::string>{"\"history\"", "true"}));
}

TEST_F(Registry, argumentsAreReadOnTheWorkerAndTheirFaultsAnsweredInOrder) {
    CommandTable contacts;
    contacts.add("contacts_get", RunsOn::WorkerInOrder,
                 [](const Args& args) { return Result::ok(args.integer("id")); });
    requests.addTable("contacts", contacts);
    std::mutex mutex;
    std::vector<std::string> answered;
    const auto record = [&](const Result& r) {
        std::lock_guard guard(mutex);
        answered.push_back(replyText(r));
    };
    // Text that is not JSON, a number sent as a string, then a valid request: a refusal takes its
    // turn in the queue like any answer, and the string "7" is not converted to a number.
    requests.invoke("contacts", "contacts_get", "{bad", record);
    requests.invoke("contacts", "contacts_get", R"({"id":"7"})", record);
    requests.invoke("contacts", "contacts_get", R"({"id":7})", record);
    pool.waitForDone();
    EXPECT_EQ(answered, (std::vector<std::string>{
                            "ERR invalid args for command `contacts_get`: arguments are not JSON",
                            "ERR invalid args `id` for command `contacts_get`: "
                            "invalid type: string \"7\", expected i64",
                            "7",
                        }));
}

}  // namespace
}  // namespace zx
