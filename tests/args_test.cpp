/*
 * Checks how JSON argument texts are decoded for commands, and the exact refusal wording a caller
 * gets. Small command tables are driven through a Dispatcher, whose second argument is the
 * function that runs a task: the worker test starts a thread per task, the other dispatchers run
 * it inline. Replies are flattened to one text, so accepted values and errors fit in the same
 * table of cases. A count kept inside a command body shows whether a refused call got past its
 * argument reads.
 */
#include "args.h"
#include "command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zx {
namespace {

struct DecodeCase {
    const char* argsJson;
    const char* expected;  // the reply text
};

// A command shaped like the history logger: string, integer, string.
CommandTable logTable(std::atomic<int>& bodies) {
    CommandTable table;
    // The counter is held by reference, so it must outlive the returned table.
    table.add("cmd_log_call", RunsOn::MainThread, [&bodies](const Args& args) {
        // The order of these reads decides which fault is reported when several arguments are bad.
        auto remote = args.string("remote");
        auto duration = args.integer("duration");
        auto direction = args.string("direction");
        // Stands after the reads on purpose: a failed read has to leave the body before this
        // point, so only accepted calls are counted.
        ++bodies;
        return Result::ok(Json{{"remote", remote}, {"duration", duration}, {"direction", direction}});
    });
    table.add("cmd_set_mini", RunsOn::MainThread, [](const Args& args) { return Result::ok(args.boolean("mini")); });
    return table;
}

// The value is dumped as JSON, so an accepted string keeps its quotes, while an error gets the ERR
// prefix that tells the two apart.
std::string replyText(const Result& r) { return r.isOk() ? r.value().dump() : "ERR " + r.error(); }

// Needs a dispatcher that runs tasks before `invoke` returns: the callback writes to locals of
// this function, and a later reply would find them gone.
Result invokeNow(const Dispatcher& d, const std::string& name, const std::string& args) {
    Result out = Result::fail("no reply");
    int replies = 0;
    d.invoke(name, args, [&](const Result& r) { out = r; ++replies; });
    EXPECT_EQ(replies, 1);
    return out;
}

TEST(Args, decodingTextsFollowTheTableOrder) {
    // The second case has two faults, no `remote` and a fractional `duration`, and only the one
    // read first is reported. 9223372036854775808 is one above the largest signed 64-bit integer,
    // so it fails by value; the lowest, -9223372036854775808, fits. 1e20 is written as a floating
    // point number and fails by type instead.
    const DecodeCase cases[] = {
        {R"({"remote":"a","duration":12,"direction":"out"})", R"({"remote":"a","duration":12,"direction":"out"})"},
        {R"({"duration":12.5,"direction":"out"})",
         "ERR invalid args `remote` for command `cmd_log_call`: command cmd_log_call missing required key remote"},
        {R"({"remote":"a","duration":12.5,"direction":"out"})",
         "ERR invalid args `duration` for command `cmd_log_call`: invalid type: floating point `12.5`, expected i64"},
        {R"({"remote":"a","duration":"12","direction":"out"})",
         "ERR invalid args `duration` for command `cmd_log_call`: invalid type: string \"12\", expected i64"},
        {R"({"remote":"a","duration":9223372036854775808,"direction":"out"})",
         "ERR invalid args `duration` for command `cmd_log_call`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
        {R"({"remote":"a","duration":1e20,"direction":"out"})",
         "ERR invalid args `duration` for command `cmd_log_call`: invalid type: floating point `1e+20`, expected i64"},
        {R"({"remote":"a","duration":-9223372036854775808,"direction":"out"})",
         R"({"remote":"a","duration":-9223372036854775808,"direction":"out"})"},
        {R"({"remote":null,"duration":1,"direction":"out"})",
         "ERR invalid args `remote` for command `cmd_log_call`: invalid type: null, expected a string"},
        {R"({"remote":"a","duration":1,"direction":["x"]})",
         "ERR invalid args `direction` for command `cmd_log_call`: invalid type: sequence, expected a string"},
        {R"({"Remote":"a","duration":1,"direction":"out"})",
         "ERR invalid args `remote` for command `cmd_log_call`: command cmd_log_call missing required key remote"},
    };
    std::atomic<int> bodies = 0;
    CommandTable table = logTable(bodies);
    Dispatcher dispatcher(table, [](Dispatcher::Task t) { t(); });
    int good = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(replyText(invokeNow(dispatcher, "cmd_log_call", c.argsJson)), c.expected) << c.argsJson;
        // `rfind` from position 0 can match only at the start, so this adds one for each expected
        // text without ERR. Two of the cases are accepted, so two bodies must have run.
        good += std::string(c.expected).rfind("ERR", 0) != 0;
    }
    EXPECT_EQ(bodies, good) << "a refused call must not reach the body";
}

TEST(Args, booleansAndMissingArgumentObjects) {
    // Extra keys such as `on` are ignored. An empty argument text counts as an object without
    // members, so it fails for the missing key and not as bad JSON. The number 1 does not pass for
    // true.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"mini":true,"on":true})", "true"},
        {R"({"on":true})",
         "ERR invalid args `mini` for command `cmd_set_mini`: command cmd_set_mini missing required key mini"},
        {R"({"mini":"true"})",
         "ERR invalid args `mini` for command `cmd_set_mini`: invalid type: string \"true\", expected a boolean"},
        {R"({"mini":1})", "ERR invalid args `mini` for command `cmd_set_mini`: invalid type: integer `1`, expected a boolean"},
        {"", "ERR invalid args `mini` for command `cmd_set_mini`: command cmd_set_mini missing required key mini"},
        {"{}", "ERR invalid args `mini` for command `cmd_set_mini`: command cmd_set_mini missing required key mini"},
        {"not json", "ERR invalid args for command `cmd_set_mini`: arguments are not JSON"},
    };
    std::atomic<int> bodies = 0;
    CommandTable table = logTable(bodies);
    Dispatcher dispatcher(table, [](Dispatcher::Task t) { t(); });
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(replyText(invokeNow(dispatcher, "cmd_set_mini", args)), expected) << args;
}

