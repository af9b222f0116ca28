#pragma once
// The host's command table and the dispatch of one command call: name lookup,
// main thread or worker, argument decoding, reply.

#include "args.h"
#include "result.h"
#include "serial_queue.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zx {

enum class RunsOn {
    MainThread,     // the window's thread: whatever touches the window
    Worker,         // any worker, beside the others: slow network calls never wait for each other
    WorkerInOrder,  // a worker, one at a time in the order asked: a store's requests
};

struct Command {
    RunsOn runsOn;
    // Decodes its arguments first (Args throws ArgumentError), then acts.
    std::function<Result(const Args&)> body;
};

class CommandTable {
public:
    // Registering a name twice is a programming error.
    void add(const std::string& name, RunsOn runsOn, std::function<Result(const Args&)> body);
    const Command* find(const std::string& name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

class Dispatcher {
public:
    using Reply = std::function<void(const Result&)>;
    using Task = std::function<void()>;

    // `runOnWorker` starts a task on the worker pool and returns at once.
    Dispatcher(const CommandTable& table, std::function<void(Task)> runOnWorker);

    // Called on the main thread.  `argsJson` is the page's arguments as JSON
    // text; empty text means no arguments object.  `reply` is called exactly
    // once: right away for main-thread commands and unknown names, from a
    // worker for the others, which also read their arguments there (an
    // import's are megabytes).  WorkerInOrder commands of this table are
    // answered in the order they were asked.
    void invoke(const std::string& name, std::string argsJson, Reply reply) const;

private:
    const CommandTable& table_;
    std::function<void(Task)> runOnWorker_;
    SerialQueue inOrder_;
};

// Runs a command body on the calling thread, turning argument failures and
// stray exceptions into failed Results.
Result runCommand(const std::string& name, const Command& command, Json args);

}  // namespace zx
