#pragma once
// The host's narrow tables of requests, each under its name (the desktop's
// attention, the shell, the address book, ...), all on one worker pool.  A
// table says where each of its requests runs: on the window's thread for what
// touches the window, else on the pool, where a table's in-order requests run
// one at a time as they were asked (a store used from one thread at a time).
// Adding a table is one addTable() call.

#include "command_table.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zx {

class RequestRegistry {
public:
    // `runOnPool` starts a task on the shared pool and returns at once.
    explicit RequestRegistry(std::function<void(Dispatcher::Task)> runOnPool);

    // `table` outlives the registry's use of it.  Registering a name twice is
    // a programming error, as registering a command twice is.
    void addTable(const std::string& name, const CommandTable& table);

    // Called on the main thread; `reply` is called exactly once, as
    // Dispatcher::invoke calls it.  An unknown table is refused at once.
    void invoke(const std::string& table, const std::string& request, std::string argsJson,
                Dispatcher::Reply reply) const;

    std::vector<std::string> names() const;

private:
    std::function<void(Dispatcher::Task)> runOnPool_;
    std::map<std::string, std::unique_ptr<Dispatcher>, std::less<>> tables_;
};

}  // namespace zx