TEST(Args, anOptionalBooleanMayBeLeftOutButNotMistyped) {
    CommandTable table;
    table.add("cmd_handle_token", RunsOn::MainThread,
              [](const Args& args) { return Result::ok(args.optionalBoolean("save", true)); });
    Dispatcher dispatcher(table, [](Dispatcher::Task t) { t(); });
    // Only a missing key takes the default; an explicit null is refused like the other wrong
    // types.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"token":"t"})", "true"},
        {R"({"token":"t","save":false})", "false"},
        {R"({"token":"t","save":true})", "true"},
        {"", "true"},
        {R"({"token":"t","save":"no"})",
         "ERR invalid args `save` for command `cmd_handle_token`: invalid type: string \"no\", expected a boolean"},
        {R"({"token":"t","save":null})",
         "ERR invalid args `save` for command `cmd_handle_token`: invalid type: null, expected a boolean"},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(replyText(invokeNow(dispatcher, "cmd_handle_token", args)), expected) << args;
}

TEST(Dispatcher, unknownNamesAreRefusedAsCalled) {
    std::atomic<int> bodies = 0;
    CommandTable table = logTable(bodies);
    Dispatcher dispatcher(table, [](Dispatcher::Task t) { t(); });
    // Names match exactly: a different case or a trailing space is a miss, and the reply repeats
    // the name as given.
    for (const char* name : {"cmd_register", "CMD_SET_MINI", "", "cmd_set_mini "})
        EXPECT_EQ(replyText(invokeNow(dispatcher, name, "{}")), std::string("ERR Command ") + name + " not found");
}

TEST(Dispatcher, workerCommandsDecodeOnTheWorkerAndReplyInCompletionOrder) {
    CommandTable table;
    std::atomic<bool> release = false;
    // Holds its worker until the test sets `release`, so it finishes last whatever the thread
    // timing.
    table.add("slow", RunsOn::Worker, [&](const Args&) {
        while (!release) std::this_thread::yield();
        return Result::ok("slow");
    });
    table.add("fast", RunsOn::Worker, [](const Args& args) { return Result::ok(args.integer("n")); });
    std::vector<std::thread> threads;
    // A thread per task keeps the waiting `slow` from holding up the two `fast` calls.
    Dispatcher dispatcher(table, [&](Dispatcher::Task t) { threads.emplace_back(std::move(t)); });

    std::mutex m;
    std::vector<std::string> order;
    auto record = [&](const Result& r) {
        // Replies come from different threads, so both this and the wait below take the lock.
        std::lock_guard g(m);
        order.push_back(replyText(r));
    };
    dispatcher.invoke("slow", "", record);
    dispatcher.invoke("fast", R"({"n":1.5})", record);
    dispatcher.invoke("fast", R"({"n":7})", record);
    // Waits for both `fast` replies; the refusal of 1.5 is one of them. The lock is let go at the
    // end of each pass, which lets the workers record.
    while (true) {
        std::lock_guard g(m);
        if (order.size() == 2) break;
    }
    // Set any earlier, `slow` could overtake a `fast` reply and the last check would depend on
    // timing.
    release = true;
    for (auto& t : threads) t.join();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), "\"slow\"");
}

TEST(CommandTable, refusesADuplicateName) {
    CommandTable table;
    table.add("x", RunsOn::MainThread, [](const Args&) { return Result::ok(); });
    // The name alone counts: a different RunsOn does not make it another command.
    EXPECT_THROW(table.add("x", RunsOn::Worker, [](const Args&) { return Result::ok(); }), std::logic_error);
}

}  // namespace
}  // namespace zx
