/*
 * Looks a command up by name, decodes its JSON arguments and runs its body on the thread its entry
 * asks for. Dispatcher::invoke answers unknown names and main-thread commands before it returns;
 * the others become a task for the serial queue or the worker pool, and readAndRun does the
 * parsing there. Text that does not parse and exceptions from a body both end as failed Results.
 */
#include "command_table.h"

#include <stdexcept>

namespace zx {

void CommandTable::add(const std::string& name, RunsOn runsOn, std::function<Result(const Args&)> body) {
    // emplace keeps the existing entry and reports false, so a second registration throws instead
    // of replacing the first.
    if (!commands_.emplace(name, Command{runsOn, std::move(body)}).second)
        throw std::logic_error("command registered twice: " + name);
}

const Command* CommandTable::find(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, command] : commands_) out.push_back(name);
    return out;
}

Result runCommand(const std::string& name, const Command& command, Json args) {
    try {
        return command.body(Args(name, std::move(args)));
    } catch (const ArgumentError& e) {
        return Result::fail(e.what());
    } catch (const std::exception& e) {
        return Result::fail(e.what());
    }
}

namespace {

// Reads the arguments, then runs the command.
Result readAndRun(const std::string& name, const Command& command, const std::string& argsJson) {
    Json args = Json::object();
    if (!argsJson.empty()) {
        args = Json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
        if (args.is_discarded()) return Result::fail("invalid args for command `" + name + "`: arguments are not JSON");
    }
    return runCommand(name, command, std::move(args));
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, std::function<void(Task)> runOnWorker)
    : table_(table), runOnWorker_(runOnWorker), inOrder_(std::move(runOnWorker)) {}

void Dispatcher::invoke(const std::string& name, std::string argsJson, Reply reply) const {
    const Command* command = table_.find(name);
    if (!command) {
        reply(Result::fail("Command " + name + " not found"));
        return;
    }
    if (command->runsOn == RunsOn::MainThread) {
        reply(readAndRun(name, *command, argsJson));
        return;
    }
    // The task keeps a pointer into the table's map, not a copy. Map entries stay in place when
    // others are added, but the table must outlive every queued task.
    Task task = [name, command, argsJson = std::move(argsJson), reply = std::move(reply)] {
        reply(readAndRun(name, *command, argsJson));
    };
    if (command->runsOn == RunsOn::WorkerInOrder)
        inOrder_.post(std::move(task));
    else
        runOnWorker_(std::move(task));
}

}  // namespace zx
