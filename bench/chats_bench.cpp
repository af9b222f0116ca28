// Chat store figures with 100,000 messages in 1,000 conversations in chats.db
// (one of them 10,090 long): the chats list's first page, a thread's newest
// page, and a search across every message, each through its request as the
// page asks it.  Goals: at most 50 ms each.

#include "chats_requests.h"
#include "chats_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using zx::Json;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* const kWords[] = {"lunch", "meeting", "tomorrow", "call", "Grüße", "ticket", "invoice", "coffee",
                              "later", "thanks", "report", "weekend", "train", "late", "ok", "sure"};

// Text follows from i alone, so a rerun stores and searches the same messages. For i = 0 the
// indexes are 0, 3, 6, 9, 12 and 15, which gives "lunch call invoice thanks train sure #0".
std::string sentence(int i) {
    std::string text;
    for (int w = 0; w < 6; ++w) {
        if (w) text += ' ';
        text += kWords[(i * 7 + w * 3 + i / 13) % 16];
    }
    return text + " #" + std::to_string(i);
}

// The median of `runs` runs of `work`, in milliseconds.
template <typename Work>
double median(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    // The middle one of an odd count: 21 runs give index 10, with ten times on either side, so a
    // slow first run hardly moves the figure. `runs` has to be at least 1.
    return times[times.size() / 2];
}

}  // namespace

int main() {
    // The process id keeps two benchmarks running at once out of one another's database; the
    // removal clears what an earlier process with the same id left.
    const auto folder = std::filesystem::temp_directory_path() / ("zx-chats-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    zx::ChatsStore store;
    store.open(folder);
    zx::ChatRequests requests(store);
    // `name` must be in the request table, since what find() returns is dereferenced at once. A
    // failed request is printed and the run goes on, so a figure counts only when standard error
    // shows no such line.
    const auto ask = [&](const std::string& name, const Json& args) {
        zx::Result result = zx::runCommand(name, *requests.requests().find(name), args);
        if (!result.isOk()) std::fprintf(stderr, "%s: %s\n", name.c_str(), result.error().c_str());
        return result;
    };

    // As the old store's import writes them: one transaction.
    Json old = Json::object();
    int message = 0;
    for (int c = 0; c < 1000; ++c) {
        // Peers run from "101000" to "101999"; the first is the long thread asked for below.
        const std::string peer = "10" + std::to_string(1000 + c);
        // 10,090 + 999 * 90 = 100,000. The thread and search figures rest on this spread.
        const int count = c == 0 ? 10090 : 90;  // 100,000 in all
        Json messages = Json::array();
        for (int m = 0; m < count; ++m, ++message)
            messages.push_back(
                Json{{"text", sentence(message)}, {"mine", m % 2 == 0}, {"timeMs", 1700000000000 + message}});
        // `message` already stands one past this conversation's last message, hence the - 1 for
        // the last text.
        old[peer] = Json{{"peer", peer}, {"lastText", sentence(message - 1)}, {"timeMs", 1700000000000 + message},
                         {"unread", c % 3}, {"messages", std::move(messages)}};
    }
    auto start = Clock::now();
    // The clock is already running when old.dump() is called, so the import figure includes
    // writing the JSON text.
    ask("chats_migrate", {{"text", old.dump()}});
    std::printf("import of %d messages in 1,000 conversations: %.0f ms\n", message, ms(Clock::now() - start));

    std::printf("chats list, first 200 rows: %.2f ms (goal: at most 50)\n",
                median(21, [&] { ask("chats_list", {{"limit", 201}}); }));
    std::printf("thread of 10,090 messages, newest 200: %.2f ms (goal: at most 50)\n",
                median(21, [&] { ask("chats_thread", {{"peer", "101000"}, {"limit", 200}}); }));
    // Message numbers end at 99999, so "#99999" is in one text only; "invoice" is in a great many,
    // and "nothing like this" in none.
    for (const char* query : {"invoice", "#99999", "1011", "nothing like this"})
        std::printf("search \"%s\": %.2f ms (goal: at most 50)\n", query,
                    median(11, [&] {
                        ask("chats_search", {{"query", query}, {"peers", Json::array()}, {"limit", 500}});
                    }));
    start = Clock::now();
    // Comes after the timed reads, so that those see the 1,000 imported conversations alone. A new
    // peer per request means no message joins an earlier conversation.
    for (int i = 0; i < 5000; ++i)
        ask("chats_add", {{"peer", "new" + std::to_string(i)}, {"text", "hello"}, {"mine", false}, {"timeMs", i},
                          {"nowMs", i}, {"unread", true}});
    std::printf("5,000 messages from new peers, one request each: %.0f ms\n", ms(Clock::now() - start));
    std::filesystem::remove_all(folder);
    return 0;
}
