/*
 * Keeps one Dispatcher per named table, all over the same pool function, and routes each request
 * to the one its table name finds. Tables are added first; a request that names one not yet added
 * is answered with a failure.
 */
#include "request_registry.h"

#include <stdexcept>

namespace zx {

RequestRegistry::RequestRegistry(std::function<void(Dispatcher::Task)> runOnPool) : runOnPool_(std::move(runOnPool)) {}

void RequestRegistry::addTable(const std::string& name, const CommandTable& table) {
    if (tables_.count(name)) throw std::logic_error("table of requests registered twice: " + name);
    tables_.emplace(name, std::make_unique<Dispatcher>(table, runOnPool_));
}

void RequestRegistry::invoke(const std::string& table, const std::string& request, std::string argsJson,
                             Dispatcher::Reply reply) const {
    auto it = tables_.find(table);
    if (it == tables_.end()) {
        // Replies before invoke returns; the early return keeps reply to a single call.
        reply(Result::fail("the host has no table of requests named `" + table + "`"));
        return;
    }
    it->second->invoke(request, std::move(argsJson), std::move(reply));
}

std::vector<std::string> RequestRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, table] : tables_) out.push_back(name);
    return out;
}

}  // namespace zx
